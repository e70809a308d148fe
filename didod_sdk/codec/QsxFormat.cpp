#include "didod_sdk/codec/QsxFormat.h"

#include <cstdlib>
#include <cstring>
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

void readFailed(const QsxSource& in, const char* what, const char* label)
{
    hv::logError("Failed to read %s: %s (pos: %llu, err: %s).", what, label,
        static_cast<unsigned long long>(in.pos()), in.error().buf());
}

const char kBeyondEnd[] = "Attempted to read beyond file size.";

// n bytes of the file as they lie, into memory the caller owns.
bool readRaw(hv::File& file, unsigned char* dst, uint64_t n)
{
    hv::ds::Vector<unsigned char> borrowed;
    borrowed.data = dst;
    borrowed.size = n;
    const bool ok = file.read(borrowed, hv::Compression::None);
    borrowed.data = nullptr;
    borrowed.size = 0;
    return ok;
}

} // namespace

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "stream fields are read as they lie in memory");

QsxSource::QsxSource(hv::File& file)
    : m_file(file), m_length(file.len()), m_window(new unsigned char[kWindow]), m_start(file.pos())
{
    if (m_start < 0) m_start = 0;
}

hv::String QsxSource::error() const { return m_error ? hv::String(m_error) : m_file.error(); }

bool QsxSource::fill()
{
    m_start += static_cast<int64_t>(m_at);
    m_at = m_end = 0;
    const uint64_t left = remaining();
    const uint64_t n = left < kWindow ? left : kWindow;
    if (n == 0) return false;
    if (m_file.pos() != m_start && m_file.seek(static_cast<long>(m_start)) != m_start) return false;
    if (!readRaw(m_file, m_window.get(), n)) return false;
    m_end = n;
    return true;
}

bool QsxSource::fits(uint64_t n)
{
    m_error = n > remaining() ? kBeyondEnd : nullptr;
    return !m_error;
}

bool QsxSource::slowBytes(void* dst, uint64_t n)
{
    if (!fits(n)) return false;
    unsigned char* out = static_cast<unsigned char*>(dst);
    while (n > 0) {
        if (m_at == m_end && !fill()) return false;
        const uint64_t take = n < m_end - m_at ? n : m_end - m_at;
        std::memcpy(out, m_window.get() + m_at, take);
        m_at += take;
        out += take;
        n -= take;
    }
    return true;
}

bool QsxSource::skip(uint64_t n)
{
    if (n <= m_end - m_at) {
        m_at += n;
        return true;
    }
    if (!fits(n)) return false;
    m_start = pos() + static_cast<int64_t>(n);
    m_at = m_end = 0;
    return true;
}

bool QsxSource::bulk(void* dst, uint64_t n)
{
    if (!fits(n)) return false;
    const uint64_t held = m_end - m_at;
    const uint64_t first = n < held ? n : held;
    std::memcpy(dst, m_window.get() + m_at, first);
    m_at += first;
    if (first == n) return true;
    const bool ok = readRaw(atPosition(), static_cast<unsigned char*>(dst) + first, n - first);
    resume();
    return ok;
}

void QsxSource::resume()
{
    m_start = m_file.pos() < 0 ? 0 : m_file.pos();
    m_at = m_end = 0;
}

hv::File& QsxSource::atPosition()
{
    m_start = pos();
    m_at = m_end = 0;
    m_file.seek(static_cast<long>(m_start));
    return m_file;
}

bool QsxSource::readCount(uint64_t& n)
{
    n = 0;
    return read(n) && fits(n);
}

bool QsxSource::read(hv::String& text)
{
    uint64_t n = 0;
    if (const char* b = windowText(n)) {
        // The text ends at its first NUL.
        text = n ? hv::String(b, n) : hv::String();
        return true;
    }
    if (!readCount(n)) return false;
    if (n == 0) {
        text = hv::String();
        return true;
    }
    bool ok = true;
    hv::String read = hv::String::build(n, [&](char* b) { ok = bytes(b, n); });
    if (!ok) return false;
    const unsigned long len = strnlen(read.buf(), n);
    text = len == n ? read : hv::String(read.buf(), len);
    return true;
}

bool QsxSource::read(std::string& text)
{
    uint64_t n = 0;
    if (const char* b = windowText(n)) {
        text.assign(b, strnlen(b, n));
        return true;
    }
    text.clear();
    if (!readCount(n)) return false;
    text.resize(n);
    if (!bytes(text.data(), n)) return false;
    text.resize(strnlen(text.data(), n));
    return true;
}

bool QsxSource::readText(char*& text, uint64_t& length)
{
    text = nullptr;
    const char* held = windowText(length);
    if (!held && !readCount(length)) return false;
    if (length == 0) return true;
    text = static_cast<char*>(std::malloc(length + 1));
    if (!text) {
        m_error = kBeyondEnd;
        return false;
    }
    if (held) {
        std::memcpy(text, held, length);
    } else if (!bytes(text, length)) {
        std::free(text);
        text = nullptr;
        return false;
    }
    text[length] = '\0';
    return true;
}

void logQsxReadFailure(const QsxSource& in, const char* label) { readFailed(in, "value", label); }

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

bool readQsxValue(QsxSource& in, uint32_t& v, const char* label)
{
    if (in.read(v)) return true;
    readFailed(in, "value", label);
    return false;
}

bool readQsxValue(QsxSource& in, uint64_t& v, const char* label)
{
    if (in.read(v)) return true;
    readFailed(in, "value", label);
    return false;
}

bool readQsxValue(QsxSource& in, hv::String& v, const char* label)
{
    if (in.read(v)) return true;
    readFailed(in, "value", label);
    return false;
}

bool readQsxReserved(QsxSource& in, unsigned long size, const char* label)
{
    if (size <= 256 && in.skip(size)) return true;
    readFailed(in, "buffer", label);
    return false;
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
            hv::logError("Failed to read value: %s (pos: %llu, err: %s).", labels[i], position(file),
                file.error().buf());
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
    if (!writeQsxValue(f, time, "file.time")) return false;
    if (endRecord && !f.write(kQsxEndMark, kQsxEndMarkSize, hv::Compression::None)) {
        hv::logError("Failed to write buffer: %s (file offset %llu).", "file.reserved", position(f));
        return false;
    }
    return writeQsxReserved(f, endRecord ? 256 - kQsxEndMarkSize : 256, "file.reserved");
}

bool QsxHeader::read(QsxSource& in)
{
    if (!readQsxValue(in, version, "file.version") || !readQsxValue(in, time, "file.time")) return false;
    unsigned char bytes[256];
    if (!in.bytes(bytes, sizeof(bytes))) {
        readFailed(in, "buffer", "file.reserved");
        return false;
    }
    endRecord = std::memcmp(bytes, kQsxEndMark, kQsxEndMarkSize) == 0;
    return true;
}

const char kQsxEndMark[kQsxEndMarkSize] = {'Q', 'S', 'X', '-', 'E', 'N', 'D', '1'};

bool writeQsxEndRecord(hv::File& file)
{
    QsxAssignRecord end;
    end.type = AttrType::Object;
    return end.write(file);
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

bool QsxConnectRecord::read(QsxSource& in)
{
    return readQsxValue(in, input, "connect.input") && readQsxValue(in, output, "connect.output")
        && readQsxReserved(in, 32, "connect.reserved");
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

bool QsxRemoveRecord::read(QsxSource& in)
{
    return readQsxValue(in, name, "remove.name") && readQsxReserved(in, 32, "remove.reserved");
}

} // namespace hv::didod_sdk::impl
