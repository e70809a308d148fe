#pragma once
// Records of the binary scene stream (.qsx): magic, header and the four commands (the reader
// takes the fields of create and assign records itself, without a string for each).
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "didod_sdk/interfaces/AttrType.h"
#include "didod_sdk/interfaces/AttrDecls.h"
#include "hv_core/fs/File.h"
#include "hv_core/text/String.h"

namespace hv::didod_sdk::impl {

class Input;

enum QsxCommand : uint32_t { QsxCreate = 1, QsxAssign = 2, QsxConnect = 3, QsxRemove = 4 };

// The fields of a scene stream read from a window of the file's bytes, refilled a block at a
// time: a field costs a copy from the window, not a call into the file. Bulk data goes to the file
// itself through atPosition(). Reads are little-endian, as the file's.
class QsxSource {
public:
    static constexpr unsigned long kWindow = 64ul << 10;
    explicit QsxSource(hv::File& file);
    QsxSource(const QsxSource&) = delete;
    QsxSource& operator=(const QsxSource&) = delete;

    uint64_t len() const { return m_length; }
    int64_t pos() const { return m_start + static_cast<int64_t>(m_at); }
    bool eof() const { return static_cast<uint64_t>(pos()) >= m_length; }
    uint64_t remaining() const
    {
        const uint64_t p = static_cast<uint64_t>(pos());
        return p < m_length ? m_length - p : 0;
    }
    // What the last failed read reports.
    hv::String error() const;

    bool bytes(void* dst, uint64_t n)
    {
        if (n <= m_end - m_at) {
            std::memcpy(dst, m_window.get() + m_at, n);
            m_at += n;
            return true;
        }
        return slowBytes(dst, n);
    }
    template <class T>
    bool read(T& v)
    {
        static_assert(sizeof(T) <= 8, "a number field");
        return bytes(&v, sizeof(T));
    }
    bool read(bool& v)
    {
        unsigned char b = 0;
        if (!bytes(&b, 1)) return false;
        v = b != 0;
        return true;
    }
    // A counted text that lies whole in the window: its bytes (NULs included) and count, the
    // window moved past it; null, with nothing read, when it does not lie there.
    const char* windowText(uint64_t& n)
    {
        const uint64_t held = m_end - m_at;
        if (held < sizeof(n)) return nullptr;
        std::memcpy(&n, m_window.get() + m_at, sizeof(n));
        if (n > held - sizeof(n)) return nullptr;
        const char* text = reinterpret_cast<const char*>(m_window.get() + m_at + sizeof(n));
        m_at += sizeof(n) + n;
        return text;
    }
    // A counted text: the text ends at its first NUL.
    bool read(hv::String& text);
    bool read(std::string& text);
    // A counted text as a malloc'd buffer with a NUL after its length bytes, which the caller
    // frees (null for the empty text).
    bool readText(char*& bytes, uint64_t& length);
    bool skip(uint64_t n);
    // n bytes, those past the window read straight from the file into dst.
    bool bulk(void* dst, uint64_t n);
    // The file positioned at pos() for a bulk read; the window is dropped. After reading from the
    // file, resume() goes on from where the file stands.
    hv::File& atPosition();
    void resume();

private:
    bool slowBytes(void* dst, uint64_t n);
    // Whether n bytes are left; the error is set when not.
    bool fits(uint64_t n);
    bool fill();
    // Reads a byte count and checks it against what the stream has left.
    bool readCount(uint64_t& n);

    hv::File& m_file;
    uint64_t m_length;
    std::unique_ptr<unsigned char[]> m_window;
    int64_t m_start = 0; // file offset of the window's first byte
    uint64_t m_at = 0, m_end = 0;
    const char* m_error = nullptr;
};

bool writeQsxMagic(hv::File& file);
bool readQsxMagic(hv::File& file);

// Labelled field writes and reads; each logs its one message on failure.
bool writeQsxValue(hv::File& file, uint32_t v, const char* label);
bool writeQsxValue(hv::File& file, const hv::String& v, const char* label);
bool writeQsxReserved(hv::File& file, unsigned long size, const char* label);
bool readQsxValue(QsxSource& in, uint32_t& v, const char* label);
bool readQsxValue(QsxSource& in, uint64_t& v, const char* label);
bool readQsxValue(QsxSource& in, hv::String& v, const char* label);
bool readQsxReserved(QsxSource& in, unsigned long size, const char* label);
// The message of a failed field read, for readers that build the label only when it is needed.
void logQsxReadFailure(const QsxSource& in, const char* label);

// A stream closed by an end record says so in the first bytes of the header's reserved block;
// older streams hold 0xFF there and end with the file. The end record is an assign record of
// an Object with an empty path, which readers of either kind skip.
constexpr unsigned long kQsxEndMarkSize = 8;
extern const char kQsxEndMark[kQsxEndMarkSize];
bool writeQsxEndRecord(hv::File& file);

struct QsxHeader {
    QsxHeader();
    uint64_t version;
    hv::String time;
    bool endRecord = true; // the stream ends with an end record
    bool write(hv::File& file) const;
    bool read(QsxSource& in);
};

struct QsxCreateRecord {
    QsxCreateRecord() = default;
    explicit QsxCreateRecord(const interfaces::INode* node);
    hv::String type;
    hv::String name;
    bool write(hv::File& file) const;
};

struct QsxAssignRecord {
    QsxAssignRecord() = default;
    explicit QsxAssignRecord(const Input* input);
    AttrType type = AttrType::Null;
    hv::String path;
    bool write(hv::File& file) const;
};

struct QsxConnectRecord {
    QsxConnectRecord() = default;
    explicit QsxConnectRecord(const Input* input);
    hv::String input;
    hv::String output;
    bool write(hv::File& file) const;
    bool read(QsxSource& in);
};

struct QsxRemoveRecord {
    QsxRemoveRecord() = default;
    explicit QsxRemoveRecord(const interfaces::INode* node);
    hv::String name;
    bool write(hv::File& file) const;
    bool read(QsxSource& in);
};

// An input's path as the stream names it: node-array elements take the star index.
hv::String qsxInputPath(const Input* input);

} // namespace hv::didod_sdk::impl
