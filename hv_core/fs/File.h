#pragma once
// hv::File: a file (on disk, or over bytes in memory) opened once for reading or writing in text
// or binary format, read and written through a 1 MiB buffer with typed values and
// zlib-compressed raw blocks.
// Never logs, never throws: failures answer false (or an empty value) and leave their reason in
// the per-file error text. Binary values are little-endian.
#include <cstdint>

#include "hv_core/base/RefCounted.h"
#include "hv_core/ds/BufRef.h"
#include "hv_core/ds/Vector.h"
#include "hv_core/fs/Blob.h"
#include "hv_core/math/Types.h"
#include "hv_core/text/String.h"

namespace hv {

class StringIO;

namespace impl {
class File;
}

class File : public RefersTo<RefCounted> {
public:
    // Read opens with "rb"; Write (and WriteBinary) create or truncate with "wb". WriteBinary
    // writes every value in its binary form whatever the format.
    enum Mode : int32_t { Read = 0, Write = 1, WriteBinary = 2 };
    enum Format : int32_t { Text = 0, Binary = 1 };

    // Size of the transfer buffer.
    static constexpr unsigned long kBufferSize = 1ul << 20;

    File();
    File(const File& other) = default;
    File& operator=(const File& other) = default;
    ~File() override;

    bool open(const String& path, Mode mode, Format format);
    // A file over memory, read and written as a file on disk is. For reading: the size bytes at
    // data, which stay the caller's and must outlive the open file. For writing (Write or
    // WriteBinary): a buffer that grows as needed, which written() shows.
    bool openMemory(const void* data, uint64_t size, Format format);
    bool openMemory(Mode mode, Format format);
    // The bytes of a file over memory opened for writing, after what waits in the transfer
    // buffer (also once closed); valid until the next write or open. False for any other file.
    bool written(const unsigned char*& data, uint64_t& size);
    bool close();
    bool flush();
    uint64_t len() const;
    int64_t pos() const;
    bool eof() const;
    int64_t seek(long offset);
    // Relative to pos().
    int64_t skip(long offset);
    unsigned char peek();
    Format format() const;
    String error() const;
    bool ok() const;

    // The whole file as text, whatever the position (text format only).
    String read();

    // Numbers: decimal text in a text file opened for writing, little-endian binary otherwise;
    // reads always take the binary form.
    bool write(char v);
    bool write(bool v);
    bool write(signed char v);
    bool write(unsigned char v);
    bool write(short v);
    bool write(unsigned short v);
    bool write(int v);
    bool write(unsigned int v);
    bool write(long v);
    bool write(unsigned long v);
    bool write(float v);
    bool write(double v);
    bool read(char& v);
    bool read(bool& v);
    bool read(signed char& v);
    bool read(unsigned char& v);
    bool read(short& v);
    bool read(unsigned short& v);
    bool read(int& v);
    bool read(unsigned int& v);
    bool read(long& v);
    bool read(unsigned long& v);
    bool read(float& v);
    bool read(double& v);

    // Text: a 64-bit byte count and the bytes in binary files, the bytes alone in text files.
    bool write(const char* text);
    bool write(const String& text);
    bool write(const StringIO& text);
    bool read(String& text);
    bool read(StringIO& text);
    // A counted text of a binary file as a malloc'd buffer with a NUL after its length bytes,
    // which the caller frees (null for the empty text).
    bool readText(char*& bytes, uint64_t& length);
    bool print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool printLn(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Double-precision math values: components as doubles (binary), or blank-separated text.
    bool write(const math::VecT<2, double>& v);
    bool write(const math::VecT<3, double>& v);
    bool write(const math::VecT<4, double>& v);
    bool write(const math::PosT<2, double>& v);
    bool write(const math::PosT<3, double>& v);
    bool write(const math::QuatT<double>& v);
    bool write(const math::RgbaT<double>& v);
    bool write(const math::MatT<3, double>& v);
    bool write(const math::MatT<4, double>& v);
    bool read(math::VecT<2, double>& v);
    bool read(math::VecT<3, double>& v);
    bool read(math::VecT<4, double>& v);
    bool read(math::PosT<2, double>& v);
    bool read(math::PosT<3, double>& v);
    bool read(math::QuatT<double>& v);
    bool read(math::RgbaT<double>& v);
    bool read(math::MatT<3, double>& v);
    bool read(math::MatT<4, double>& v);

    // Typed buffer views. Byte components go as one raw block (compressed when asked); wider
    // components as binary values or blank-separated text, without a count.
    bool write(BufRef view, bool compress = true);
    bool read(BufRef& view);

    // Raw blocks: ".", "1", ".", uncompressed length, ".", payload length, ".", zlib payload
    // (lengths as 64-bit binary or decimal text, payload as bytes or hexadecimal text).
    // Compression::None writes or reads the bytes alone.
    bool write(const void* data, unsigned long length, Compression compression);
    bool write(const ds::Vector<unsigned char>& data, Compression compression);
    bool read(ds::Vector<unsigned char>& data, Compression compression);
    // One raw block that must hold exactly length bytes, read (inflated) straight into data; its
    // stated length is checked before anything is read or inflated.
    bool read(void* data, unsigned long length, Compression compression);

    // Decode a binary block header in memory (no inflation); the payload points into the block.
    static bool decodeRawFileBlock(const unsigned char* block, Compression& compression,
        unsigned long& payloadLength, unsigned long& uncompressedLength, unsigned char*& payload);
    // As above for a vector that must hold exactly one block.
    static bool decodeRawFileData(const ds::Vector<unsigned char>& data, Compression& compression,
        unsigned long& payloadLength, unsigned long& uncompressedLength, unsigned char*& payload);

    template <class T>
    File& operator<<(const T& v) requires requires(File& f)
    {
        f.write(v);
    }
    {
        write(v);
        return *this;
    }
    template <class T>
    File& operator>>(T& v) requires requires(File& f)
    {
        f.read(v);
    }
    {
        read(v);
        return *this;
    }

private:
    impl::File* f() const;
};

} // namespace hv
