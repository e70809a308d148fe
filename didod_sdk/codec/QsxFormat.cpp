#include "didod_sdk/codec/QsxFormat.h"

#include <vector>

#include "didod_sdk/node/Input.h"
#include "didod_sdk/interfaces/INode.h"
#include "didod_sdk/interfaces/IOutput.h"
#include "didod_sdk/scene/Scene.h"
#include "hv_core/log/Log.h"
#include "hv_core/sys/Time.h"

namespace hv::didod_sdk::impl {
namespace {

unsigned long long position(const hv::File& f)
{
    return static_cast<unsigned long long>(f.pos() < 0 ? 0 : f.pos());
}

void readFailed(const hv::File& f, const char* what, const char* label)
{
    hv::logError("Failed to read %s: %s (pos: %llu, err: %s).", what, label, position(f), f.error().buf());
}

} // namespace

void logQsxReadFailure(const hv::File& file, const char* label) { readFailed(file, "value", label); }

bool writeQsxValue(hv::File& file, uint32_t v, const char* label)
{
    if (file.write(static_cast<unsigned int>(v))) return true;
    hv::logError("Failed to write value: %s (file offset %llu).", label, position(file));
    return false;
}

bool writeQsxValue(hv::File& file, const hv::String& v, const char* label)
{
    if (file.write(v)) return true;
    hv::logError("Failed to write value: %s (file offset %llu).", label, position(file));
    return false;
}

bool writeQsxReserved(hv::File& file, unsigned long size, const char* label)
{
    static const std::vector<unsigned char> ones(256, 0xFF);
    if (size <= ones.size() && file.write(ones.data(), size, hv::Compression::None)) return true;
    hv::logError("Failed to write buffer: %s (file offset %llu).", label, position(file));
    return false;
}

bool readQsxValue(hv::File& file, uint32_t& v, const char* label)
{
    unsigned int x = 0;
    if (!file.read(x)) {
        readFailed(file, "value", label);
        return false;
    }
    v = x;
    return true;
}

bool readQsxValue(hv::File& file, uint64_t& v, const char* label)
{
    unsigned long x = 0;
    if (!file.read(x)) {
        readFailed(file, "value", label);
        return false;
    }
    v = x;
    return true;
}

bool readQsxValue(hv::File& file, hv::String& v, const char* label)
{
    if (!file.read(v)) {
        readFailed(file, "value", label);
        return false;
    }
    return true;
}

bool readQsxReserved(hv::File& file, unsigned long size, const char* label)
{
    hv::ds::Vector<unsigned char> block;
    unsigned char bytes[256];
    block.data = bytes;
    block.size = size <= sizeof(bytes) ? size : 0;
    const bool ok = block.size && file.read(block, hv::Compression::None);
    block.data = nullptr;
    block.size = 0;
    if (!ok) readFailed(file, "buffer", label);
    return ok;
}

bool writeQsxMagic(hv::File& file)
{
    static const char* labels[] = {"'Q' id", "'S' id", "'X' id"};
    const char letters[] = {'Q', 'S', 'X'};
    for (int i = 0; i < 3; ++i) {
        if (!file.write(letters[i])) {
            hv::logError("Failed to write value: %s (file offset %llu).", labels[i], position(file));
            return false;
        }
    }
    return true;
}

bool readQsxMagic(hv::File& file)
{
    static const char* labels[] = {"'Q' id", "'S' id", "'X' id"};
    const char letters[] = {'Q', 'S', 'X'};
    for (int i = 0; i < 3; ++i) {
        char c = 0;
        if (!file.read(c)) {
            readFailed(file, "value", labels[i]);
            return false;
        }
        if (c != letters[i]) return false;
    }
    return true;
}

QsxHeader::QsxHeader() : version(currentFileVersion), time(hv::sys::Time::strftime("%FT%T%z", true)) { }

bool QsxHeader::write(hv::File& f) const
{
    if (!f.write(static_cast<unsigned long>(version))) {
        hv::logError("Failed to write value: %s (file offset %llu).", "file.version", position(f));
        return false;
    }
    return writeQsxValue(f, time, "file.time") && writeQsxReserved(f, 256, "file.reserved");
}

bool QsxHeader::read(hv::File& f)
{
    return readQsxValue(f, version, "file.version") && readQsxValue(f, time, "file.time")
        && readQsxReserved(f, 256, "file.reserved");
}

QsxCreateRecord::QsxCreateRecord(const interfaces::INode* node)
{
    if (node) {
        type = node->type();
        name = node->name();
    }
}

bool QsxCreateRecord::write(hv::File& f) const
{
    return writeQsxValue(f, uint32_t(QsxCreate), "create.command") && writeQsxValue(f, type, "create.type")
        && writeQsxValue(f, name, "create.name") && writeQsxReserved(f, 32, "create.reserved");
}

bool QsxCreateRecord::read(hv::File& f)
{
    return readQsxValue(f, type, "create.type") && readQsxValue(f, name, "create.name")
        && readQsxReserved(f, 32, "create.reserved");
}

hv::String qsxInputPath(const Input* input)
{
    hv::String path = input->path();
    if (input->isArrayElement(AttrType::Node)) {
        int b = path.rfind('[');
        if (b >= 0) path = path.left(static_cast<unsigned long>(b) + 1) + "*]";
    }
    return path;
}

QsxAssignRecord::QsxAssignRecord(const Input* input)
{
    if (input) {
        type = input->type();
        path = qsxInputPath(input);
    }
}

bool QsxAssignRecord::write(hv::File& f) const
{
    return writeQsxValue(f, uint32_t(QsxAssign), "assign.command")
        && writeQsxValue(f, static_cast<uint32_t>(type), "assign.type")
        && writeQsxValue(f, path, "assign.path") && writeQsxReserved(f, 32, "assign.reserved");
}

bool QsxAssignRecord::read(hv::File& f)
{
    uint32_t t = 0;
    if (!readQsxValue(f, t, "assign.type")) return false;
    type = static_cast<AttrType>(t);
    return readQsxValue(f, path, "assign.path") && readQsxReserved(f, 32, "assign.reserved");
}

QsxConnectRecord::QsxConnectRecord(const Input* in)
{
    if (in) {
        input = in->path();
        if (interfaces::IOutput* o = in->output()) output = o->path();
    }
}

bool QsxConnectRecord::write(hv::File& f) const
{
    return writeQsxValue(f, uint32_t(QsxConnect), "connect.command")
        && writeQsxValue(f, input, "connect.input") && writeQsxValue(f, output, "connect.output")
        && writeQsxReserved(f, 32, "connect.reserved");
}

bool QsxConnectRecord::read(hv::File& f)
{
    return readQsxValue(f, input, "connect.input") && readQsxValue(f, output, "connect.output")
        && readQsxReserved(f, 32, "connect.reserved");
}

QsxRemoveRecord::QsxRemoveRecord(const interfaces::INode* node)
{
    if (node) name = node->name();
}

bool QsxRemoveRecord::write(hv::File& f) const
{
    return writeQsxValue(f, uint32_t(QsxRemove), "remove.command") && writeQsxValue(f, name, "remove.name")
        && writeQsxReserved(f, 32, "remove.reserved");
}

bool QsxRemoveRecord::read(hv::File& f)
{
    return readQsxValue(f, name, "remove.name") && readQsxReserved(f, 32, "remove.reserved");
}

} // namespace hv::didod_sdk::impl
