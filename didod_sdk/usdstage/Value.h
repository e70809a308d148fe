#pragma once
// Values of the stage layer: tokens, paths, asset paths, arrays, the type-erased value, list
// operations, references and payloads, and the attribute type names.
#include "didod_sdk/usdstage/Gf.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace hvusd {

class TfToken {
public:
    TfToken() = default;
    explicit TfToken(std::string s) : s_(std::move(s)) { }
    explicit TfToken(const char* s) : s_(s) { }
    const std::string& GetString() const { return s_; }
    const char* GetText() const { return s_.c_str(); }
    bool IsEmpty() const { return s_.empty(); }
    size_t size() const { return s_.size(); }
    bool operator==(const TfToken& o) const { return s_ == o.s_; }
    bool operator==(const std::string& o) const { return s_ == o; }
    bool operator==(const char* o) const { return s_ == o; }
    bool operator<(const TfToken& o) const { return s_ < o.s_; }

private:
    std::string s_;
};
using TfTokenVector = std::vector<TfToken>;

// Absolute or relative scene paths, with variant selections ("/A{set=sel}B") and properties
// ("/A.prop").
class SdfPath {
public:
    SdfPath() = default;
    explicit SdfPath(std::string s) : s_(std::move(s)) { }
    static const SdfPath& AbsoluteRootPath();
    static const SdfPath& EmptyPath();
    const std::string& GetString() const { return s_; }
    const char* GetText() const { return s_.c_str(); }
    bool IsEmpty() const { return s_.empty(); }
    bool IsAbsolutePath() const { return !s_.empty() && s_[0] == '/'; }
    bool IsAbsoluteRootPath() const { return s_ == "/"; }
    bool IsPropertyPath() const;
    bool IsPrimPath() const;
    bool ContainsPrimVariantSelection() const { return s_.find('{') != std::string::npos; }
    // The last element: a prim or property name.
    std::string GetName() const;
    TfToken GetNameToken() const { return TfToken(GetName()); }
    SdfPath GetParentPath() const;
    SdfPath GetPrimPath() const;
    SdfPath AppendChild(const std::string& name) const;
    SdfPath AppendChild(const TfToken& name) const { return AppendChild(name.GetString()); }
    SdfPath AppendProperty(const std::string& name) const;
    SdfPath AppendProperty(const TfToken& name) const { return AppendProperty(name.GetString()); }
    SdfPath AppendVariantSelection(const std::string& set, const std::string& sel) const;
    bool HasPrefix(const SdfPath& prefix) const;
    SdfPath ReplacePrefix(const SdfPath& oldPrefix, const SdfPath& newPrefix) const;
    // The path with every variant selection removed.
    SdfPath StripAllVariantSelections() const;
    // Made absolute against an anchor prim path.
    SdfPath MakeAbsolutePath(const SdfPath& anchor) const;
    bool operator==(const SdfPath& o) const { return s_ == o.s_; }
    bool operator!=(const SdfPath& o) const { return s_ != o.s_; }
    bool operator<(const SdfPath& o) const { return s_ < o.s_; }

private:
    std::string s_;
};
using SdfPathVector = std::vector<SdfPath>;

// An asset path as authored, and the file it resolved to (empty when none was found).
class SdfAssetPath {
public:
    SdfAssetPath() = default;
    explicit SdfAssetPath(std::string path) : path_(std::move(path)) { }
    SdfAssetPath(std::string path, std::string resolved)
        : path_(std::move(path)), resolved_(std::move(resolved))
    { }
    const std::string& GetAssetPath() const { return path_; }
    const std::string& GetResolvedPath() const { return resolved_; }
    // The file the path names, whether one is there or not (empty when the path was refused).
    const std::string& GetAnchoredPath() const { return anchored_; }
    void SetAnchoredPath(std::string anchored) { anchored_ = std::move(anchored); }
    bool operator==(const SdfAssetPath& o) const { return path_ == o.path_ && resolved_ == o.resolved_; }

private:
    std::string path_;
    std::string resolved_;
    std::string anchored_;
};

struct SdfTimeCode {
    double value = 0;
    SdfTimeCode() = default;
    SdfTimeCode(double v) : value(v) { }
    double GetValue() const { return value; }
    bool operator==(const SdfTimeCode& o) const { return value == o.value; }
};

struct SdfValueBlock {
    bool operator==(const SdfValueBlock&) const { return true; }
};

enum SdfSpecifier { SdfSpecifierDef, SdfSpecifierOver, SdfSpecifierClass };
enum SdfVariability { SdfVariabilityVarying, SdfVariabilityUniform };
enum SdfPermission { SdfPermissionPublic, SdfPermissionPrivate };

// A bool cell of the array store (std::vector<bool> packs bits and has no element pointers).
struct VtBoolCell {
    bool v = false;
    VtBoolCell() = default;
    VtBoolCell(bool b) : v(b) { }
    bool operator==(const VtBoolCell& o) const { return v == o.v; }
};

// Shared, copy-on-write array.
template <class T>
class VtArray {
    using Cell = std::conditional_t<std::is_same_v<T, bool>, VtBoolCell, T>;
    using Store = std::vector<Cell>;

public:
    using value_type = T;
    VtArray() = default;
    explicit VtArray(size_t n) : d_(std::make_shared<Store>(n)) { }
    VtArray(size_t n, const T& v) : d_(std::make_shared<Store>(n, Cell(v))) { }
    VtArray(std::initializer_list<T> l) : d_(std::make_shared<Store>(l.begin(), l.end())) { }
    explicit VtArray(std::vector<T>&& v) : d_(std::make_shared<Store>(v.begin(), v.end())) { }
    explicit VtArray(std::vector<T>&& v) requires(!std::is_same_v<T, bool>)
        : d_(std::make_shared<Store>(std::move(v)))
    { }
    size_t size() const { return d_ ? d_->size() : 0; }
    bool empty() const { return size() == 0; }
    const T* cdata() const { return d_ ? reinterpret_cast<const T*>(d_->data()) : nullptr; }
    const T* data() const { return cdata(); }
    const T& operator[](size_t i) const { return cdata()[i]; }
    const T* begin() const { return cdata(); }
    const T* end() const { return cdata() + size(); }
    const T* cbegin() const { return begin(); }
    const T* cend() const { return end(); }
    T& operator[](size_t i) { return reinterpret_cast<T*>(mut().data())[i]; }
    void push_back(const T& v) { mut().push_back(Cell(v)); }
    void reserve(size_t n) { mut().reserve(n); }
    void resize(size_t n) { mut().resize(n); }
    void clear() { d_.reset(); }
    Store& mut()
    {
        if (!d_)
            d_ = std::make_shared<Store>();
        else if (d_.use_count() > 1)
            d_ = std::make_shared<Store>(*d_);
        return *d_;
    }
    bool operator==(const VtArray& o) const
    {
        if (size() != o.size()) return false;
        for (size_t i = 0; i < size(); ++i)
            if (!((*this)[i] == o[i])) return false;
        return true;
    }

private:
    std::shared_ptr<Store> d_;
};

class VtValue;
using VtDictionary = std::map<std::string, VtValue>;
using VtValueVector = std::vector<VtValue>;

struct SdfLayerOffset {
    double offset = 0;
    double scale = 1;
    double GetOffset() const { return offset; }
    double GetScale() const { return scale; }
    bool operator==(const SdfLayerOffset& o) const { return offset == o.offset && scale == o.scale; }
};
using SdfLayerOffsetVector = std::vector<SdfLayerOffset>;

struct SdfReference {
    std::string assetPath;
    SdfPath primPath;
    SdfLayerOffset layerOffset;
    std::shared_ptr<VtDictionary> customData;
    const std::string& GetAssetPath() const { return assetPath; }
    const SdfPath& GetPrimPath() const { return primPath; }
    bool operator==(const SdfReference& o) const;
};

struct SdfPayload {
    std::string assetPath;
    SdfPath primPath;
    SdfLayerOffset layerOffset;
    const std::string& GetAssetPath() const { return assetPath; }
    const SdfPath& GetPrimPath() const { return primPath; }
    bool operator==(const SdfPayload& o) const
    {
        return assetPath == o.assetPath && primPath == o.primPath && layerOffset == o.layerOffset;
    }
};

// The edits of one list-valued field: either an explicit list, or deletions, additions and
// a reordering applied to the weaker result.
template <class T>
struct SdfListOp {
    bool isExplicit = false;
    std::vector<T> explicitItems, addedItems, prependedItems, appendedItems, deletedItems, orderedItems;
    bool IsExplicit() const { return isExplicit; }
    bool HasKeys() const
    {
        return isExplicit || !addedItems.empty() || !prependedItems.empty() || !appendedItems.empty()
            || !deletedItems.empty() || !orderedItems.empty();
    }
    // Applies this (stronger) edit to a weaker list.
    void ApplyOperations(std::vector<T>* v) const;
    bool operator==(const SdfListOp& o) const
    {
        return isExplicit == o.isExplicit && explicitItems == o.explicitItems && addedItems == o.addedItems
            && prependedItems == o.prependedItems && appendedItems == o.appendedItems
            && deletedItems == o.deletedItems && orderedItems == o.orderedItems;
    }
};
using SdfTokenListOp = SdfListOp<TfToken>;
using SdfStringListOp = SdfListOp<std::string>;
using SdfPathListOp = SdfListOp<SdfPath>;
using SdfReferenceListOp = SdfListOp<SdfReference>;
using SdfPayloadListOp = SdfListOp<SdfPayload>;
using SdfIntListOp = SdfListOp<int>;
using SdfUIntListOp = SdfListOp<uint32_t>;
using SdfInt64ListOp = SdfListOp<int64_t>;
using SdfUInt64ListOp = SdfListOp<uint64_t>;

using SdfVariantSelectionMap = std::map<std::string, std::string>;
using SdfTimeSampleMap = std::map<double, VtValue>;

// Every kind of value a layer field can hold. Element kinds come first, each with its array.
// clang-format off
#define HVUSD_ELEMENT_TYPES(X) \
    X(Bool, bool)            \
    X(UChar, uint8_t)        \
    X(Int, int)              \
    X(UInt, uint32_t)        \
    X(Int64, int64_t)        \
    X(UInt64, uint64_t)      \
    X(Half, GfHalf)          \
    X(Float, float)          \
    X(Double, double)        \
    X(TimeCode, SdfTimeCode) \
    X(String, std::string)   \
    X(Token, TfToken)        \
    X(Asset, SdfAssetPath)   \
    X(Matrix2d, GfMatrix2d)  \
    X(Matrix3d, GfMatrix3d)  \
    X(Matrix4d, GfMatrix4d)  \
    X(Quatd, GfQuatd)        \
    X(Quatf, GfQuatf)        \
    X(Quath, GfQuath)        \
    X(Vec2d, GfVec2d)        \
    X(Vec3d, GfVec3d)        \
    X(Vec4d, GfVec4d)        \
    X(Vec2f, GfVec2f)        \
    X(Vec3f, GfVec3f)        \
    X(Vec4f, GfVec4f)        \
    X(Vec2h, GfVec2h)        \
    X(Vec3h, GfVec3h)        \
    X(Vec4h, GfVec4h)        \
    X(Vec2i, GfVec2i)        \
    X(Vec3i, GfVec3i)        \
    X(Vec4i, GfVec4i)
// clang-format on

// clang-format off
#define HVUSD_OTHER_TYPES(X) \
    X(Dictionary, VtDictionary)                    \
    X(Path, SdfPath)                               \
    X(PathVector, SdfPathVector)                   \
    X(TokenVector, TfTokenVector)                  \
    X(StringVector, std::vector<std::string>)      \
    X(DoubleVector, std::vector<double>)           \
    X(LayerOffsetVector, SdfLayerOffsetVector)     \
    X(TokenListOp, SdfTokenListOp)                 \
    X(StringListOp, SdfStringListOp)               \
    X(PathListOp, SdfPathListOp)                   \
    X(ReferenceListOp, SdfReferenceListOp)         \
    X(PayloadListOp, SdfPayloadListOp)             \
    X(IntListOp, SdfIntListOp)                     \
    X(UIntListOp, SdfUIntListOp)                   \
    X(Int64ListOp, SdfInt64ListOp)                 \
    X(UInt64ListOp, SdfUInt64ListOp)               \
    X(Payload, SdfPayload)                         \
    X(VariantSelectionMap, SdfVariantSelectionMap) \
    X(TimeSamples, SdfTimeSampleMap)               \
    X(ValueBlock, SdfValueBlock)                   \
    X(Specifier, SdfSpecifier)                     \
    X(Variability, SdfVariability)                 \
    X(Permission, SdfPermission)                   \
    X(ValueVector, VtValueVector)                  \
    X(Reference, SdfReference)
// clang-format on

enum class VtKind : uint8_t {
    Empty,
#define HVUSD_K(n, t) n, n##Array,
    HVUSD_ELEMENT_TYPES(HVUSD_K)
#undef HVUSD_K
#define HVUSD_K(n, t) n,
        HVUSD_OTHER_TYPES(HVUSD_K)
#undef HVUSD_K
            Count
};

template <class T>
struct VtKindOf;
#define HVUSD_K(n, t)                                                                                        \
    template <>                                                                                              \
    struct VtKindOf<t> {                                                                                     \
        static constexpr VtKind value = VtKind::n;                                                           \
    };                                                                                                       \
    template <>                                                                                              \
    struct VtKindOf<VtArray<t>> {                                                                            \
        static constexpr VtKind value = VtKind::n##Array;                                                    \
    };
HVUSD_ELEMENT_TYPES(HVUSD_K)
#undef HVUSD_K
#define HVUSD_K(n, t)                                                                                        \
    template <>                                                                                              \
    struct VtKindOf<t> {                                                                                     \
        static constexpr VtKind value = VtKind::n;                                                           \
    };
HVUSD_OTHER_TYPES(HVUSD_K)
#undef HVUSD_K

// Type-erased, shared, immutable value.
class VtValue {
    struct Holder {
        virtual ~Holder() = default;
        virtual VtKind kind() const = 0;
        virtual bool equal(const Holder& o) const = 0;
    };
    template <class T>
    struct HolderT final : Holder {
        T value;
        explicit HolderT(T v) : value(std::move(v)) { }
        VtKind kind() const override { return VtKindOf<T>::value; }
        bool equal(const Holder& o) const override
        {
            return o.kind() == kind() && static_cast<const HolderT&>(o).value == value;
        }
    };

public:
    VtValue() = default;
    template <class T, class D = std::decay_t<T>>
    requires(!std::is_same_v<D, VtValue> && !std::is_same_v<D, const char*>) VtValue(T&& v)
        : h_(std::make_shared<HolderT<D>>(std::forward<T>(v)))
    { }
    VtValue(const char* s) : VtValue(std::string(s)) { }

    bool IsEmpty() const { return !h_; }
    VtKind GetKind() const { return h_ ? h_->kind() : VtKind::Empty; }
    bool IsArrayValued() const;
    // The held array's length (0 for scalars and empty values).
    size_t GetArraySize() const;
    template <class T>
    bool IsHolding() const
    {
        return h_ && h_->kind() == VtKindOf<T>::value;
    }
    template <class T>
    const T& UncheckedGet() const
    {
        return static_cast<const HolderT<T>&>(*h_).value;
    }
    template <class T>
    T Get() const
    {
        return IsHolding<T>() ? UncheckedGet<T>() : T();
    }
    template <class T>
    T GetWithDefault(const T& def) const
    {
        return IsHolding<T>() ? UncheckedGet<T>() : def;
    }
    // A numeric scalar converted to another numeric scalar type; empty when not numeric.
    template <class T>
    static VtValue Cast(const VtValue& v);
    // The held value as a double when it is a numeric scalar.
    bool GetNumber(double* out) const;
    bool operator==(const VtValue& o) const { return h_ == o.h_ || (h_ && o.h_ && h_->equal(*o.h_)); }
    bool operator!=(const VtValue& o) const { return !(*this == o); }

private:
    std::shared_ptr<const Holder> h_;
};

template <class T>
VtValue VtValue::Cast(const VtValue& v)
{
    static_assert(std::is_arithmetic_v<T>);
    double d = 0;
    if (v.IsHolding<int64_t>()) return VtValue(T(v.UncheckedGet<int64_t>()));
    if (v.IsHolding<uint64_t>()) return VtValue(T(v.UncheckedGet<uint64_t>()));
    if (!v.GetNumber(&d)) return VtValue();
    return VtValue(T(d));
}

inline bool SdfReference::operator==(const SdfReference& o) const
{
    if (assetPath != o.assetPath || !(primPath == o.primPath) || !(layerOffset == o.layerOffset))
        return false;
    if (!customData || !o.customData)
        return (!customData || customData->empty()) == (!o.customData || o.customData->empty());
    return *customData == *o.customData;
}

// The type of an attribute: its text name (with role), the kind of the values it holds.
class SdfValueTypeName {
public:
    struct Entry;
    SdfValueTypeName() = default;
    explicit SdfValueTypeName(const Entry* e) : e_(e) { }
    // The type of a text name ("point3f[]"); an invalid type for unknown names.
    static SdfValueTypeName Find(const std::string& name);
    bool IsValid() const { return e_ != nullptr; }
    explicit operator bool() const { return IsValid(); }
    TfToken GetAsToken() const;
    // The value type's own name ("Vec3f[]").
    std::string GetCPPTypeName() const;
    TfToken GetRole() const;
    bool IsArray() const;
    SdfValueTypeName GetScalarType() const;
    SdfValueTypeName GetArrayType() const;
    VtKind GetKind() const;
    bool operator==(const SdfValueTypeName& o) const { return e_ == o.e_; }
    // Text comparison: equal to its own name or to its value type's name.
    bool operator==(const std::string& text) const;
    bool operator==(const char* text) const { return *this == std::string(text); }
    bool operator!=(const std::string& text) const { return !(*this == text); }

private:
    const Entry* e_ = nullptr;
};

// The TfDictionaryLessThan order: case ignored first, digit runs compared by value.
bool dictionaryLess(const std::string& a, const std::string& b);

} // namespace hvusd
