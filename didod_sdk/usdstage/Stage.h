#pragma once
// The composed stage: prims, attributes and relationships over one root layer stack and the
// layers its arcs bring in.
#include "didod_sdk/usdstage/Layer.h"

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace hvusd {

class UsdStage;
using UsdStageRefPtr = std::shared_ptr<UsdStage>;
using UsdStagePtr = std::shared_ptr<UsdStage>;
struct SchemaInfo;

namespace detail {
struct StageData;
// One contributing site of a prim: a layer, the prim's path in it, and the namespace mapping
// of the arc that brought it (paths under srcRoot map to dstRoot on the stage).
struct Site {
    const SdfLayer* layer = nullptr;
    SdfPath path;
    SdfPath srcRoot;
    SdfPath dstRoot;
    bool local = false; // in the root layer stack at the prim's own path
};
struct PrimData;
} // namespace detail

class UsdTimeCode {
public:
    constexpr UsdTimeCode() : t_(std::numeric_limits<double>::quiet_NaN()) { }
    constexpr UsdTimeCode(double t) : t_(t) { }
    static constexpr UsdTimeCode Default() { return UsdTimeCode(); }
    static constexpr UsdTimeCode EarliestTime() { return UsdTimeCode(std::numeric_limits<double>::lowest()); }
    bool IsDefault() const { return t_ != t_; }
    bool IsEarliestTime() const { return t_ == std::numeric_limits<double>::lowest(); }
    double GetValue() const { return t_; }

private:
    double t_;
};

class UsdPrim;
class UsdAttribute;
class UsdRelationship;

class UsdObject {
public:
    UsdObject() = default;
    bool IsValid() const;
    explicit operator bool() const { return IsValid(); }
    SdfPath GetPath() const;
    TfToken GetName() const;
    UsdPrim GetPrim() const;
    UsdStagePtr GetStage() const;
    // The strongest opinion of a metadata field (composed dictionaries for customData).
    VtValue GetMetadata(const std::string& key) const;
    VtValue GetCustomDataByKey(const TfToken& key) const;
    bool operator==(const UsdObject& o) const
    {
        return prim_ == o.prim_ && prop_ == o.prop_ && kind_ == o.kind_;
    }

protected:
    enum class Kind : uint8_t { Prim, Attribute, Relationship };
    UsdObject(std::shared_ptr<detail::PrimData> p, Kind k, TfToken prop)
        : prim_(std::move(p)), prop_(std::move(prop)), kind_(k)
    { }
    // Opinions of the property's specs, strongest first.
    template <class F>
    void forEachPropertySpec(F&& f) const;
    bool primAlive() const;

    std::shared_ptr<detail::PrimData> prim_;
    TfToken prop_;
    Kind kind_ = Kind::Prim;
    friend class UsdPrim;
};

class UsdProperty : public UsdObject {
public:
    UsdProperty() = default;
    UsdProperty(const UsdObject& o) : UsdObject(o) { }
    bool IsAuthored() const;
    bool IsCustom() const;
    TfToken GetBaseName() const;
    TfToken GetNamespace() const;

protected:
    using UsdObject::UsdObject;
};

class UsdAttribute : public UsdProperty {
public:
    UsdAttribute() = default;
    bool IsValid() const;
    explicit operator bool() const { return IsValid(); }
    SdfValueTypeName GetTypeName() const;
    SdfVariability GetVariability() const;
    bool HasValue() const;
    bool HasAuthoredValue() const;
    bool ValueMightBeTimeVarying() const;
    std::vector<double> GetTimeSamples() const;
    // The value at the time: the strongest opinion (samples at or before the time, the first for
    // earlier times; the default value at the default time), else the schema's fallback. False
    // for a blocked value or a value of another type.
    template <class T>
    bool Get(T* value, UsdTimeCode time = UsdTimeCode::Default()) const
    {
        VtValue v = resolve(time);
        if (!v.IsHolding<T>()) return false;
        *value = v.UncheckedGet<T>();
        return true;
    }
    bool Get(VtValue* value, UsdTimeCode time = UsdTimeCode::Default()) const;
    bool HasAuthoredConnections() const;
    bool GetConnections(SdfPathVector* sources) const;

private:
    friend class UsdPrim;
    using UsdProperty::UsdProperty;
    VtValue resolve(UsdTimeCode time) const;
};
using UsdAttributeVector = std::vector<UsdAttribute>;

class UsdRelationship : public UsdProperty {
public:
    UsdRelationship() = default;
    bool IsValid() const;
    explicit operator bool() const { return IsValid(); }
    bool GetTargets(SdfPathVector* targets) const;
    // Targets, with targets that are themselves relationships replaced by their targets.
    bool GetForwardedTargets(SdfPathVector* targets) const;
    bool HasAuthoredTargets() const;

private:
    friend class UsdPrim;
    using UsdProperty::UsdProperty;
};
using UsdRelationshipVector = std::vector<UsdRelationship>;

// Prim flags for child filters.
struct Usd_PrimFlagsPredicate {
    uint32_t mustSet = 0;
    uint32_t mustClear = 0;
    bool operator()(const UsdPrim& p) const;
    Usd_PrimFlagsPredicate operator&&(const Usd_PrimFlagsPredicate& o) const
    {
        return {mustSet | o.mustSet, mustClear | o.mustClear};
    }
    Usd_PrimFlagsPredicate operator!() const { return {mustClear, mustSet}; }
};
inline constexpr uint32_t UsdFlagActive = 1, UsdFlagLoaded = 2, UsdFlagDefined = 4, UsdFlagAbstract = 8,
                          UsdFlagInstance = 16;
inline constexpr Usd_PrimFlagsPredicate UsdPrimIsActive {UsdFlagActive, 0};
inline constexpr Usd_PrimFlagsPredicate UsdPrimIsLoaded {UsdFlagLoaded, 0};
inline constexpr Usd_PrimFlagsPredicate UsdPrimIsDefined {UsdFlagDefined, 0};
inline constexpr Usd_PrimFlagsPredicate UsdPrimIsAbstract {UsdFlagAbstract, 0};
inline constexpr Usd_PrimFlagsPredicate UsdPrimIsInstance {UsdFlagInstance, 0};
inline constexpr Usd_PrimFlagsPredicate UsdPrimDefaultPredicate {
    UsdFlagActive | UsdFlagLoaded | UsdFlagDefined, UsdFlagAbstract};
inline constexpr Usd_PrimFlagsPredicate UsdPrimAllPrimsPredicate {0, 0};

class UsdPrim : public UsdObject {
public:
    UsdPrim() = default;
    bool IsValid() const;
    explicit operator bool() const { return IsValid(); }
    bool IsPseudoRoot() const;
    TfToken GetTypeName() const;
    SdfSpecifier GetSpecifier() const;
    bool IsDefined() const;
    bool IsAbstract() const;
    bool IsActive() const;
    bool IsLoaded() const;
    bool HasPayload() const;
    bool IsInstance() const;
    bool IsPrototype() const;
    bool IsInPrototype() const;
    // The prototype of an instance; an invalid prim otherwise.
    UsdPrim GetPrototype() const;
    UsdPrim GetParent() const;
    UsdPrim GetChild(const TfToken& name) const;
    // Children that pass the default predicate (active, loaded, defined, not abstract).
    std::vector<UsdPrim> GetChildren() const;
    std::vector<UsdPrim> GetAllChildren() const;
    std::vector<UsdPrim> GetFilteredChildren(const Usd_PrimFlagsPredicate& pred) const;
    // Property names in dictionary order, built-in schema properties included.
    TfTokenVector GetPropertyNames() const;
    TfTokenVector GetAuthoredPropertyNames() const;
    UsdAttributeVector GetAttributes() const;
    UsdAttributeVector GetAuthoredAttributes() const;
    UsdRelationshipVector GetRelationships() const;
    UsdAttribute GetAttribute(const TfToken& name) const;
    UsdRelationship GetRelationship(const TfToken& name) const;
    UsdProperty GetProperty(const TfToken& name) const;
    bool HasAttribute(const TfToken& name) const;
    bool HasRelationship(const TfToken& name) const;
    // Applied API schemas, built-in ones of the type first.
    TfTokenVector GetAppliedSchemas() const;
    template <class T>
    bool IsA() const
    {
        return isA(T::schemaName);
    }
    template <class T>
    bool HasAPI() const
    {
        return hasApi(T::schemaName, nullptr);
    }
    template <class T>
    bool HasAPI(const TfToken& instance) const
    {
        return hasApi(T::schemaName, &instance);
    }
    bool isA(const char* schema) const;
    bool hasApi(const char* schema, const TfToken* instance) const;
    const SchemaInfo* schemaInfo() const;
    std::vector<detail::Site> sites() const;

    // Internal: a handle of composed prim data; 1 for an attribute, 2 for a relationship.
    explicit UsdPrim(std::shared_ptr<detail::PrimData> p) : UsdObject(std::move(p), Kind::Prim, TfToken()) { }
    int propertyKind(const TfToken& name) const;
};
using UsdPrimSiblingRange = std::vector<UsdPrim>;

class UsdStage : public std::enable_shared_from_this<UsdStage> {
public:
    enum InitialLoadSet { LoadAll, LoadNone };
    // Opens a text layer or package; null with one error diagnostic when the root layer cannot
    // be read.
    static UsdStageRefPtr Open(const std::string& path, InitialLoadSet load = LoadAll);
    // Opens the layer of an extracted package: its layers and assets are read only from
    // within the package's folder.
    static UsdStageRefPtr Open(
        const std::string& path, InitialLoadSet load, const std::string& packageFolder);
    ~UsdStage();
    UsdPrim GetPseudoRoot() const;
    UsdPrim GetPrimAtPath(const SdfPath& path) const;
    UsdPrim GetDefaultPrim() const;
    std::vector<UsdPrim> GetPrototypes() const;
    // Unloads the payloads at and below the path.
    void Unload(const SdfPath& path = SdfPath::AbsoluteRootPath());
    void Load(const SdfPath& path = SdfPath::AbsoluteRootPath());
    // The composed stage as one layer. This build answers the root layer itself.
    SdfLayerRefPtr Flatten(bool addSourceFileComment = true) const;
    SdfLayerRefPtr GetRootLayer() const;
    // Root-layer metadata.
    VtValue GetMetadata(const std::string& key) const;
    bool HasAuthoredMetadata(const std::string& key) const;
    // Every layer read for the stage, the root first.
    std::vector<SdfLayerRefPtr> GetUsedLayers() const;
    // Resolves an asset path written in a layer: "" when no file exists.
    std::string ResolveAssetPath(const SdfLayer* anchor, const std::string& assetPath) const;

    detail::StageData& data() const { return *data_; }

private:
    UsdStage();
    std::unique_ptr<detail::StageData> data_;
};

} // namespace hvusd
