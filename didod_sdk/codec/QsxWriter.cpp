// Binary scene writer: create records per node, assign records per input, connect records.
#include "didod_sdk/codec/QsxWriter.h"

#include <cmath>

#include "didod_sdk/attr/AttrValue.h"
#include "didod_sdk/node/Input.h"
#include "didod_sdk/codec/CodecLimits.h"
#include "didod_sdk/codec/QsaWriter.h"
#include "didod_sdk/codec/QsxFormat.h"
#include "didod_sdk/codec/WrittenValues.h"
#include "didod_sdk/interfaces/IOutput.h"
#include "didod_sdk/node/Node.h"
#include "didod_sdk/scene/Scene.h"
#include "hv_core/ds/DataType.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk::impl {
namespace {

bool writeValue(hv::File& f, const AttrValue& v, const hv::String& path)
{
    const auto& p = v.p;
    const char* part = "";
    bool ok = true;
    switch (v.type()) {
    case AttrType::Bool:
        ok = f.write(p.boolValue);
        break;
    case AttrType::Int:
        ok = f.write(p.intValue);
        break;
    case AttrType::UInt:
        ok = f.write(p.uintValue);
        break;
    case AttrType::Real:
        ok = f.write(p.realValue);
        break;
    case AttrType::String:
        ok = f.write(static_cast<const char*>(p.text));
        break;
    case AttrType::Node:
        ok = f.write(p.node ? p.node->name() : hv::String());
        break;
    case AttrType::Buffer: {
        const hv::DataType type = static_cast<hv::DataType>(p.block.elemType);
        const unsigned long size = hv::typeSize(type);
        part = ".type";
        ok = f.write(static_cast<unsigned int>(p.block.elemType));
        if (ok) {
            part = ".count";
            ok = f.write(static_cast<unsigned long>(p.block.count));
        }
        if (ok) {
            part = ".stride";
            ok = f.write(static_cast<unsigned int>(size));
        }
        if (ok) {
            part = ".offset";
            ok = f.write(static_cast<unsigned int>(0));
        }
        if (ok && p.block.count) {
            part = ".buf";
            if (!p.block.data || size == 0)
                ok = false;
            else if (hv::typeElemSize(type) == 1)
                ok = f.write(hv::BufRef {p.block.data, type, p.block.count, 0, 0, false}, true);
            else // little-endian components in memory are the file's layout
                ok = f.write(p.block.data, p.block.count * size, hv::Compression::None);
        }
        break;
    }
    default: {
        const unsigned n = componentCount(v.type());
        for (unsigned i = 0; i < n && ok; ++i) ok = f.write(p.components[i]);
        break;
    }
    }
    if (!ok)
        hv::logError("Failed to write value for %s (offset: %llu, error: %s).", (path + part).buf(),
            (unsigned long long)f.pos(), f.error().buf());
    return ok;
}

bool isWritten(const Input* in, const AttrValue& v, bool force)
{
    if (v.type() == AttrType::Node && in->isArrayElement(AttrType::Node) && !v.p.node) return false;
    if (v.type() == AttrType::Null
        || static_cast<uint32_t>(v.type()) > static_cast<uint32_t>(AttrType::Object))
        return false;
    if (force || v.type() == AttrType::Array || v.type() == AttrType::Object) return true;
    return valueDiffersFromDefault(in, v, true);
}

} // namespace

bool writeQsxInput(hv::File& file, const Input* in, bool force, unsigned depth, const WrittenValues* values)
{
    if (depth >= kMaxPathParts) {
        hv::logError("Input %s is nested too deeply to write.", in->path().buf());
        return false;
    }
    if (!force && in->isArray(AttrType::Object) && in->inputCount() > 1) {
        for (unsigned long i = 0; i < in->inputCount(); ++i) {
            const Input* e = in->child(i);
            for (unsigned long m = 0; e && m < e->inputCount(); ++m) {
                const Input* member = e->child(m);
                if (member && !member->isArray(AttrType::Null) && !member->isObject()) {
                    if (!writeQsxInput(file, member, true, depth + 2, values)) return false;
                    break;
                }
            }
        }
    }
    const AttrValue& value = writtenValue(values, in);
    if (isWritten(in, value, force)) {
        QsxAssignRecord record(in);
        if (!record.write(file)) return false;
        if (in->type() == AttrType::Array || in->type() == AttrType::Object) {
            for (unsigned long i = 0; i < in->inputCount(); ++i)
                if (const Input* c = in->child(i))
                    if (!writeQsxInput(file, c, force, depth + 1, values)) return false;
        } else if (!writeValue(file, value, record.path)) {
            return false;
        }
    }
    interfaces::IOutput* o = in->output();
    interfaces::INode* from = o ? o->node() : nullptr;
    if (from && !isUnwrittenNode(from)) return QsxConnectRecord(in).write(file);
    return true;
}

namespace {

bool writeQsxRecords(const Scene* scene, hv::File& file, bool writeDefaults, const WrittenValues* values)
{
    if (!writeQsxMagic(file) || !QsxHeader().write(file)) return false;
    SceneWalkLock walk(scene);
    for (INode* n : scene->nodeListSnapshot()) {
        if (!n || isUnwrittenNode(n)) continue;
        const Node* node = static_cast<const Node*>(n);
        if (!QsxCreateRecord(node).write(file)) return false;
        for (unsigned long i = 0; i < node->inputCount(); ++i)
            if (const Input* in = node->input(i))
                if (!writeQsxInput(file, in, writeDefaults, 0, values)) return false;
    }
    return writeQsxEndRecord(file);
}

} // namespace

bool writeQsxFile(
    const Scene* scene, hv::File& file, bool writeDefaults, const WrittenValues* values, hv::String* failure)
{
    if (!scene) return false;
    const bool written = writeQsxRecords(scene, file, writeDefaults, values);
    // The first failure's reason; the close's when the records were written.
    const hv::String reason = written ? hv::String() : file.error();
    const bool closed = file.close();
    if (written && closed) return true;
    if (failure) *failure = !reason.isEmpty() ? reason : file.error();
    return false;
}

} // namespace hv::didod_sdk::impl
