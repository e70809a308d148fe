// The hash of an input's value: a referenced node and the children of arrays and objects are
// hashed in full through their own hashes.
#include <array>
#include <charconv>

#include "hv_core/hash/Hash.h"
#include "hv_core/text/RealText.h"
#include "hv_core/text/StringVector.h"
#include "didod_sdk/attr/AttrValue.h"
#include "didod_sdk/node/Input.h"
#include "didod_sdk/node/Node.h"
#include "didod_sdk/node/NodeHash.h"

namespace hv::didod_sdk::impl {

namespace {

// The hash of the decimal text of n, as hv::String(n).hash(), without making the string.
template <class T>
unsigned long decimalHash(T n)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof(buf), n);
    return hv::hash(buf, static_cast<unsigned long>(r.ptr - buf));
}

// The hash of the decimal text of each type's number.
unsigned long typeHash(AttrType t)
{
    static const auto table = [] {
        std::array<unsigned long, kAttrTypeCount> h {};
        for (int32_t i = 0; i < kAttrTypeCount; ++i) h[i] = decimalHash(static_cast<long>(i));
        return h;
    }();
    const auto i = static_cast<int32_t>(t);
    return i >= 0 && i < kAttrTypeCount ? table[i] : decimalHash(static_cast<long>(i));
}

// The hash of joinComponents(c, n, " "), the components at String::format's 12 decimals.
unsigned long componentsHash(const double* c, unsigned n)
{
    char buf[16 * (hv::kRealTextCapacity + 1)];
    unsigned long len = 0;
    for (unsigned i = 0; i < n && i < 16; ++i) {
        if (i) buf[len++] = ' ';
        len += hv::formatRealText(c[i], 12, buf + len);
    }
    return hv::hash(buf, len);
}

} // namespace

unsigned long hashInputValue(const AttrValue& v, const HashExclusions& skip)
{
    const auto& p = v.p;
    unsigned long h = typeHash(v.type());
    switch (v.type()) {
    case AttrType::Bool: {
        static const unsigned long yes = hv::String("true").hash(), no = hv::String("false").hash();
        return hashCombine(h, p.boolValue ? yes : no);
    }
    case AttrType::Int:
        return hashCombine(h, decimalHash(p.intValue));
    case AttrType::UInt:
        return hashCombine(h, decimalHash(p.uintValue));
    case AttrType::Real:
        return hashCombine(h, componentsHash(&p.realValue, 1));
    case AttrType::String:
        return hashCombine(h, hv::String::hash(p.text));
    case AttrType::Node:
        if (!p.node) return h;
        if (skip.empty()) return hashCombine(h, p.node->id().hash());
        return hashCombine(h, static_cast<const Node*>(p.node)->hashExcluding(skip));
    case AttrType::Buffer:
        h = hashCombine(h, decimalHash(p.block.count));
        h = hashCombine(h, decimalHash(p.block.byteSize));
        h = hashCombine(h, decimalHash(static_cast<unsigned long>(p.block.elemType)));
        h = hashCombine(h, decimalHash(p.block.bufExtra));
        return hashCombine(h, hv::hash(static_cast<const char*>(p.block.data), p.block.byteSize));
    case AttrType::Array:
    case AttrType::Object:
        for (unsigned long i = 0; i < p.block.count; ++i) {
            prefetchAhead(v.children(), i, p.block.count);
            if (unsigned long c = static_cast<const Input*>(v.children()[i])->hashExcluding(skip))
                h = hashCombine(h, c);
        }
        return h;
    default:
        if (unsigned n = componentCount(v.type())) return hashCombine(h, componentsHash(p.components, n));
        return h;
    }
}

} // namespace hv::didod_sdk::impl
