// Scene text writer: header, one block per node, value and connection lines.
#include "didod_sdk/codec/QsaWriter.h"

#include <cmath>
#include <cstring>

#include "didod_sdk/attr/AttrInfo.h"
#include "didod_sdk/attr/AttrValue.h"
#include "didod_sdk/node/Input.h"
#include "didod_sdk/codec/CodecLimits.h"
#include "didod_sdk/interfaces/INodeIterator.h"
#include "didod_sdk/interfaces/IOutput.h"
#include "didod_sdk/node/Node.h"
#include "didod_sdk/scene/Scene.h"
#include "hv_core/ds/DataType.h"
#include "hv_core/log/Log.h"
#include "hv_core/sys/Time.h"

namespace hv::didod_sdk::impl {

bool isUnwrittenNode(const interfaces::INode* node)
{
    static const hv::StringVector skip = [] {
        hv::StringVector v;
        v.push_back(hv::String("defaultUVs"));
        v.push_back(hv::String("namedUV"));
        v.push_back(hv::String("impactInfo"));
        return v;
    }();
    return node && node->isTypeOf(skip);
}

namespace {

// The two sinks; every write reports whether it succeeded.
struct TextSink {
    hv::StringIO& out;
    bool ok = true;
    void line(const hv::String& s) { out.writeLn(s); }
    void text(const hv::String& s) { out.write(hv::StringIO(s)); }
    void body(const hv::BufRef& view) { out.write(hv::StringIO(view, true)); }
    unsigned long pos() const { return out.pos(); }
    void semicolonOverColon(unsigned long p)
    {
        out.seek(p - 2);
        out.write(hv::StringIO(';'));
    }
};

struct FileSink {
    hv::File& f;
    bool ok = true;
    hv::String reason; // the file's error text at the first failure
    void check(bool written)
    {
        if (!written && ok) reason = f.error();
        ok = written && ok;
    }
    void line(const hv::String& s) { check(f.write(s + "\n")); }
    void text(const hv::String& s) { check(f.write(s)); }
    void body(const hv::BufRef& view) { check(f.write(hv::StringIO(view, true))); }
    unsigned long pos() const { return static_cast<unsigned long>(f.pos()); }
    void semicolonOverColon(unsigned long p)
    {
        check(f.seek(static_cast<long>(p - 2)) >= 0);
        check(f.write(';'));
    }
};

} // namespace

// The input's metadata default, or null when there is none.
const AttrValue* inputDefault(const Input* in)
{
    const AttrInfo* info = in->info();
    if (!info && in->parent() && in->parent()->isArray(AttrType::Null)) info = in->parent()->info();
    return info ? &info->item(0) : nullptr;
}

bool inputDiffersFromDefault(const Input* in, bool nanIsDefault)
{
    const AttrValue& v = in->value();
    const AttrValue* d = inputDefault(in);
    const bool same = d && d->type() == v.type();
    switch (v.type()) {
    case AttrType::Bool:
        return v.p.boolValue != (same ? d->p.boolValue : false);
    case AttrType::Int:
    case AttrType::UInt:
        return v.p.uintValue != (same ? d->p.uintValue : 0);
    case AttrType::Real: {
        const double def = same ? d->p.realValue : 0.0;
        if (nanIsDefault && std::isnan(v.p.realValue)) return false;
        return !(v.p.realValue == def);
    }
    case AttrType::String: {
        const char* a = v.p.text ? v.p.text : "";
        const char* b = (same && d->p.text) ? d->p.text : "";
        return std::strcmp(a, b) != 0;
    }
    case AttrType::Node:
        return v.p.node != nullptr;
    case AttrType::Buffer:
        return v.p.block.count > 0;
    case AttrType::Null:
        return false;
    default: {
        unsigned n = componentCount(v.type());
        for (unsigned i = 0; i < n; ++i) {
            const double def = same ? d->p.components[i] : 0.0;
            if (nanIsDefault && std::isnan(v.p.components[i])) continue;
            if (!(std::fabs(v.p.components[i] - def) < 1e-12)) return true;
        }
        return false;
    }
    }
}

namespace {

hv::String valueText(const AttrValue& v)
{
    switch (v.type()) {
    case AttrType::Real:
        return realToSceneText(v.p.realValue);
    case AttrType::Node:
        return v.p.node ? v.p.node->name() : hv::String("null");
    default:
        return valueToSceneText(v);
    }
}

hv::String inputName(const Input* in)
{
    hv::String path = in->path();
    if (!path.startsWith(hv::String("."))) {
        int dot = path.find('.');
        path = dot >= 0 ? path.substring(static_cast<unsigned long>(dot)) : hv::String(".") + path;
    }
    return hv::String("  ") + path;
}

template <class Sink>
void writeQsaNode(Sink& sink, const Input* in, bool writeDefaults, bool suppressNullLinks, unsigned depth)
{
    if (in->isArray(AttrType::Null) || in->isObject()) {
        if (depth >= kMaxPathParts) {
            hv::logError("Input %s is nested too deeply to write.", in->path().buf());
            return;
        }
        bool childDefaults = writeDefaults, childSuppress = suppressNullLinks;
        if (!writeDefaults && in->isObjectArray() && in->inputCount() >= 2) {
            childDefaults = true;
            childSuppress = true;
        }
        for (unsigned long i = 0; i < in->inputCount(); ++i)
            if (const Input* c = in->child(i)) writeQsaNode(sink, c, childDefaults, childSuppress, depth + 1);
        return;
    }
    hv::String name = inputName(in);
    const AttrValue& v = in->value();
    const bool write = writeDefaults || inputDiffersFromDefault(in, false);
    if (write) {
        if (v.type() == AttrType::Buffer) {
            hv::BufRef view;
            v.toBuffer(view);
            if (view.count) {
                sink.text(hv::String::format("%-26s = %s[%llu]{", name.buf(),
                    hv::String(hv::typeName(view.type)).toLower(true).buf(), (unsigned long long)view.count));
                sink.body(view);
                sink.line(hv::String("};"));
            } else {
                const AttrValue* d = inputDefault(in);
                if (d && d->type() == AttrType::Buffer)
                    sink.line(hv::String::format("%-26s = %s[0]{};", name.buf(),
                        hv::String(hv::typeName(static_cast<hv::DataType>(d->p.block.elemType)))
                            .toLower(true)
                            .buf()));
                else if (v.p.block.elemType != 0)
                    sink.line(hv::String::format("%-26s = %s[0]{};", name.buf(),
                        hv::String(hv::typeName(static_cast<hv::DataType>(v.p.block.elemType)))
                            .toLower(true)
                            .buf()));
                else
                    hv::logError("Cannot write default for %s buffer.", in->path().buf());
            }
        } else if (v.type() == AttrType::Node && in->isArrayElement(AttrType::Node)) {
            int b = name.rfind('[');
            hv::String star = (b >= 0 ? name.left(static_cast<unsigned long>(b) + 1) : name) + "*]";
            if (v.p.node)
                sink.line(hv::String::format("%-26s = %s;", star.buf(), v.p.node->name().buf()));
            else if (writeDefaults)
                sink.line(hv::String::format("%-26s = null;", star.buf()));
        } else {
            sink.line(hv::String::format("%-26s = %s;", name.buf(), valueText(v).buf()));
        }
    }
    interfaces::IOutput* o = in->output();
    interfaces::INode* from = o ? o->node() : nullptr;
    if (from && !isUnwrittenNode(from))
        sink.line(hv::String::format("%-25s |= %s;", name.buf(), o->path().buf()));
    else if (writeDefaults && !suppressNullLinks)
        sink.line(hv::String::format("%-25s |= null;", name.buf()));
}

template <class Sink>
void writeNodeBlock(Sink& sink, const Node* node, bool writeDefaults)
{
    sink.line(hv::String::format("%s %s:", node->type().buf(), node->name().buf()));
    const unsigned long start = sink.pos();
    for (unsigned long i = 0; i < node->inputCount(); ++i)
        if (const Input* in = node->input(i)) writeQsaNode(sink, in, writeDefaults, false, 0);
    if (sink.pos() == start) sink.semicolonOverColon(start);
    sink.line(hv::String());
}

template <class Sink>
void writeScene(Sink& sink, const Scene* scene, bool writeDefaults)
{
    sink.line(hv::String("# didod scene"));
    sink.line(hv::String::format("# version: %llu", (unsigned long long)currentFileVersion));
    sink.line(hv::String::format("# time: %s", hv::sys::Time::strftime("%FT%T%z", true).buf()));
    sink.line(hv::String());
    SceneWalkLock walk(scene);
    for (INode* n : scene->nodeListSnapshot()) {
        if (!n || isUnwrittenNode(n)) continue;
        writeNodeBlock(sink, static_cast<const Node*>(n), writeDefaults);
    }
}

} // namespace

bool writeQsaScene(const Scene* scene, hv::StringIO& out, bool writeDefaults, SceneProgress*)
{
    if (!scene) return false;
    TextSink sink {out};
    writeScene(sink, scene, writeDefaults);
    return true;
}

bool writeQsaFile(const Scene* scene, hv::File& file, bool writeDefaults, SceneProgress*)
{
    if (!scene) return false;
    FileSink sink {file, true, hv::String()};
    writeScene(sink, scene, writeDefaults);
    const bool flushed = file.flush();
    if (!flushed) sink.check(false);
    const bool closed = file.close();
    if (!closed) sink.check(false);
    if (!sink.ok) {
        hv::logError("Failed to write scene text: %s",
            sink.reason.isEmpty() ? "the system gave no reason" : sink.reason.buf());
        return false;
    }
    return true;
}

bool serializeQsaNode(const Node* node, hv::StringIO& out, bool writeDefaults, bool withDependencies)
{
    out.clear();
    if (!node) return false;
    TextSink sink {out};
    writeNodeBlock(sink, node, writeDefaults);
    if (withDependencies) {
        if (const auto it = hv::Ref<interfaces::INodeIterator>::adopt(node->dependencies(true, false)))
            while (interfaces::INode* d = it->next())
                if (d != node && !isUnwrittenNode(d))
                    writeNodeBlock(sink, static_cast<const Node*>(d), writeDefaults);
    }
    return true;
}

hv::String writeQsaSceneText(const Scene* scene, bool writeDefaults, SceneProgress* progress)
{
    hv::StringIO out;
    writeQsaScene(scene, out, writeDefaults, progress);
    return hv::String(out.buf(), out.len());
}

} // namespace hv::didod_sdk::impl
