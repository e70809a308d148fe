#include "hv_core/fs/File.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "hv_core/fs/Fs.h"
#include "hv_core/fs/Path.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/Failures.h"
#include "hv_core/text/StringIO.h"

namespace hv {

namespace impl {

// The bytes behind a file over memory, reached through a stream whose calls land here: reads
// from the caller's bytes, or writes into a buffer that grows as needed. As in a file on disk,
// a seek may pass the end and a write there fills the gap with zeros; the size is the end of
// the furthest write.
struct MemoryBytes {
    const unsigned char* source = nullptr;
    std::vector<unsigned char> sink;
    uint64_t size = 0;
    uint64_t at = 0;

    const unsigned char* data() const { return source ? source : sink.data(); }

    static ssize_t read(void* cookie, char* dst, size_t n)
    {
        auto& m = *static_cast<MemoryBytes*>(cookie);
        const uint64_t left = m.at < m.size ? m.size - m.at : 0;
        const size_t take = n < left ? n : size_t(left);
        if (take) std::memcpy(dst, m.data() + m.at, take);
        m.at += take;
        return ssize_t(take);
    }

    static ssize_t write(void* cookie, const char* src, size_t n)
    {
        auto& m = *static_cast<MemoryBytes*>(cookie);
        if (m.source || n > SIZE_MAX - m.at) return 0;
        const size_t end = size_t(m.at) + n;
        try {
            if (end > m.sink.size()) {
                if (end > m.sink.capacity()) m.sink.reserve(std::max(end, 2 * m.sink.capacity()));
                m.sink.resize(end); // zeros in any gap a seek left
            }
        } catch (const std::bad_alloc&) {
            errno = ENOMEM;
            return 0;
        }
        std::memcpy(m.sink.data() + m.at, src, n);
        m.at = end;
        if (end > m.size) m.size = end;
        return ssize_t(n);
    }

    static int seek(void* cookie, off64_t* offset, int whence)
    {
        auto& m = *static_cast<MemoryBytes*>(cookie);
        const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(m.at) : int64_t(m.size);
        if (*offset < -base || (*offset > 0 && base > INT64_MAX - *offset)) {
            errno = EINVAL;
            return -1;
        }
        m.at = uint64_t(base + *offset);
        *offset = off64_t(m.at);
        return 0;
    }

    static int close(void*) { return 0; }

    // A stream over these bytes, without a buffer of its own (the file's buffer is in front).
    FILE* open(const char* mode)
    {
        FILE* s = ::fopencookie(this, mode, cookie_io_functions_t {&read, &write, &seek, &close});
        if (s) ::setvbuf(s, nullptr, _IONBF, 0);
        return s;
    }
};

class File : public RefCounted {
public:
    File() = default;
    ~File() override;

    FILE* stream = nullptr;
    // The bytes of a file over memory; kept after close until the next open.
    std::unique_ptr<MemoryBytes> memory;
    hv::File::Mode mode = hv::File::Read;
    hv::File::Format format = hv::File::Text;
    hv::String error;
    uint64_t length = 0;
    int64_t filePos = 0;
    uint64_t windowStart = 0;
    uint64_t windowEnd = 0;
    uint64_t cursor = 0;
    // The transfer buffer, allocated when first used and grown up to kBufferSize: a small
    // file never costs the whole size. Only bytes read or written into it are ever read back.
    std::unique_ptr<unsigned char[]> buffer;
    uint64_t capacity = 0;
    int64_t position = 0;

    bool isWrite() const { return mode == hv::File::Write || mode == hv::File::WriteBinary; }
    // Values take their text form only in a text file opened with Write.
    bool textOut() const { return mode == hv::File::Write && format == hv::File::Text; }

    bool canRead();
    bool canWrite();
    void resetFields();
    // Closes any open stream and makes the fields those of a new file in this mode and format.
    void begin(hv::File::Mode mode, hv::File::Format format);
    bool writeOut();
    void discard();
    bool close();
    int64_t reposition(int64_t offset, int whence);
    // The stream's read and write; a file over memory copies straight from or to its bytes (its
    // stream has no buffer of its own, so the two stay in step).
    unsigned long get(void* dst, uint64_t n)
    {
        return memory
            ? static_cast<unsigned long>(MemoryBytes::read(memory.get(), static_cast<char*>(dst), n))
            : fs::Fread(dst, 1, n, stream);
    }
    unsigned long put(const void* src, uint64_t n)
    {
        return memory
            ? static_cast<unsigned long>(MemoryBytes::write(memory.get(), static_cast<const char*>(src), n))
            : fs::Fwrite(src, 1, n, stream);
    }
    bool readBytes(void* dst, uint64_t n);
    // Bytes waiting in the read window after the cursor.
    uint64_t buffered() const { return windowEnd - windowStart - cursor; }
    // Refills the used-up window with the next bytes of the stream (at most kBufferSize).
    bool refill();
    // Points at the next min(n, buffered or refilled) bytes of the window and moves past them.
    bool take(const unsigned char*& bytes, uint64_t& n);
    // Reads n bytes from the stream at filePos; on a short read the error is set and the window dropped.
    bool readStream(void* dst, uint64_t n);
    bool writeBytes(const void* src, uint64_t n);
    // Makes the buffer hold at least n bytes (at most kBufferSize), keeping its first cursor bytes.
    bool reserve(uint64_t n);
    uint64_t remaining() const { return uint64_t(position) < length ? length - uint64_t(position) : 0; }
};

File::~File() { close(); }

bool File::canRead()
{
    if (!stream) {
        error = "File not successfully opened, cannot read.";
        return false;
    }
    if (isWrite()) {
        error = "Cannot read while in write mode.";
        return false;
    }
    return true;
}

bool File::canWrite()
{
    if (!stream) {
        error = "File not successfully opened, cannot write.";
        return false;
    }
    if (!isWrite()) {
        error = "Cannot write while in read mode.";
        return false;
    }
    return true;
}

void File::resetFields()
{
    stream = nullptr;
    mode = hv::File::Read;
    format = hv::File::Text;
    length = 0;
    filePos = 0;
    windowStart = windowEnd = 0;
    cursor = 0;
    position = 0;
}

void File::begin(hv::File::Mode m, hv::File::Format fmt)
{
    error = hv::String();
    if (stream) {
        bool ok = isWrite() ? writeOut() : (discard(), true);
        if (fs::Fclose(stream) != 0 || !ok) error = "Fclose failed.";
        stream = nullptr;
    }
    resetFields();
    memory.reset();
    mode = m;
    format = fmt;
}

void File::discard()
{
    cursor = 0;
    windowStart = windowEnd = 0;
}

// Writes the waiting bytes, flushes the stream and re-reads its position (write mode).
bool File::writeOut()
{
    bool ok = true;
    if (cursor > 0) {
        unsigned long n = put(buffer.get(), cursor);
        if (n != cursor) {
            error = hv::String::format("Fwrite failed: %s. ", fs::systemReason().buf());
            ok = false;
        }
        cursor = 0;
        windowStart = windowEnd = 0;
    }
    if (fs::Fflush(stream) != 0) {
        error = error + hv::String::format("fflush failed: %s.", fs::systemReason().buf());
        ok = false;
    }
    int64_t told = fs::Ftell(stream);
    if (told >= 0) {
        filePos = position = told;
    } else {
        error = "Tell failed.";
        position = filePos;
    }
    return ok;
}

bool File::close()
{
    error = hv::String();
    if (!stream) {
        resetFields();
        return true;
    }
    bool ok = true;
    if (isWrite())
        ok = writeOut();
    else
        discard();
    if (fs::Fclose(stream) != 0) {
        error = error + hv::String::format("Fclose failed: %s.", fs::systemReason().buf());
        ok = false;
    }
    resetFields();
    return ok;
}

int64_t File::reposition(int64_t offset, int whence)
{
    if (!stream) {
        error = "Cannot seek, file is not opened.";
        return 0;
    }
    error = hv::String();
    // A read-mode seek inside the window only moves the cursor: the bytes are already here.
    if (!isWrite() && whence == SEEK_SET && windowEnd > windowStart && offset >= int64_t(windowStart)
        && offset <= int64_t(windowEnd)) {
        cursor = uint64_t(offset) - windowStart;
        position = offset;
        return offset;
    }
    if (isWrite())
        writeOut();
    else
        discard();
    if (fs::Fseek(stream, offset, whence) != 0) {
        error = "Seek failed, returning zero.";
        return 0;
    }
    int64_t told = fs::Ftell(stream);
    if (told < 0) {
        error = "Tell failed.";
        position = filePos;
        return -1;
    }
    filePos = position = told;
    return told;
}

bool File::reserve(uint64_t n)
{
    if (n <= capacity) return true;
    uint64_t grown = capacity < 4096 ? 4096 : capacity * 2;
    if (grown < n) grown = n;
    if (grown > hv::File::kBufferSize) grown = hv::File::kBufferSize;
    std::unique_ptr<unsigned char[]> next(new (std::nothrow) unsigned char[grown]);
    if (!next) {
        char what[64], text[192];
        std::snprintf(
            what, sizeof what, "a file buffer of %llu bytes cannot be made", (unsigned long long)grown);
        error = hv::String(hv::os::outOfMemoryText(text, sizeof text, what));
        return false;
    }
    if (cursor > 0) std::memcpy(next.get(), buffer.get(), cursor);
    buffer = std::move(next);
    capacity = grown;
    return true;
}

bool File::readStream(void* dst, uint64_t n)
{
    unsigned long got = get(dst, n);
    if (got == n) {
        filePos += int64_t(n);
        return true;
    }
    error = hv::String::format(
        "Fread failed. Requested %llu, read %llu.", (unsigned long long)n, (unsigned long long)got);
    discard();
    return false;
}

bool File::readBytes(void* dst, uint64_t n)
{
    if (!canRead()) return false;
    if (position < 0 || n > remaining()) {
        error = "Attempted to read beyond file size.";
        return false;
    }
    unsigned char* out = static_cast<unsigned char*>(dst);
    if (memory) {
        // The bytes are all at hand: no window to fill, and a seek costs nothing.
        if (n) std::memcpy(out, memory->source + position, n);
        position += int64_t(n);
        filePos = position;
        memory->at = uint64_t(position);
        return true;
    }
    while (n > 0) {
        if (buffered() == 0 && n >= hv::File::kBufferSize) {
            // A large block goes straight to its destination, not through the buffer.
            if (!readStream(out, n)) return false;
            position += int64_t(n);
            discard();
            return true;
        }
        const unsigned char* bytes = nullptr;
        uint64_t got = n;
        if (!take(bytes, got)) return false;
        std::memcpy(out, bytes, got);
        out += got;
        n -= got;
    }
    return true;
}

bool File::refill()
{
    uint64_t left = uint64_t(filePos) < length ? length - uint64_t(filePos) : 0;
    uint64_t amount = left < hv::File::kBufferSize ? left : hv::File::kBufferSize;
    if (amount == 0) {
        error = "Attempted to read beyond file size.";
        return false;
    }
    const uint64_t start = uint64_t(filePos);
    cursor = 0; // the window is used up: nothing in it to keep
    if (!reserve(amount)) {
        discard();
        return false;
    }
    if (!readStream(buffer.get(), amount)) return false;
    windowStart = start;
    windowEnd = windowStart + amount;
    return true;
}

bool File::take(const unsigned char*& bytes, uint64_t& n)
{
    if (buffered() == 0 && !refill()) return false;
    if (n > buffered()) n = buffered();
    bytes = buffer.get() + cursor;
    cursor += n;
    position += int64_t(n);
    return true;
}

bool File::writeBytes(const void* src, uint64_t n)
{
    if (!canWrite()) return false;
    if (cursor + n > hv::File::kBufferSize && cursor > 0) {
        unsigned long w = put(buffer.get(), cursor);
        if (w != cursor) {
            error = hv::String::format("Fwrite failed: %s. Requested %llu, wrote %llu.",
                fs::systemReason().buf(), (unsigned long long)cursor, (unsigned long long)w);
            cursor = 0;
            return false;
        }
        filePos += int64_t(cursor);
        cursor = 0;
    }
    if (n <= hv::File::kBufferSize) {
        if (!reserve(cursor + n)) return false;
        std::memcpy(buffer.get() + cursor, src, n);
        cursor += n;
        position += int64_t(n);
        return true;
    }
    unsigned long w = put(src, n);
    if (w != n) {
        error = hv::String::format("Fwrite failed: %s. Requested %llu, wrote %llu.", fs::systemReason().buf(),
            (unsigned long long)n, (unsigned long long)w);
        return false;
    }
    filePos += int64_t(n);
    position += int64_t(n);
    return true;
}

} // namespace impl

namespace {

template <class T>
T toLittle(T v)
{
    if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) {
        unsigned char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        for (size_t i = 0; i < sizeof(T) / 2; ++i) {
            unsigned char t = b[i];
            b[i] = b[sizeof(T) - 1 - i];
            b[sizeof(T) - 1 - i] = t;
        }
        std::memcpy(&v, b, sizeof(T));
    }
    return v;
}

constexpr unsigned long kHeaderSize = 21;

} // namespace

File::File() : RefersTo<RefCounted>(new impl::File()) { }
File::~File() { }

impl::File* File::f() const { return static_cast<impl::File*>(m_impl); }

bool File::open(const String& path, Mode mode, Format format)
{
    impl::File& d = *f();
    d.begin(mode, format);
    Path p(path, true);
    bool write = mode == Write || mode == WriteBinary;
    if (p.isDir()) {
        d.error = String::format("Not a regular file: %s.", path.buf());
        if (!write) logError("%s", d.error.buf());
        return false;
    }
    String use = p.isFile() ? p.canonical() : path;
    // Reads never wait on a FIFO or device: only regular files are opened.
    d.stream = write ? fs::Fopen(use, String("wb")) : fs::FopenRegular(use);
    if (!d.stream) return false;
    if (mode == Write) return true;
    if (fs::Fseek(d.stream, 0, SEEK_END) == 0) {
        int64_t end = fs::Ftell(d.stream);
        d.length = end > 0 ? uint64_t(end) : 0;
    }
    if (fs::Fseek(d.stream, 0, SEEK_SET) != 0) {
        d.close();
        d.error = "Failed to rewind file while opening.";
        return false;
    }
    return true;
}

bool File::openMemory(const void* data, uint64_t size, Format format)
{
    impl::File& d = *f();
    d.begin(Read, format);
    if (!data && size > 0) {
        d.error = "No bytes to read from memory.";
        return false;
    }
    static const unsigned char none = 0;
    d.memory = std::make_unique<impl::MemoryBytes>();
    d.memory->source = size > 0 ? static_cast<const unsigned char*>(data) : &none;
    d.memory->size = size;
    d.stream = d.memory->open("r");
    if (!d.stream) {
        d.error = String::format("Failed to open a file over memory: %s.", fs::systemReason().buf());
        d.memory.reset();
        return false;
    }
    d.length = size;
    return true;
}

bool File::openMemory(Mode mode, Format format)
{
    impl::File& d = *f();
    d.begin(mode, format);
    if (!d.isWrite()) {
        d.error = "A file over memory opened without bytes is only written.";
        return false;
    }
    d.memory = std::make_unique<impl::MemoryBytes>();
    d.stream = d.memory->open("w");
    if (!d.stream) {
        d.error = String::format("Failed to open a file over memory: %s.", fs::systemReason().buf());
        d.memory.reset();
        return false;
    }
    return true;
}

bool File::written(const unsigned char*& data, uint64_t& size)
{
    impl::File& d = *f();
    data = nullptr;
    size = 0;
    if (!d.memory || d.memory->source) return false;
    if (d.stream && !d.writeOut()) return false;
    data = d.memory->sink.data();
    size = d.memory->size;
    return true;
}

bool File::close() { return f()->close(); }

bool File::flush()
{
    impl::File& d = *f();
    d.error = String();
    if (!d.stream) return true;
    if (d.isWrite()) {
        bool ok = d.writeOut();
        return ok;
    }
    // Re-synchronise the stream with pos() so the next refill reads from there.
    d.discard();
    if (fs::Fseek(d.stream, d.position, SEEK_SET) == 0) d.filePos = d.position;
    return true;
}

uint64_t File::len() const { return f()->length; }
int64_t File::pos() const { return f()->position; }
bool File::eof() const { return uint64_t(f()->position) >= f()->length; }
int64_t File::seek(long offset) { return f()->reposition(offset, SEEK_SET); }

int64_t File::skip(long offset)
{
    impl::File& d = *f();
    if (!d.stream) return d.reposition(offset, SEEK_CUR);
    return d.reposition(d.position + offset, SEEK_SET);
}

unsigned char File::peek()
{
    impl::File& d = *f();
    if (d.mode != Read) {
        d.error = "File::peek() only supported in read mode.";
        return 0;
    }
    int64_t saved = d.position;
    unsigned char c = 0;
    if (d.stream && d.readBytes(&c, 1) && (d.cursor > 0 || d.memory)) {
        // The byte came from the buffer (or memory): step back without touching the stream.
        d.position -= 1;
        if (d.memory) {
            d.filePos = d.position;
            d.memory->at = uint64_t(d.position);
        } else {
            d.cursor -= 1;
        }
        d.error = String();
        return c;
    }
    d.reposition(saved, SEEK_SET);
    return 0;
}

File::Format File::format() const { return f()->format; }
String File::error() const { return f()->error; }
bool File::ok() const { return f()->error.isEmpty(); }

String File::read()
{
    impl::File& d = *f();
    if (!d.canRead()) return String();
    if (d.format == Binary) {
        d.error = "read() is not supported in binary mode.";
        return String();
    }
    int64_t saved = d.position;
    d.discard(); // the stream itself is read below: no seek may stay inside the window
    d.reposition(0, SEEK_SET);
    char* text = static_cast<char*>(::malloc(d.length + 1));
    if (!text) {
        d.reposition(saved, SEEK_SET);
        d.error = "Failed to read file.";
        return String();
    }
    unsigned long got = d.length ? d.get(text, d.length) : 0;
    d.reposition(saved, SEEK_SET);
    if (got != d.length) {
        ::free(text);
        d.error = "Failed to read file.";
        return String();
    }
    text[d.length] = '\0';
    String out(text, d.length);
    ::free(text);
    return out;
}

// ---- Numbers ------------------------------------------------------------------------------

namespace {

template <class T>
bool writeNumber(impl::File& d, T v)
{
    if (!d.canWrite()) return false;
    if (d.textOut()) {
        String s = String::format(v);
        return d.writeBytes(s.buf(), s.len());
    }
    T le = toLittle(v);
    return d.writeBytes(&le, sizeof(T));
}

template <class T>
bool readNumber(impl::File& d, T& v)
{
    T raw;
    if (!d.readBytes(&raw, sizeof(T))) return false;
    v = toLittle(raw);
    return true;
}

} // namespace

bool File::write(char v)
{
    if (!f()->canWrite()) return false;
    return f()->writeBytes(&v, 1);
}

bool File::write(bool v)
{
    impl::File& d = *f();
    if (!d.canWrite()) return false;
    if (d.textOut()) {
        String s = String::format(v);
        return d.writeBytes(s.buf(), s.len());
    }
    unsigned char b = v ? 1 : 0;
    return d.writeBytes(&b, 1);
}

bool File::write(signed char v) { return writeNumber(*f(), v); }
bool File::write(unsigned char v) { return writeNumber(*f(), v); }
bool File::write(short v) { return writeNumber(*f(), v); }
bool File::write(unsigned short v) { return writeNumber(*f(), v); }
bool File::write(int v) { return writeNumber(*f(), v); }
bool File::write(unsigned int v) { return writeNumber(*f(), v); }
bool File::write(long v) { return writeNumber(*f(), v); }
bool File::write(unsigned long v) { return writeNumber(*f(), v); }
bool File::write(float v) { return writeNumber(*f(), v); }
bool File::write(double v) { return writeNumber(*f(), v); }

bool File::read(char& v) { return readNumber(*f(), v); }

bool File::read(bool& v)
{
    unsigned char b;
    if (!f()->readBytes(&b, 1)) return false;
    v = b != 0;
    return true;
}

bool File::read(signed char& v) { return readNumber(*f(), v); }
bool File::read(unsigned char& v) { return readNumber(*f(), v); }
bool File::read(short& v) { return readNumber(*f(), v); }
bool File::read(unsigned short& v) { return readNumber(*f(), v); }
bool File::read(int& v) { return readNumber(*f(), v); }
bool File::read(unsigned int& v) { return readNumber(*f(), v); }
bool File::read(long& v) { return readNumber(*f(), v); }
bool File::read(unsigned long& v) { return readNumber(*f(), v); }
bool File::read(float& v) { return readNumber(*f(), v); }
bool File::read(double& v) { return readNumber(*f(), v); }

// ---- Text ---------------------------------------------------------------------------------

namespace {

bool writeText(impl::File& d, const char* bytes, uint64_t n)
{
    if (!d.canWrite()) return false;
    if (!d.textOut()) {
        uint64_t count = toLittle(n);
        if (!d.writeBytes(&count, 8)) return false;
    }
    if (n == 0) return true;
    return d.writeBytes(bytes, n);
}

// Reads a binary byte count and checks it against what the file has left.
bool readCount(impl::File& d, uint64_t& n)
{
    n = 0;
    if (!readNumber(d, n)) return false;
    if (n > d.remaining()) {
        d.error = "Attempted to read beyond file size.";
        return false;
    }
    return true;
}

// Reads a binary byte count and that many bytes; the count is checked against the file first.
char* readCounted(impl::File& d, uint64_t& n, bool& ok)
{
    ok = false;
    if (!readCount(d, n)) return nullptr;
    if (n == 0) {
        ok = true;
        return nullptr;
    }
    char* bytes = static_cast<char*>(::malloc(n + 1));
    if (!bytes) {
        d.error = "Attempted to read beyond file size.";
        return nullptr;
    }
    if (!d.readBytes(bytes, n)) {
        ::free(bytes);
        return nullptr;
    }
    bytes[n] = '\0';
    ok = true;
    return bytes;
}

} // namespace

bool File::write(const char* text) { return writeText(*f(), text, text ? std::strlen(text) : 0); }
bool File::write(const String& text) { return writeText(*f(), text.buf(), text.len()); }

bool File::write(const StringIO& text)
{
    const char* b = text.buf();
    return writeText(*f(), b, b ? std::strlen(b) : 0);
}

namespace {

// Binary form: a counted text handed to put (null for the empty text); text form: the whole file.
template <class T, class Put>
bool readTextValue(File& self, impl::File& d, T& text, Put&& put)
{
    if (!d.canRead()) return false;
    if (d.format == File::Text) {
        text = self.read();
        return !text.isEmpty();
    }
    uint64_t n;
    bool ok;
    char* bytes = readCounted(d, n, ok);
    if (ok) put(bytes);
    ::free(bytes);
    return ok;
}

} // namespace

bool File::read(String& text)
{
    impl::File& d = *f();
    if (!d.canRead()) return false;
    if (d.format == Text) {
        text = read();
        return !text.isEmpty();
    }
    // The counted bytes are read into the string's own block; the text ends at the first NUL.
    uint64_t n = 0;
    if (!readCount(d, n)) return false;
    bool ok = true;
    String read = String::build(n, [&](char* b) { ok = d.readBytes(b, n); });
    if (!ok) return false;
    const unsigned long len = strnlen(read.buf(), n);
    text = len == n ? read : String(read.buf(), len);
    return true;
}

bool File::readText(char*& bytes, uint64_t& length)
{
    impl::File& d = *f();
    bytes = nullptr;
    length = 0;
    if (!d.canRead()) return false;
    if (d.format == Text) {
        d.error = "readText() is only supported in binary mode.";
        return false;
    }
    bool ok;
    bytes = readCounted(d, length, ok);
    return ok;
}

bool File::read(StringIO& text)
{
    return readTextValue(*this, *f(), text, [&](const char* bytes) {
        if (bytes)
            text << bytes;
        else
            text.clear();
    });
}

bool File::print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    String s = String::formatv(format, args);
    va_end(args);
    return write(s);
}

bool File::printLn(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    String s = String::formatv(format, args);
    va_end(args);
    return write(s + "\n");
}

// ---- Math values ----------------------------------------------------------------------------

namespace {

bool writeDoubles(impl::File& d, const double* c, int n)
{
    if (!d.canWrite()) return false;
    if (!d.textOut()) {
        for (int i = 0; i < n; ++i) {
            double le = toLittle(c[i]);
            if (!d.writeBytes(&le, 8)) return false;
        }
        return true;
    }
    String s;
    for (int i = 0; i < n; ++i) {
        if (i) s += " ";
        s += String::format(c[i]);
    }
    return writeText(d, s.buf(), s.len());
}

bool readDoubles(impl::File& d, double* c, int n, const char* name)
{
    if (d.mode != hv::File::Read || d.format != hv::File::Binary) {
        d.error = String::format("read(%s&) not supported in text mode.", name);
        return false;
    }
    if (!d.stream) {
        d.error = "File not successfully opened, cannot read.";
        return false;
    }
    for (int i = 0; i < n; ++i) {
        double raw;
        if (!d.readBytes(&raw, 8)) return false;
        c[i] = toLittle(raw);
    }
    return true;
}

template <class T>
double* comps(T& v)
{
    static_assert(sizeof(T) % sizeof(double) == 0);
    return reinterpret_cast<double*>(&v);
}

template <class T>
const double* comps(const T& v)
{
    return reinterpret_cast<const double*>(&v);
}

template <class T>
constexpr int ncomp()
{
    return int(sizeof(T) / sizeof(double));
}

} // namespace

#define HV_FILE_MATH(TYPE, NAME)                                                                             \
    bool File::write(const math::TYPE& v) { return writeDoubles(*f(), comps(v), ncomp<math::TYPE>()); }      \
    bool File::read(math::TYPE& v) { return readDoubles(*f(), comps(v), ncomp<math::TYPE>(), NAME); }

HV_FILE_MATH(Vec2d, "Vec2")
HV_FILE_MATH(Vec3d, "Vec3")
HV_FILE_MATH(Vec4d, "Vec4")
HV_FILE_MATH(Pos2d, "Pos2")
HV_FILE_MATH(Pos3d, "Pos3")
HV_FILE_MATH(Quatd, "Quat")
HV_FILE_MATH(Rgbad, "Rgba")
HV_FILE_MATH(Mat3d, "Mat3")
HV_FILE_MATH(Mat4d, "Mat4")
#undef HV_FILE_MATH

// ---- Raw blocks ---------------------------------------------------------------------------

bool File::write(const void* data, unsigned long length, Compression compression)
{
    impl::File& d = *f();
    if (!d.canWrite()) return false;
    if (compression == Compression::None) return d.writeBytes(data, length);
    auto writeHeader = [&](uint64_t raw, uint64_t payload) {
        return write('.') && write('1') && write('.') && write((unsigned long)raw) && write('.')
            && write((unsigned long)payload) && write('.');
    };
    if (!data || length == 0) return writeHeader(0, 0);
    ds::Vector<unsigned char> z
        = compress(static_cast<const unsigned char*>(data), length, d.textOut(), compression);
    if (z.size == 0) {
        d.error = "Compression failed.";
        return false;
    }
    return writeHeader(length, z.size) && d.writeBytes(z.data, z.size);
}

bool File::write(const ds::Vector<unsigned char>& data, Compression compression)
{
    return write(data.data, data.size, compression);
}

namespace {

// One decimal length of a text block header, up to and including its terminating ".".
bool readTextLength(impl::File& d, uint64_t& out)
{
    char digits[33];
    int n = 0;
    for (;;) {
        char c;
        if (!d.readBytes(&c, 1)) return false;
        if (c == '.') break;
        if (n == 32) return false;
        digits[n++] = c;
    }
    digits[n] = '\0';
    unsigned long v = 0;
    if (!String::parse(String(digits), v)) return false;
    out = v;
    return true;
}

bool readBlockHeader(impl::File& d, uint64_t& raw, uint64_t& payload)
{
    char h[3];
    for (char& c : h)
        if (!d.readBytes(&c, 1)) return false;
    if (h[0] != '.' || h[1] != '1' || h[2] != '.') return false;
    if (d.format == hv::File::Binary) {
        char dot;
        uint64_t a, b;
        if (!readNumber(d, a) || !d.readBytes(&dot, 1) || dot != '.' || !readNumber(d, b)
            || !d.readBytes(&dot, 1) || dot != '.')
            return false;
        raw = a;
        payload = b;
        return true;
    }
    return readTextLength(d, raw) && readTextLength(d, payload);
}

} // namespace

bool File::read(ds::Vector<unsigned char>& data, Compression compression)
{
    impl::File& d = *f();
    if (!d.canRead()) return false;
    if (compression == Compression::None) {
        if (data.size != 0) return d.readBytes(data.data, data.size);
        if (d.length > d.remaining()) {
            d.error = "Attempted to read beyond file size.";
            return false;
        }
        ds::Vector<unsigned char> all;
        all.reserve(d.length);
        all.size = d.length;
        if (!d.readBytes(all.data, d.length)) return false;
        data = std::move(all);
        return true;
    }
    data.release();
    uint64_t raw = 0, payload = 0;
    if (!readBlockHeader(d, raw, payload)) {
        d.error = "Failed to read un/compressed length.";
        return false;
    }
    if (payload == 0) return true;
    // The stated lengths must fit what is left of the file and what zlib can produce.
    if (payload > d.remaining()) {
        d.error = "Failed to read compressed buffer.";
        return false;
    }
    bool hex = d.format == Text;
    if (!plausibleInflatedSize(hex ? payload / 2 : payload, raw)) {
        d.error
            = String::format("Failed to decompress data (compressed size: %llu, decompressed size: %llu).",
                (unsigned long long)payload, (unsigned long long)raw);
        return false;
    }
    std::unique_ptr<unsigned char[]> z(new (std::nothrow) unsigned char[payload]);
    if (!z || !d.readBytes(z.get(), payload)) {
        d.error = "Failed to read compressed buffer.";
        return false;
    }
    ds::Vector<unsigned char> out = decompress(z.get(), payload, hex, raw);
    if (out.size == 0 || out.size != raw) {
        d.error
            = String::format("Failed to decompress data (compressed size: %llu, decompressed size: %llu).",
                (unsigned long long)payload, (unsigned long long)raw);
        return false;
    }
    data = std::move(out);
    return true;
}

bool File::read(void* data, unsigned long length, Compression compression)
{
    impl::File& d = *f();
    if (!d.canRead()) return false;
    if (compression == Compression::None) return length == 0 || (data && d.readBytes(data, length));
    uint64_t raw = 0, payload = 0;
    if (!readBlockHeader(d, raw, payload)) {
        d.error = "Failed to read un/compressed length.";
        return false;
    }
    if (raw != length) {
        d.error = String::format("Unexpected block length (stated: %llu, expected: %llu).",
            (unsigned long long)raw, (unsigned long long)length);
        return false;
    }
    if (length == 0) return payload == 0;
    const bool hex = d.format == Text;
    if (!data || payload > d.remaining() || !plausibleInflatedSize(hex ? payload / 2 : payload, raw)) {
        d.error = "Failed to read compressed buffer.";
        return false;
    }
    // The payload is inflated as it is read, binary bytes straight from the read window and
    // hexadecimal text through a piece of whole pairs: no copy of it is ever held whole.
    constexpr uint64_t kPiece = uint64_t(1) << 20; // even: hexadecimal pairs never split
    std::unique_ptr<unsigned char[]> piece;
    if (hex) {
        piece.reset(new (std::nothrow) unsigned char[payload < kPiece ? payload : kPiece]);
        if (!piece) {
            d.error = "Failed to read compressed buffer.";
            return false;
        }
    }
    ExactInflater inflater(static_cast<unsigned char*>(data), length);
    bool inflated = true;
    for (uint64_t left = payload; left != 0;) {
        uint64_t n = left < kPiece ? left : kPiece;
        const unsigned char* bytes = piece.get();
        if (hex ? !d.readBytes(piece.get(), n) : !d.take(bytes, n)) {
            d.error = "Failed to read compressed buffer.";
            return false;
        }
        left -= n;
        if (!inflated) continue; // the rest is still read, so the position ends after the block
        if (hex) {
            const ds::Vector<unsigned char> text
                = decodeHex(reinterpret_cast<const char*>(bytes), (unsigned long)n);
            inflated = text.size == n / 2 && inflater.feed(text.data, text.size);
        } else {
            inflated = inflater.feed(bytes, n);
        }
    }
    if (!inflated || !inflater.complete()) {
        d.error
            = String::format("Failed to decompress data (compressed size: %llu, decompressed size: %llu).",
                (unsigned long long)payload, (unsigned long long)raw);
        return false;
    }
    return true;
}

bool File::decodeRawFileBlock(const unsigned char* block, Compression& compression,
    unsigned long& payloadLength, unsigned long& uncompressedLength, unsigned char*& payload)
{
    compression = Compression::None;
    payloadLength = 0;
    uncompressedLength = 0;
    payload = nullptr;
    if (!block || block[0] != '.') return false;
    if (block[1] < '0' || block[1] > '3') return false;
    compression = Compression(block[1] - '0');
    if (block[2] != '.') return false;
    uint64_t v;
    std::memcpy(&v, block + 3, 8);
    uncompressedLength = toLittle(v);
    if (block[11] != '.') return false;
    std::memcpy(&v, block + 12, 8);
    payloadLength = toLittle(v);
    if (block[20] != '.') return false;
    payload = const_cast<unsigned char*>(block + kHeaderSize);
    return true;
}

bool File::decodeRawFileData(const ds::Vector<unsigned char>& data, Compression& compression,
    unsigned long& payloadLength, unsigned long& uncompressedLength, unsigned char*& payload)
{
    compression = Compression::None;
    payloadLength = 0;
    uncompressedLength = 0;
    payload = nullptr;
    if (!data.data || data.size <= 20) return false;
    if (!decodeRawFileBlock(data.data, compression, payloadLength, uncompressedLength, payload)) return false;
    return data.size - kHeaderSize == payloadLength;
}

// ---- Buffer views ---------------------------------------------------------------------------

namespace {

bool checkView(impl::File& d, const BufRef& v)
{
    if (!v.ptr) {
        d.error = "BufRef 'ptr' is null.";
        return false;
    }
    if (v.count == 0) {
        d.error = "BufRef 'count' is zero.";
        return false;
    }
    if (typeSize(v.type) == 0) {
        d.error = "BufRef typeSize is zero.";
        return false;
    }
    if (typeElemSize(v.type) == 0) {
        d.error = "BufRef typeElemSize is zero.";
        return false;
    }
    if (typeSize(v.type) != typeElemSize(v.type) * typeElemCount(v.type)) {
        d.error = "BufRef typeSize != typeElemSize * typeElemCount.";
        return false;
    }
    return true;
}

String componentText(DataType t, const unsigned char* p, bool& ok)
{
    ok = true;
    switch (t) {
    case DataType::Int16: {
        int16_t v;
        std::memcpy(&v, p, 2);
        return String::format((short)v);
    }
    case DataType::UInt16: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return String::format((unsigned short)v);
    }
    case DataType::Int32: {
        int32_t v;
        std::memcpy(&v, p, 4);
        return String::format((int)v);
    }
    case DataType::UInt32: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return String::format((unsigned int)v);
    }
    case DataType::Int64: {
        int64_t v;
        std::memcpy(&v, p, 8);
        return String::format((long)v);
    }
    case DataType::UInt64: {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return String::format((unsigned long)v);
    }
    case DataType::Float: {
        float v;
        std::memcpy(&v, p, 4);
        return String::format(v);
    }
    case DataType::Double: {
        double v;
        std::memcpy(&v, p, 8);
        return String::format(v);
    }
    case DataType::Bool: {
        return String::format(*p != 0);
    }
    case DataType::Char: {
        return String::format((signed char)*p);
    }
    case DataType::Byte: {
        return String::format((unsigned char)*p);
    }
    default:
        ok = false;
        return String();
    }
}

template <class T>
bool parseInto(const String& s, unsigned char* p)
{
    T v;
    if (!String::parse(s, v)) return false;
    std::memcpy(p, &v, sizeof(T));
    return true;
}

bool parseComponent(DataType t, const String& s, unsigned char* p, bool& known)
{
    known = true;
    switch (t) {
    case DataType::Bool: {
        bool v;
        if (!String::parse(s, v)) return false;
        *p = v ? 1 : 0;
        return true;
    }
    case DataType::Char:
        return parseInto<signed char>(s, p);
    case DataType::Byte:
        return parseInto<unsigned char>(s, p);
    case DataType::Int16:
        return parseInto<short>(s, p);
    case DataType::UInt16:
        return parseInto<unsigned short>(s, p);
    case DataType::Int32:
        return parseInto<int>(s, p);
    case DataType::UInt32:
        return parseInto<unsigned int>(s, p);
    case DataType::Int64:
        return parseInto<long>(s, p);
    case DataType::UInt64:
        return parseInto<unsigned long>(s, p);
    case DataType::Float:
        return parseInto<float>(s, p);
    case DataType::Double:
        return parseInto<double>(s, p);
    default:
        known = false;
        return false;
    }
}

// Little-endian copy of one component of 2, 4 or 8 bytes.
void copyComponent(unsigned char* dst, const unsigned char* src, unsigned long size)
{
    if constexpr (std::endian::native == std::endian::big) {
        for (unsigned long i = 0; i < size; ++i) dst[i] = src[size - 1 - i];
    } else {
        std::memcpy(dst, src, size);
    }
}

} // namespace

bool File::write(BufRef view, bool compressBlock)
{
    impl::File& d = *f();
    if (!d.canWrite() || !checkView(d, view)) return false;
    const unsigned long size = typeSize(view.type);
    const unsigned long esize = typeElemSize(view.type);
    const unsigned long ecount = typeElemCount(view.type);
    const unsigned long step = view.step();
    const unsigned char* base = static_cast<const unsigned char*>(view.ptr) + view.offset;
    const Compression c = compressBlock ? Compression::Zlib : Compression::None;

    if (esize == 1) {
        if (step == size) return write(base, view.count * size, c);
        std::unique_ptr<unsigned char[]> packed(new (std::nothrow) unsigned char[view.count * size]);
        if (!packed) {
            d.error = "Compression failed.";
            return false;
        }
        for (unsigned long i = 0; i < view.count; ++i)
            std::memcpy(packed.get() + i * size, base + i * step, size);
        return write(packed.get(), view.count * size, c);
    }

    bool ok = true;
    if (!d.textOut()) {
        if (esize != 2 && esize != 4 && esize != 8) {
            d.error = String::format("Invalid typeElemSize: %d", int(esize));
            return false;
        }
        for (unsigned long i = 0; i < view.count; ++i) {
            const unsigned char* e = base + i * step;
            for (unsigned long k = 0; k < ecount; ++k) {
                unsigned char le[8];
                copyComponent(le, e + k * esize, esize);
                if (!d.writeBytes(le, esize)) ok = false;
            }
        }
        return ok;
    }
    const DataType et = typeElemType(view.type);
    for (unsigned long i = 0; i < view.count; ++i) {
        const unsigned char* e = base + i * step;
        for (unsigned long k = 0; k < ecount; ++k) {
            if (i + k > 0 && !d.writeBytes(" ", 1)) ok = false;
            bool known;
            String s = componentText(et, e + k * esize, known);
            if (!known) {
                d.error = String::format("Invalid typeElemType: %s", typeName(et));
                ok = false;
                continue;
            }
            if (!d.writeBytes(s.buf(), s.len())) ok = false;
        }
    }
    return ok;
}

bool File::read(BufRef& view)
{
    impl::File& d = *f();
    if (!d.canRead() || !checkView(d, view)) return false;
    const unsigned long size = typeSize(view.type);
    const unsigned long esize = typeElemSize(view.type);
    const unsigned long ecount = typeElemCount(view.type);
    const unsigned long step = view.step();
    unsigned char* base = static_cast<unsigned char*>(view.ptr) + view.offset;

    if (esize == 1) {
        if (peek() == '.') {
            ds::Vector<unsigned char> block;
            // The inflated block must hold exactly the view's elements.
            if (!read(block, Compression::Zlib) || block.size != view.count * size) {
                d.error
                    = String::format("Decompression failed attempting to read %s[%llu] using stride %llu.",
                        typeName(view.type), (unsigned long long)view.count, (unsigned long long)step);
                return false;
            }
            for (unsigned long i = 0; i < view.count; ++i)
                std::memcpy(base + i * step, block.data + i * size, size);
            return true;
        }
        if (step == size) return d.readBytes(base, view.count * size);
    }

    bool ok = true;
    if (d.format == Binary) {
        if (esize != 2 && esize != 4 && esize != 8) {
            d.error = String::format("Invalid typeElemSize: %d", int(esize));
            return false;
        }
        if (view.count * ecount > d.remaining() / esize) {
            d.error = "Attempted to read beyond file size.";
            return false;
        }
        for (unsigned long i = 0; i < view.count; ++i) {
            unsigned char* e = base + i * step;
            for (unsigned long k = 0; k < ecount; ++k) {
                unsigned char le[8];
                if (!d.readBytes(le, esize)) {
                    ok = false;
                    continue;
                }
                copyComponent(e + k * esize, le, esize);
            }
        }
        return ok;
    }

    const DataType et = typeElemType(view.type);
    const unsigned long expected = view.count * ecount;
    unsigned long found = 0;
    char token[64];
    while (found < expected && !eof()) {
        int n = 0;
        bool tooLong = false;
        while (!eof()) {
            char c;
            if (!d.readBytes(&c, 1)) break;
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') break;
            if (n < int(sizeof(token)) - 1)
                token[n++] = c;
            else
                tooLong = true;
        }
        token[n] = '\0';
        unsigned long i = found / ecount, k = found % ecount;
        ++found;
        bool known = true;
        if (tooLong || !parseComponent(et, String(token), base + i * step + k * esize, known)) {
            if (!known) d.error = String::format("Invalid typeElemType: %s", typeName(et));
            ok = false;
        }
    }
    if (found != expected) {
        d.error = String::format(
            "Expected %llu elements, found %llu", (unsigned long long)expected, (unsigned long long)found);
        return false;
    }
    return ok;
}

} // namespace hv
