#pragma once
// Walks an opened stage the way the importer reads it: every prim (prototypes too), every
// attribute at the earliest time, transforms, bindings, primvars and instancers.
#include "didod_sdk/usdstage/Usd.h"

namespace fuzzusd {

inline void quiet() { hvusd::TfDiagnosticMgr::GetInstance().SetQuiet(true); }

inline void walkPrim(const hvusd::UsdPrim& prim, hvusd::UsdGeomXformCache& cache)
{
    using namespace hvusd;
    for (const UsdAttribute& a : prim.GetAttributes()) {
        VtValue v;
        a.Get(&v, UsdTimeCode::EarliestTime());
        a.Get(&v);
        SdfPathVector c;
        a.GetConnections(&c);
    }
    for (const UsdRelationship& r : prim.GetRelationships()) {
        SdfPathVector t;
        r.GetForwardedTargets(&t);
    }
    cache.GetLocalToWorldTransform(prim);
    UsdShadeMaterialBindingAPI binding(prim);
    binding.ComputeBoundMaterial(TfToken("full"), nullptr, true);
    binding.GetMaterialBindSubsets();
    for (const UsdGeomPrimvar& pv : UsdGeomPrimvarsAPI(prim).GetPrimvarsWithValues()) {
        VtArray<GfVec2f> uv;
        pv.ComputeFlattened(&uv);
        VtArray<GfVec3f> n;
        pv.ComputeFlattened(&n);
    }
    if (prim.IsA<UsdGeomMesh>()) {
        UsdGeomMesh mesh(prim);
        VtArray<int> idx, counts;
        VtArray<GfVec3f> pts;
        mesh.GetFaceVertexIndicesAttr().Get(&idx);
        mesh.GetFaceVertexCountsAttr().Get(&counts);
        mesh.GetPointsAttr().Get(&pts);
        std::string reason;
        UsdGeomMesh::ValidateTopology(idx, counts, pts.size(), &reason);
    }
    if (prim.IsA<UsdGeomPointInstancer>()) {
        VtArray<GfMatrix4d> xf;
        UsdGeomPointInstancer(prim).ComputeInstanceTransformsAtTime(
            &xf, UsdTimeCode::EarliestTime(), UsdTimeCode::EarliestTime());
    }
    if (prim.IsA<UsdGeomCamera>()) UsdGeomCamera(prim).GetCamera(UsdTimeCode::EarliestTime());
    for (const UsdPrim& c : prim.GetAllChildren()) walkPrim(c, cache);
}

inline void walkStage(const hvusd::UsdStageRefPtr& stage)
{
    if (!stage) return;
    hvusd::UsdGeomXformCache cache(hvusd::UsdTimeCode::EarliestTime());
    stage->GetDefaultPrim();
    hvusd::UsdGeomGetStageUpAxis(stage);
    hvusd::UsdRenderSettings::GetStageRenderSettings(stage);
    for (const hvusd::UsdPrim& p : stage->GetPrototypes()) walkPrim(p, cache);
    walkPrim(stage->GetPseudoRoot(), cache);
    stage->Unload(hvusd::SdfPath::AbsoluteRootPath());
}

} // namespace fuzzusd
