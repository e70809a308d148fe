// Text form of typed buffer views: a blank-separated number list, or for
// single-byte components a zlib block in hexadecimal behind the header
// ".1.<raw length>.<hex length>.". Beside the blob compression it uses.

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

#include "hv_core/fs/Blob.h"
#include "hv_core/text/StringIO.h"

namespace hv {

namespace {

template <typename T>
T load(unsigned char const* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

// Real components read back bit for bit: the shortest exact form of finite values; infinities
// and NaNs (with their sign) in the forms the scene text reads as reals.
template <typename T>
void writeReal(StringIO& out, T v)
{
    if (std::isnan(v)) {
        out << (std::signbit(v) ? "-nanf" : "--nanf");
        return;
    }
    if (std::isinf(v)) {
        out << (v < 0 ? "-inf" : "1e999f");
        return;
    }
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.write(StringIO(buf, static_cast<unsigned long>(r.ptr - buf)));
}

void writeComponent(StringIO& out, DataType type, unsigned char const* p)
{
    switch (type) {
    case DataType::Bool:
        out << (*p != 0);
        break;
    case DataType::Char:
        out << static_cast<int>(load<signed char>(p));
        break;
    case DataType::Byte:
        out << static_cast<unsigned int>(*p);
        break;
    case DataType::Int16:
        out << load<short>(p);
        break;
    case DataType::Int32:
        out << load<int>(p);
        break;
    case DataType::Int64:
        out << load<long>(p);
        break;
    case DataType::UInt16:
        out << load<unsigned short>(p);
        break;
    case DataType::UInt32:
        out << load<unsigned int>(p);
        break;
    case DataType::UInt64:
        out << load<unsigned long>(p);
        break;
    case DataType::Float:
        writeReal(out, load<float>(p));
        break;
    case DataType::Double:
        writeReal(out, load<double>(p));
        break;
    default:
        break; // pointers have no text
    }
}

void writeCompressed(StringIO& out, BufRef const& view)
{
    unsigned long size = typeSize(view.type);
    unsigned long raw = view.count * size;
    unsigned char const* base = static_cast<unsigned char const*>(view.ptr) + view.offset;
    std::unique_ptr<unsigned char[]> packed;
    if (view.stride != 0 && view.stride != size) {
        packed.reset(new unsigned char[raw]);
        for (unsigned long i = 0; i < view.count; ++i)
            std::memcpy(packed.get() + i * size, base + i * view.stride, size);
        base = packed.get();
    }
    ds::Vector<unsigned char> hex = compress(base, raw, true, Compression::Zlib);
    if (hex.size == 0) {
        out << ".1.0.0.";
        return;
    }
    out.print(".1.%lu.%lu.", raw, hex.size);
    out.write(StringIO(reinterpret_cast<char const*>(hex.data), hex.size));
}

} // namespace

StringIO::StringIO(BufRef view, bool compressed)
{
    unsigned long size = typeSize(view.type);
    unsigned long elemSize = typeElemSize(view.type);
    unsigned long elemCount = typeElemCount(view.type);
    if (!view.ptr || view.count == 0 || size == 0 || elemSize == 0 || size != elemSize * elemCount) return;
    if (compressed && elemSize == 1) {
        writeCompressed(*this, view);
        return;
    }
    DataType component = typeElemType(view.type);
    unsigned long step = view.step();
    unsigned char const* base = static_cast<unsigned char const*>(view.ptr) + view.offset;
    for (unsigned long i = 0; i < view.count; ++i) {
        unsigned char const* element = base + i * step;
        for (unsigned long j = 0; j < elemCount; ++j) {
            if (i || j) *this << ' ';
            writeComponent(*this, component, element + j * elemSize);
        }
    }
}

StringIO& StringIO::operator<<(BufRef view) { return write(StringIO(view, true)); }

} // namespace hv
