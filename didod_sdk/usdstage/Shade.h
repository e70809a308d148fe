#pragma once
// Shading schemas: connectable shaders, node graphs and materials, their inputs and outputs,
// material binding (direct and collection bindings) and collections.
#include "didod_sdk/usdstage/Geom.h"

namespace hvusd {

enum class UsdShadeAttributeType { Invalid, Input, Output };

class UsdShadeInput {
public:
    UsdShadeInput() = default;
    explicit UsdShadeInput(const UsdAttribute& attr) : attr_(attr) { }
    // Named in the "inputs:" namespace.
    static bool IsInput(const UsdAttribute& attr);
    explicit operator bool() const { return attr_.IsValid() && IsInput(attr_); }
    const UsdAttribute& GetAttr() const { return attr_; }
    UsdPrim GetPrim() const { return attr_.GetPrim(); }
    TfToken GetFullName() const { return attr_.GetName(); }
    TfToken GetBaseName() const;
    SdfValueTypeName GetTypeName() const { return attr_.GetTypeName(); }
    template <class T>
    bool Get(T* value, UsdTimeCode time = UsdTimeCode::Default()) const
    {
        return attr_.Get(value, time);
    }

private:
    UsdAttribute attr_;
};

class UsdShadeOutput {
public:
    UsdShadeOutput() = default;
    explicit UsdShadeOutput(const UsdAttribute& attr) : attr_(attr) { }
    static bool IsOutput(const UsdAttribute& attr);
    explicit operator bool() const { return attr_.IsValid() && IsOutput(attr_); }
    const UsdAttribute& GetAttr() const { return attr_; }
    TfToken GetFullName() const { return attr_.GetName(); }
    TfToken GetBaseName() const;

private:
    UsdAttribute attr_;
};

class UsdShadeConnectableAPI : public UsdSchemaBase {
public:
    static constexpr const char* schemaName = "ConnectableAPI";
    UsdShadeConnectableAPI() = default;
    explicit UsdShadeConnectableAPI(const UsdPrim& prim) : UsdSchemaBase(prim) { }
    explicit UsdShadeConnectableAPI(const UsdSchemaBase& s) : UsdSchemaBase(s.GetPrim()) { }
    // A valid shader, node graph, material or light prim.
    bool IsCompatible() const;
    explicit operator bool() const { return IsCompatible(); }
    UsdShadeInput GetInput(const TfToken& name) const;
    UsdShadeOutput GetOutput(const TfToken& name) const;
    std::vector<UsdShadeInput> GetInputs() const;
    std::vector<UsdShadeOutput> GetOutputs() const;
    static bool HasConnectedSource(const UsdShadeInput& input);
    static bool HasConnectedSource(const UsdAttribute& attr);
    // The first connection's prim, its property's base name and kind.
    static bool GetConnectedSource(const UsdShadeInput& input, UsdShadeConnectableAPI* source,
        TfToken* sourceName, UsdShadeAttributeType* sourceType);
    static bool GetConnectedSource(const UsdAttribute& attr, UsdShadeConnectableAPI* source,
        TfToken* sourceName, UsdShadeAttributeType* sourceType);
};

HVUSD_TYPED(UsdShadeNodeGraph, UsdTyped, "NodeGraph")
UsdShadeConnectableAPI ConnectableAPI() const { return UsdShadeConnectableAPI(prim_); }
UsdShadeOutput GetOutput(const TfToken& name) const { return ConnectableAPI().GetOutput(name); }
UsdShadeInput GetInput(const TfToken& name) const { return ConnectableAPI().GetInput(name); }
HVUSD_END

HVUSD_TYPED(UsdShadeMaterial, UsdShadeNodeGraph, "Material")
UsdShadeOutput GetSurfaceOutput() const { return GetOutput(TfToken("surface")); }
UsdShadeOutput GetDisplacementOutput() const { return GetOutput(TfToken("displacement")); }
UsdShadeOutput GetVolumeOutput() const { return GetOutput(TfToken("volume")); }
HVUSD_END

HVUSD_TYPED(UsdShadeShader, UsdTyped, "Shader")
HVUSD_ATTR(GetIdAttr, "info:id")
HVUSD_ATTR(GetImplementationSourceAttr, "info:implementationSource")
bool GetShaderId(TfToken* id) const { return GetIdAttr().Get(id); }
UsdShadeConnectableAPI ConnectableAPI() const { return UsdShadeConnectableAPI(prim_); }
UsdShadeInput GetInput(const TfToken& name) const { return ConnectableAPI().GetInput(name); }
UsdShadeOutput GetOutput(const TfToken& name) const { return ConnectableAPI().GetOutput(name); }
HVUSD_END

HVUSD_API(UsdCollectionAPI, "CollectionAPI")
// The collection of the given name on the prim.
UsdCollectionAPI(const UsdPrim& prim, const TfToken& name) : UsdSchemaBase(prim), name_(name) { }
const TfToken& GetName() const { return name_; }
UsdRelationship GetIncludesRel() const
{
    return prim_.GetRelationship(TfToken("collection:" + name_.GetString() + ":includes"));
}
UsdRelationship GetExcludesRel() const
{
    return prim_.GetRelationship(TfToken("collection:" + name_.GetString() + ":excludes"));
}
UsdAttribute GetExpansionRuleAttr() const
{
    return prim_.GetAttribute(TfToken("collection:" + name_.GetString() + ":expansionRule"));
}
UsdAttribute GetIncludeRootAttr() const
{
    return prim_.GetAttribute(TfToken("collection:" + name_.GetString() + ":includeRoot"));
}
// True when the path is a member: included (with its descendants unless the rule is
// "explicitOnly") and not excluded.
bool Includes(const SdfPath& path) const;

private:
TfToken name_;
HVUSD_END

HVUSD_API(UsdShadeMaterialBindingAPI, "MaterialBindingAPI")
UsdRelationship GetDirectBindingRel(const TfToken& purpose = TfToken()) const;
// The material bound for the purpose: collection bindings before the direct binding of each
// prim, the closest prim's binding unless an ancestor's is "strongerThanDescendants"; with no
// binding of a specific purpose, the all-purpose binding.
UsdShadeMaterial ComputeBoundMaterial(const TfToken& materialPurpose = TfToken(),
    UsdRelationship* bindingRel = nullptr, bool supportLegacyBindings = false) const;
// Child subsets of the "materialBind" family.
std::vector<UsdGeomSubset> GetMaterialBindSubsets() const;
// "nonOverlapping" unless authored.
TfToken GetMaterialBindSubsetsFamilyType() const;
HVUSD_END

} // namespace hvusd
