#include "didod_sdk/usdstage/Shade.h"

namespace hvusd {

namespace {
TfToken afterPrefix(const TfToken& name, const char* prefix)
{
    const std::string& n = name.GetString();
    size_t k = std::strlen(prefix);
    return n.compare(0, k, prefix) == 0 ? TfToken(n.substr(k)) : name;
}
} // namespace

bool UsdShadeInput::IsInput(const UsdAttribute& attr)
{
    return attr.GetName().GetString().rfind("inputs:", 0) == 0;
}
TfToken UsdShadeInput::GetBaseName() const { return afterPrefix(attr_.GetName(), "inputs:"); }
bool UsdShadeOutput::IsOutput(const UsdAttribute& attr)
{
    return attr.GetName().GetString().rfind("outputs:", 0) == 0;
}
TfToken UsdShadeOutput::GetBaseName() const { return afterPrefix(attr_.GetName(), "outputs:"); }

bool UsdShadeConnectableAPI::IsCompatible() const
{
    return prim_.IsValid()
        && (prim_.isA("Shader") || prim_.isA("NodeGraph") || prim_.hasApi("LightAPI", nullptr));
}

UsdShadeInput UsdShadeConnectableAPI::GetInput(const TfToken& name) const
{
    return UsdShadeInput(prim_.GetAttribute(TfToken("inputs:" + name.GetString())));
}

UsdShadeOutput UsdShadeConnectableAPI::GetOutput(const TfToken& name) const
{
    return UsdShadeOutput(prim_.GetAttribute(TfToken("outputs:" + name.GetString())));
}

std::vector<UsdShadeInput> UsdShadeConnectableAPI::GetInputs() const
{
    std::vector<UsdShadeInput> out;
    for (const UsdAttribute& a : prim_.GetAttributes())
        if (UsdShadeInput::IsInput(a)) out.emplace_back(a);
    return out;
}

std::vector<UsdShadeOutput> UsdShadeConnectableAPI::GetOutputs() const
{
    std::vector<UsdShadeOutput> out;
    for (const UsdAttribute& a : prim_.GetAttributes())
        if (UsdShadeOutput::IsOutput(a)) out.emplace_back(a);
    return out;
}

bool UsdShadeConnectableAPI::HasConnectedSource(const UsdAttribute& attr)
{
    UsdShadeConnectableAPI s;
    TfToken n;
    UsdShadeAttributeType t;
    return GetConnectedSource(attr, &s, &n, &t);
}

bool UsdShadeConnectableAPI::HasConnectedSource(const UsdShadeInput& input)
{
    return HasConnectedSource(input.GetAttr());
}

bool UsdShadeConnectableAPI::GetConnectedSource(const UsdShadeInput& input, UsdShadeConnectableAPI* source,
    TfToken* sourceName, UsdShadeAttributeType* sourceType)
{
    return GetConnectedSource(input.GetAttr(), source, sourceName, sourceType);
}

bool UsdShadeConnectableAPI::GetConnectedSource(const UsdAttribute& attr, UsdShadeConnectableAPI* source,
    TfToken* sourceName, UsdShadeAttributeType* sourceType)
{
    *sourceType = UsdShadeAttributeType::Invalid;
    SdfPathVector paths;
    if (!attr.GetConnections(&paths) || paths.empty()) return false;
    UsdStagePtr stage = attr.GetStage();
    if (!stage) return false;
    const SdfPath& p = paths.front();
    UsdPrim prim = stage->GetPrimAtPath(p.GetPrimPath());
    if (!prim.IsValid() || !p.IsPropertyPath()) return false;
    std::string name = p.GetName();
    if (name.rfind("outputs:", 0) == 0) {
        *sourceType = UsdShadeAttributeType::Output;
        *sourceName = TfToken(name.substr(8));
    } else if (name.rfind("inputs:", 0) == 0) {
        *sourceType = UsdShadeAttributeType::Input;
        *sourceName = TfToken(name.substr(7));
    } else {
        return false;
    }
    *source = UsdShadeConnectableAPI(prim);
    return true;
}

bool UsdCollectionAPI::Includes(const SdfPath& path) const
{
    if (!prim_.IsValid() || name_.IsEmpty()) return false;
    TfToken rule("expandPrims");
    GetExpansionRuleAttr().Get(&rule);
    bool includeRoot = false;
    GetIncludeRootAttr().Get(&includeRoot);
    SdfPathVector inc, exc;
    GetIncludesRel().GetTargets(&inc);
    GetExcludesRel().GetTargets(&exc);
    auto covers = [&](const SdfPathVector& v) {
        for (const SdfPath& p : v)
            if (rule == "explicitOnly" ? p == path : path.HasPrefix(p)) return true;
        return false;
    };
    if (covers(exc)) return false;
    if (includeRoot && rule != "explicitOnly") return true;
    return covers(inc);
}

UsdRelationship UsdShadeMaterialBindingAPI::GetDirectBindingRel(const TfToken& purpose) const
{
    return prim_.GetRelationship(TfToken(
        purpose.IsEmpty() ? std::string("material:binding") : "material:binding:" + purpose.GetString()));
}

namespace {
bool strongerThanDescendants(const UsdRelationship& r)
{
    VtValue v = r.GetMetadata("bindMaterialAs");
    return v.IsHolding<TfToken>() && v.UncheckedGet<TfToken>() == "strongerThanDescendants";
}

// The binding on one prim for one purpose: its collection bindings first, then the direct one.
bool bindingOn(
    const UsdPrim& at, const SdfPath& target, const TfToken& purpose, UsdRelationship* rel, UsdPrim* material)
{
    UsdStagePtr stage = at.GetStage();
    if (!stage) return false;
    static const std::string coll = "material:binding:collection:";
    for (const UsdRelationship& r : at.GetRelationships()) {
        const std::string n = r.GetName().GetString();
        if (n.rfind(coll, 0) != 0) continue;
        std::string rest = n.substr(coll.size());
        size_t colon = rest.find(':');
        std::string relPurpose = colon == std::string::npos ? std::string() : rest.substr(0, colon);
        if (relPurpose != purpose.GetString()) continue;
        SdfPathVector t;
        if (!r.GetTargets(&t) || t.size() != 2) continue;
        SdfPath colPath = t[0], matPath = t[1];
        std::string cname = colPath.GetName();
        if (!colPath.IsPropertyPath() || cname.rfind("collection:", 0) != 0) continue;
        UsdCollectionAPI c(stage->GetPrimAtPath(colPath.GetPrimPath()), TfToken(cname.substr(11)));
        if (!c.Includes(target)) continue;
        UsdPrim m = stage->GetPrimAtPath(matPath);
        if (m.IsA<UsdShadeMaterial>()) {
            *rel = r;
            *material = m;
            return true;
        }
    }
    UsdRelationship d = UsdShadeMaterialBindingAPI(at).GetDirectBindingRel(purpose);
    SdfPathVector t;
    if (d.IsValid() && d.GetTargets(&t) && !t.empty()) {
        UsdPrim m = stage->GetPrimAtPath(t.front());
        if (m.IsA<UsdShadeMaterial>()) {
            *rel = d;
            *material = m;
            return true;
        }
    }
    return false;
}
} // namespace

UsdShadeMaterial UsdShadeMaterialBindingAPI::ComputeBoundMaterial(
    const TfToken& purpose, UsdRelationship* bindingRel, bool) const
{
    if (!prim_.IsValid()) return UsdShadeMaterial();
    std::vector<TfToken> purposes {purpose};
    if (!purpose.IsEmpty()) purposes.push_back(TfToken());
    for (const TfToken& p : purposes) {
        UsdPrim found;
        UsdRelationship foundRel;
        for (UsdPrim at = prim_; at.IsValid() && !at.IsPseudoRoot(); at = at.GetParent()) {
            UsdRelationship r;
            UsdPrim m;
            if (!bindingOn(at, prim_.GetPath(), p, &r, &m)) continue;
            if (!found.IsValid() || strongerThanDescendants(r)) {
                found = m;
                foundRel = r;
            }
        }
        if (found.IsValid()) {
            if (bindingRel) *bindingRel = foundRel;
            return UsdShadeMaterial(found);
        }
    }
    return UsdShadeMaterial();
}

std::vector<UsdGeomSubset> UsdShadeMaterialBindingAPI::GetMaterialBindSubsets() const
{
    std::vector<UsdGeomSubset> out;
    for (const UsdPrim& c : prim_.GetChildren()) {
        if (!c.IsA<UsdGeomSubset>()) continue;
        TfToken family;
        UsdGeomSubset s(c);
        if (s.GetFamilyNameAttr().Get(&family) && family == "materialBind") out.push_back(s);
    }
    return out;
}

TfToken UsdShadeMaterialBindingAPI::GetMaterialBindSubsetsFamilyType() const
{
    TfToken t;
    if (prim_.GetAttribute(TfToken("subsetFamily:materialBind:familyType")).Get(&t) && !t.IsEmpty()) return t;
    return TfToken("nonOverlapping");
}

} // namespace hvusd
