// Schemas: fallbacks, strict value types, transforms against matrices computed here, material
// bindings, flattened primvars and asset paths.
#include "tests/didod_sdk/UsdStageTestSupport.h"
#include "hv_core/math/Constants.h"

#include <zip.h>

#include <cmath>

using namespace hvusd;

namespace {

UsdStageRefPtr open(usdtest::TempFiles& files, const std::string& text)
{
    usdtest::Diagnostics diag;
    UsdStageRefPtr s = UsdStage::Open(files.write("s.usda", text));
    EXPECT_TRUE(diag.errors.empty()) << (diag.errors.empty() ? "" : diag.errors[0]);
    return s;
}

TEST(UsdStageSchema, FallbacksOfUnauthoredBuiltins)
{
    usdtest::TempFiles files;
    UsdStageRefPtr st = open(files, R"(#usda 1.0
(
    renderSettingsPrimPath = "/Render/Settings"
)
def Cube "C" {}
def Camera "Cam" {}
def SphereLight "L" {}
def DistantLight "D" {}
def Mesh "M" {}
def Xform "Shaped" (prepend apiSchemas = ["ShapingAPI", "CollectionAPI:lights"]) {}
def Scope "Render" { def RenderSettings "Settings" {} }
def SomethingCustom "U" { double size = 3 }
)");
    ASSERT_TRUE(st);
    double size = 0;
    UsdGeomCube cube(st->GetPrimAtPath(SdfPath("/C")));
    ASSERT_TRUE(cube);
    EXPECT_TRUE(cube.GetSizeAttr().IsValid());
    EXPECT_FALSE(cube.GetSizeAttr().IsAuthored());
    EXPECT_TRUE(cube.GetSizeAttr().Get(&size));
    EXPECT_EQ(size, 2.0);
    EXPECT_TRUE(cube.GetPrim().IsA<UsdGeomGprim>());
    EXPECT_TRUE(cube.GetPrim().IsA<UsdGeomXformable>());
    EXPECT_FALSE(cube.GetPrim().IsA<UsdGeomMesh>());

    float f = 0;
    EXPECT_TRUE(UsdGeomCamera(st->GetPrimAtPath(SdfPath("/Cam"))).GetVerticalApertureAttr().Get(&f));
    EXPECT_EQ(f, 15.2908f);
    GfCamera cam = UsdGeomCamera(st->GetPrimAtPath(SdfPath("/Cam"))).GetCamera(UsdTimeCode::EarliestTime());
    EXPECT_EQ(cam.GetFocalLength(), 50.0f);
    EXPECT_EQ(cam.GetHorizontalAperture(), 20.955f);
    EXPECT_EQ(cam.GetProjection(), GfCamera::Perspective);

    UsdPrim light = st->GetPrimAtPath(SdfPath("/L"));
    EXPECT_TRUE(light.HasAPI<UsdLuxLightAPI>()); // built into the light types
    EXPECT_FALSE(light.HasAPI<UsdLuxShapingAPI>());
    EXPECT_TRUE(UsdLuxLightAPI(light).GetIntensityAttr().Get(&f));
    EXPECT_EQ(f, 1.0f);
    GfVec3f color;
    EXPECT_TRUE(UsdLuxLightAPI(light).GetColorAttr().Get(&color));
    EXPECT_EQ(color, GfVec3f(1, 1, 1));
    EXPECT_TRUE(UsdLuxSphereLight(light).GetRadiusAttr().Get(&f));
    EXPECT_EQ(f, 0.5f);
    TfToken sync;
    EXPECT_TRUE(UsdLuxLightAPI(light).GetMaterialSyncModeAttr().Get(&sync));
    EXPECT_EQ(sync, "noMaterialResponse");

    UsdPrim shaped = st->GetPrimAtPath(SdfPath("/Shaped"));
    EXPECT_TRUE(shaped.HasAPI<UsdLuxShapingAPI>());
    EXPECT_TRUE(shaped.HasAPI<UsdCollectionAPI>(TfToken("lights")));
    EXPECT_FALSE(shaped.HasAPI<UsdCollectionAPI>(TfToken("other")));
    EXPECT_TRUE(UsdLuxShapingAPI(shaped).GetShapingConeAngleAttr().Get(&f));
    EXPECT_EQ(f, 90.0f);
    EXPECT_TRUE(shaped.GetAttribute(TfToken("collection:lights:expansionRule")).IsValid());
    SdfAssetPath ies;
    EXPECT_FALSE(UsdLuxShapingAPI(shaped).GetShapingIesFileAttr().Get(&ies)); // no fallback

    TfToken scheme;
    EXPECT_TRUE(UsdGeomMesh(st->GetPrimAtPath(SdfPath("/M"))).GetSubdivisionSchemeAttr().Get(&scheme));
    EXPECT_EQ(scheme, "catmullClark");

    UsdRenderSettings rs = UsdRenderSettings::GetStageRenderSettings(st);
    ASSERT_TRUE(rs);
    VtArray<TfToken> purposes;
    EXPECT_TRUE(rs.GetMaterialBindingPurposesAttr().Get(&purposes));
    EXPECT_EQ(purposes, (VtArray<TfToken> {TfToken("full"), TfToken("")}));
    GfVec2i res;
    EXPECT_TRUE(rs.GetResolutionAttr().Get(&res));
    EXPECT_EQ(res, GfVec2i(2048, 1080));

    // An unknown type gives a typeless prim: no schema, no built-in properties.
    UsdPrim u = st->GetPrimAtPath(SdfPath("/U"));
    EXPECT_EQ(u.GetTypeName(), "SomethingCustom");
    EXPECT_FALSE(u.IsA<UsdTyped>());
    EXPECT_FALSE(u.GetAttribute(TfToken("visibility")).IsValid());
    EXPECT_TRUE(u.GetAttribute(TfToken("size")).Get(&size));
    EXPECT_EQ(size, 3.0);
}

TEST(UsdStageSchema, ValueTypesAreStrict)
{
    usdtest::TempFiles files;
    UsdStageRefPtr st = open(files, R"(#usda 1.0
def Mesh "M" (customData = { double d = 2.75
 bool yes = 1
 int64 big = 5 })
{
    float f = 1.5
    point3f[] points = [(1, 2, 3)]
    color3f c = (0.5, 0.25, 1)
    texCoord2f[] primvars:st = [(0, 1)]
}
)");
    ASSERT_TRUE(st);
    UsdPrim m = st->GetPrimAtPath(SdfPath("/M"));
    double d = 0;
    float f = 0;
    EXPECT_FALSE(m.GetAttribute(TfToken("f")).Get(&d)); // float never reads as double
    EXPECT_TRUE(m.GetAttribute(TfToken("f")).Get(&f));
    VtArray<GfVec3f> pts;
    EXPECT_TRUE(UsdGeomMesh(m).GetPointsAttr().Get(&pts)); // roles share their value type
    EXPECT_EQ(pts[0], GfVec3f(1, 2, 3));
    GfVec3f c;
    EXPECT_TRUE(m.GetAttribute(TfToken("c")).Get(&c));
    GfVec3d cd;
    EXPECT_FALSE(m.GetAttribute(TfToken("c")).Get(&cd));
    EXPECT_EQ(VtValue::Cast<int>(m.GetCustomDataByKey(TfToken("d"))).Get<int>(), 2);
    EXPECT_EQ(VtValue::Cast<int>(m.GetCustomDataByKey(TfToken("yes"))).Get<int>(), 1);
    EXPECT_EQ(VtValue::Cast<int>(m.GetCustomDataByKey(TfToken("big"))).Get<int>(), 5);
    EXPECT_TRUE(VtValue::Cast<int>(VtValue(std::string("1"))).IsEmpty());

    SdfValueTypeName st2 = m.GetAttribute(TfToken("primvars:st")).GetTypeName();
    EXPECT_TRUE(st2 == "texCoord2f[]");
    EXPECT_TRUE(st2 == "Vec2f[]");
    EXPECT_FALSE(st2 == "float2");
    EXPECT_TRUE(SdfValueTypeName::Find("float2[]") == "Vec2f[]");
    EXPECT_EQ(UsdGeomMesh(m).GetPointsAttr().GetTypeName().GetAsToken(), "point3f[]");
}

// --- transforms -------------------------------------------------------------------------------

using V3 = std::array<double, 3>;
V3 rotAxis(V3 p, int axis, double deg)
{
    double a = deg * hv::math::kPi / 180, c = std::cos(a), s = std::sin(a);
    int i = (axis + 1) % 3, j = (axis + 2) % 3;
    V3 r = p;
    r[i] = c * p[i] - s * p[j];
    r[j] = s * p[i] + c * p[j];
    return r;
}
V3 rotQuat(V3 p, double w, double x, double y, double z)
{
    // v' = q v q*, expanded.
    double n = std::sqrt(w * w + x * x + y * y + z * z);
    w /= n, x /= n, y /= n, z /= n;
    V3 u {x, y, z};
    auto cross = [](V3 a, V3 b) {
        return V3 {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    V3 t = cross(u, p);
    for (double& e : t) e *= 2;
    V3 t2 = cross(u, t);
    return V3 {p[0] + w * t[0] + t2[0], p[1] + w * t[1] + t2[1], p[2] + w * t[2] + t2[2]};
}
// Within single precision: the float and half values of the ops round on reading.
void expectNear(const GfVec3d& a, V3 b)
{
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-5 * std::max(1.0, std::fabs(b[i])));
}

TEST(UsdStageSchema, XformOpsAgainstStepwiseTransforms)
{
    usdtest::TempFiles files;
    UsdStageRefPtr st = open(files, R"(#usda 1.0
def Xform "P" {
    float3 xformOp:translate = (1, 2, 3)
    uniform token[] xformOpOrder = ["xformOp:translate"]
    def Xform "C" {
        double3 xformOp:translate = (0.5, 0, 0)
        double3 xformOp:translate:pivot = (0, 1, 0)
        float3 xformOp:rotateXYZ = (10, 20, 30)
        quatf xformOp:orient = (0.9238795, 0, 0.3826834, 0)
        half3 xformOp:scale = (2, 3, 4)
        float xformOp:rotateX:tilt = 45
        double3 xformOp:rotateZYX = (5, 15, 25)
        matrix4d xformOp:transform = ((1, 0, 0, 0), (0, 1, 0, 0), (0, 0, 1, 0), (7, 8, 9, 1))
        uniform token[] xformOpOrder = ["xformOp:translate", "xformOp:translate:pivot", "xformOp:rotateXYZ",
            "xformOp:orient", "xformOp:scale", "xformOp:rotateX:tilt", "xformOp:rotateZYX",
            "xformOp:transform", "!invert!xformOp:translate:pivot"]
        def Xform "R" {
            double3 xformOp:translate = (0, 0, 1)
            uniform token[] xformOpOrder = ["!resetXformStack!", "xformOp:translate"]
        }
    }
}
)");
    ASSERT_TRUE(st);
    UsdGeomXformCache cache;
    V3 p0 {0.3, -0.7, 1.1};
    // The ops applied one by one to a point, the last op first.
    V3 p = p0;
    p = V3 {p[0] - 0, p[1] - 1, p[2] - 0};                 // !invert! pivot
    p = V3 {p[0] + 7, p[1] + 8, p[2] + 9};                 // transform
    p = rotAxis(rotAxis(rotAxis(p, 2, 25), 1, 15), 0, 5);  // rotateZYX: Z first
    p = rotAxis(p, 0, 45);                                 // rotateX:tilt
    p = V3 {p[0] * 2, p[1] * 3, p[2] * 4};                 // scale
    p = rotQuat(p, 0.9238795, 0, 0.3826834, 0);            // orient
    p = rotAxis(rotAxis(rotAxis(p, 0, 10), 1, 20), 2, 30); // rotateXYZ: X first
    p = V3 {p[0], p[1] + 1, p[2]};                         // pivot
    p = V3 {p[0] + 0.5, p[1], p[2]};                       // translate
    UsdPrim c = st->GetPrimAtPath(SdfPath("/P/C"));
    GfMatrix4d local = cache.GetLocalTransformation(c);
    expectNear(local.Transform(GfVec3d(p0[0], p0[1], p0[2])), p);
    GfMatrix4d world = cache.GetLocalToWorldTransform(c);
    expectNear(world.Transform(GfVec3d(p0[0], p0[1], p0[2])), V3 {p[0] + 1, p[1] + 2, p[2] + 3});
    expectNear(cache.GetParentToWorldTransform(c).ExtractTranslation(), V3 {1, 2, 3});
    bool resets = false;
    UsdPrim r = st->GetPrimAtPath(SdfPath("/P/C/R"));
    cache.GetLocalTransformation(r, &resets);
    EXPECT_TRUE(resets);
    expectNear(cache.GetLocalToWorldTransform(r).ExtractTranslation(), V3 {0, 0, 1});
}

TEST(UsdStageSchema, InstanceTransformsAndMasks)
{
    usdtest::TempFiles files;
    const char* text = R"(#usda 1.0
def PointInstancer "PI" (inactiveIds = [12]) {
    rel prototypes = [</PI/Protos/A>, </PI/Protos/B>]
    int[] protoIndices = [0, 1, 1, 0]
    int64[] ids = [10, 11, 12, 13]
    point3f[] positions = [(1, 0, 0), (0, 2, 0), (0, 0, 3), (4, 4, 4)]
    quath[] orientations = [(1, 0, 0, 0), (0.7071068, 0, 0, 0.7071068), (1, 0, 0, 0), (0, 1, 0, 0)]
    float3[] scales = [(1, 1, 1), (2, 2, 2), (1, 1, 1), (1, 0.5, 1)]
    int64[] invisibleIds = [13]
    def Scope "Protos" {
        def Xform "A" { double3 xformOp:translate = (0, 0, 10)
            uniform token[] xformOpOrder = ["xformOp:translate"] }
        def Xform "B" {}
    }
}
)";
    UsdStageRefPtr st = open(files, text);
    ASSERT_TRUE(st);
    UsdGeomPointInstancer pi(st->GetPrimAtPath(SdfPath("/PI")));
    VtArray<GfMatrix4d> xf;
    ASSERT_TRUE(
        pi.ComputeInstanceTransformsAtTime(&xf, UsdTimeCode::EarliestTime(), UsdTimeCode::EarliestTime(),
            UsdGeomPointInstancer::IncludeProtoXform, UsdGeomPointInstancer::IgnoreMask));
    ASSERT_EQ(xf.size(), 4u);
    V3 p0 {1, 1, 1};
    GfVec3d q(p0[0], p0[1], p0[2]);
    // Prototype root, then scale, orientation, position.
    expectNear(xf[0].Transform(q), V3 {2, 1, 11});
    V3 b = rotQuat(V3 {2, 2, 2}, 0.7071068, 0, 0, 0.7071068);
    expectNear(xf[1].Transform(q), V3 {b[0], b[1] + 2, b[2]});
    V3 d = rotQuat(V3 {1, 0.5, 11}, 0, 1, 0, 0);
    expectNear(xf[3].Transform(q), V3 {d[0] + 4, d[1] + 4, d[2] + 4});
    // The mask drops the invisible id 13 and the inactive id 12.
    ASSERT_TRUE(
        pi.ComputeInstanceTransformsAtTime(&xf, UsdTimeCode::EarliestTime(), UsdTimeCode::EarliestTime()));
    ASSERT_EQ(xf.size(), 2u);
    expectNear(xf[0].Transform(q), V3 {2, 1, 11});

    // Disagreeing arrays and an index out of range give false.
    std::string bad = text;
    bad.replace(bad.find("(4, 4, 4)]"), 10, "(4, 4, 4), (5, 5, 5)]");
    UsdStageRefPtr st2 = open(files, bad);
    EXPECT_FALSE(
        UsdGeomPointInstancer(st2->GetPrimAtPath(SdfPath("/PI")))
            .ComputeInstanceTransformsAtTime(&xf, UsdTimeCode::EarliestTime(), UsdTimeCode::EarliestTime()));
    bad = text;
    bad.replace(bad.find("[0, 1, 1, 0]"), 12, "[0, 1, 2, 0]");
    UsdStageRefPtr st3 = open(files, bad);
    EXPECT_FALSE(
        UsdGeomPointInstancer(st3->GetPrimAtPath(SdfPath("/PI")))
            .ComputeInstanceTransformsAtTime(&xf, UsdTimeCode::EarliestTime(), UsdTimeCode::EarliestTime()));
}

TEST(UsdStageSchema, MeshTopologyAndFlattenedPrimvars)
{
    std::string reason;
    EXPECT_TRUE(
        UsdGeomMesh::ValidateTopology(VtArray<int> {0, 1, 2, 2, 1, 3}, VtArray<int> {3, 3}, 4, &reason));
    EXPECT_FALSE(
        UsdGeomMesh::ValidateTopology(VtArray<int> {0, 1, 2, 2, 1}, VtArray<int> {3, 3}, 4, &reason));
    EXPECT_NE(reason.find("Sum of faceVertexCounts"), std::string::npos);
    EXPECT_FALSE(UsdGeomMesh::ValidateTopology(VtArray<int> {0, 1, 4}, VtArray<int> {3}, 4, &reason));
    EXPECT_NE(reason.find("Out of range"), std::string::npos);
    EXPECT_FALSE(UsdGeomMesh::ValidateTopology(VtArray<int> {}, VtArray<int> {-1, 1}, 4, &reason));
    EXPECT_NE(reason.find("negative"), std::string::npos);

    usdtest::TempFiles files;
    UsdStageRefPtr st = open(files, R"(#usda 1.0
def Mesh "M" {
    texCoord2f[] primvars:st = [(0, 0), (1, 0), (1, 1)] (interpolation = "faceVarying")
    int[] primvars:st:indices = [2, 1, 0, 0]
    float[] primvars:pairs = [1, 2, 3, 4] (interpolation = "vertex"
        elementSize = 2)
    int[] primvars:pairs:indices = [1, 0]
    float[] primvars:bad = [1, 2] (interpolation = "uniform")
    int[] primvars:bad:indices = [0, 2]
    float primvars:noValue (interpolation = "constant")
    normal3f[] normals = [(0, 0, 1)] (interpolation = "uniform")
}
)");
    ASSERT_TRUE(st);
    UsdGeomPrimvarsAPI api(st->GetPrimAtPath(SdfPath("/M")));
    UsdGeomPrimvar stp = api.GetPrimvar(TfToken("st"));
    ASSERT_TRUE(stp);
    EXPECT_EQ(stp.GetInterpolation(), "faceVarying");
    EXPECT_EQ(stp.GetPrimvarName(), "st");
    EXPECT_TRUE(stp.IsIndexed());
    VtArray<GfVec2f> st2;
    ASSERT_TRUE(stp.ComputeFlattened(&st2));
    EXPECT_EQ(st2, (VtArray<GfVec2f> {GfVec2f(1, 1), GfVec2f(1, 0), GfVec2f(0, 0), GfVec2f(0, 0)}));
    VtArray<float> pairs;
    ASSERT_TRUE(api.GetPrimvar(TfToken("pairs")).ComputeFlattened(&pairs));
    EXPECT_EQ(pairs, (VtArray<float> {3, 4, 1, 2}));
    EXPECT_FALSE(api.GetPrimvar(TfToken("bad")).ComputeFlattened(&pairs));
    std::vector<std::string> names;
    for (const UsdGeomPrimvar& p : api.GetPrimvarsWithValues())
        names.push_back(p.GetPrimvarName().GetString());
    EXPECT_EQ(names, (std::vector<std::string> {"bad", "pairs", "st"}));
    EXPECT_EQ(UsdGeomMesh(st->GetPrimAtPath(SdfPath("/M"))).GetNormalsInterpolation(), "uniform");
}

// --- bindings ---------------------------------------------------------------------------------

TEST(UsdStageSchema, MaterialBindingTable)
{
    usdtest::TempFiles files;
    UsdStageRefPtr st = open(files, R"(#usda 1.0
def Scope "Looks" {
    def Material "Red" {}
    def Material "Blue" {}
    def Material "Green" {}
    def Material "Preview" {}
    def Shader "NotMat" {}
}
def Xform "A" (prepend apiSchemas = ["MaterialBindingAPI"]) {
    rel material:binding = </Looks/Red>
    def Mesh "Plain" {}
    def Mesh "Own" { rel material:binding = </Looks/Blue> }
    def Mesh "Previewed" {
        rel material:binding:preview = </Looks/Preview>
    }
}
def Xform "S" {
    rel material:binding = </Looks/Red> (bindMaterialAs = "strongerThanDescendants")
    def Mesh "Own" { rel material:binding = </Looks/Blue> }
}
def Xform "Coll" (prepend apiSchemas = ["CollectionAPI:set"]) {
    rel collection:set:includes = </Coll/In>
    rel collection:set:excludes = </Coll/In/Out>
    rel material:binding:collection:greens = [</Coll.collection:set>, </Looks/Green>]
    rel material:binding = </Looks/Blue>
    def Mesh "In" { def Mesh "Out" {} }
    def Mesh "Other" {}
}
def Mesh "Wrong" { rel material:binding = </Looks/NotMat> }
def Mesh "Mesh" {
    uniform token subsetFamily:materialBind:familyType = "partition"
    def GeomSubset "s0" { uniform token familyName = "materialBind"
        int[] indices = [0] }
    def GeomSubset "s1" { uniform token familyName = "other" }
}
def Mesh "Mesh2" { def GeomSubset "s" { uniform token familyName = "materialBind" } }
)");
    ASSERT_TRUE(st);
    struct Row {
        const char* prim;
        const char* purpose;
        const char* material; // "" for none
    } rows[] = {
        {"/A", "", "/Looks/Red"},                      // direct
        {"/A", "full", "/Looks/Red"},                  // purpose falls back to all-purpose
        {"/A/Plain", "", "/Looks/Red"},                // ancestor
        {"/A/Own", "", "/Looks/Blue"},                 // the closest binding wins
        {"/A/Previewed", "preview", "/Looks/Preview"}, // purpose binding
        {"/A/Previewed", "full", "/Looks/Red"},        // no full binding: the all-purpose one
        {"/S/Own", "", "/Looks/Red"},                  // strongerThanDescendants
        {"/Coll/In", "", "/Looks/Green"},              // collection before direct
        {"/Coll/In/Out", "", "/Looks/Blue"},           // excluded from the collection
        {"/Coll/Other", "", "/Looks/Blue"},
        {"/Wrong", "", ""}, // a target that is no material
        {"/Looks", "", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.prim) + " " + r.purpose);
        UsdRelationship rel;
        UsdShadeMaterial m = UsdShadeMaterialBindingAPI(st->GetPrimAtPath(SdfPath(r.prim)))
                                 .ComputeBoundMaterial(TfToken(r.purpose), &rel, true);
        EXPECT_EQ(m.GetPrim().IsValid() ? m.GetPath().GetString() : std::string(), r.material);
    }
    UsdShadeMaterialBindingAPI mesh(st->GetPrimAtPath(SdfPath("/Mesh")));
    ASSERT_EQ(mesh.GetMaterialBindSubsets().size(), 1u);
    EXPECT_EQ(mesh.GetMaterialBindSubsets()[0].GetPath(), SdfPath("/Mesh/s0"));
    EXPECT_EQ(mesh.GetMaterialBindSubsetsFamilyType(), "partition");
    EXPECT_EQ(
        UsdShadeMaterialBindingAPI(st->GetPrimAtPath(SdfPath("/Mesh2"))).GetMaterialBindSubsetsFamilyType(),
        "nonOverlapping");
    TfToken et;
    EXPECT_TRUE(mesh.GetMaterialBindSubsets()[0].GetElementTypeAttr().Get(&et));
    EXPECT_EQ(et, "face");
}

TEST(UsdStageSchema, ShaderConnections)
{
    usdtest::TempFiles files;
    UsdStageRefPtr st = open(files, R"(#usda 1.0
def Material "M" {
    token outputs:surface.connect = </M/PBR.outputs:surface>
    color3f inputs:tint = (1, 0, 0)
    def Shader "PBR" {
        uniform token info:id = "UsdPreviewSurface"
        color3f inputs:diffuseColor.connect = </M/Tex.outputs:rgb>
        color3f inputs:emissiveColor.connect = </M.inputs:tint>
        float inputs:roughness = 0.25
        token outputs:surface
    }
    def Shader "Tex" { uniform token info:id = "UsdUVTexture"
        float3 outputs:rgb }
}
)");
    ASSERT_TRUE(st);
    UsdShadeConnectableAPI pbr(st->GetPrimAtPath(SdfPath("/M/PBR")));
    ASSERT_TRUE(pbr);
    UsdShadeInput dc = pbr.GetInput(TfToken("diffuseColor"));
    ASSERT_TRUE(dc);
    EXPECT_TRUE(UsdShadeInput::IsInput(dc.GetAttr()));
    EXPECT_TRUE(UsdShadeConnectableAPI::HasConnectedSource(dc));
    UsdShadeConnectableAPI src;
    TfToken name;
    UsdShadeAttributeType type;
    ASSERT_TRUE(UsdShadeConnectableAPI::GetConnectedSource(dc, &src, &name, &type));
    EXPECT_EQ(src.GetPath(), SdfPath("/M/Tex"));
    EXPECT_EQ(name, "rgb");
    EXPECT_EQ(type, UsdShadeAttributeType::Output);
    ASSERT_TRUE(UsdShadeConnectableAPI::GetConnectedSource(
        pbr.GetInput(TfToken("emissiveColor")), &src, &name, &type));
    EXPECT_EQ(src.GetPath(), SdfPath("/M"));
    EXPECT_EQ(type, UsdShadeAttributeType::Input);
    EXPECT_FALSE(UsdShadeConnectableAPI::HasConnectedSource(pbr.GetInput(TfToken("roughness"))));
    EXPECT_FALSE(pbr.GetInput(TfToken("missing")));
    TfToken id;
    EXPECT_TRUE(UsdShadeShader(pbr.GetPrim()).GetShaderId(&id));
    EXPECT_EQ(id, "UsdPreviewSurface");
    EXPECT_TRUE(UsdShadeMaterial(st->GetPrimAtPath(SdfPath("/M"))).GetSurfaceOutput());
}

// --- asset paths ------------------------------------------------------------------------------

TEST(UsdStageSchema, AssetPathsResolveAgainstTheirLayer)
{
    usdtest::TempFiles files;
    files.write("sub/tex.png", "png");
    files.write("sub/layer.usda",
        "#usda 1.0\nover \"P\" { asset near = @./tex.png@\n asset missing = @./none.png@ }\n");
    files.write("top.png", "png");
    std::string root = files.write("root.usda",
        "#usda 1.0\n(\n subLayers = [@./sub/layer.usda@]\n)\ndef \"P\" { asset top = @top.png@\n asset[] "
        "many = [@./top.png@, @./sub/tex.png@, @@] }\n");
    UsdStageRefPtr st = UsdStage::Open(root);
    ASSERT_TRUE(st);
    UsdPrim p = st->GetPrimAtPath(SdfPath("/P"));
    SdfAssetPath a;
    ASSERT_TRUE(p.GetAttribute(TfToken("near")).Get(&a));
    EXPECT_EQ(a.GetAssetPath(), "./tex.png");
    EXPECT_EQ(a.GetResolvedPath(), files.dir() + "/sub/tex.png");
    ASSERT_TRUE(p.GetAttribute(TfToken("missing")).Get(&a));
    EXPECT_EQ(a.GetResolvedPath(), "");
    ASSERT_TRUE(p.GetAttribute(TfToken("top")).Get(&a));
    EXPECT_EQ(a.GetResolvedPath(), files.dir() + "/top.png");
    VtArray<SdfAssetPath> many;
    ASSERT_TRUE(p.GetAttribute(TfToken("many")).Get(&many));
    ASSERT_EQ(many.size(), 3u);
    EXPECT_EQ(many[1].GetResolvedPath(), files.dir() + "/sub/tex.png");
    EXPECT_EQ(many[2].GetResolvedPath(), "");
}

TEST(UsdStageSchema, PackagesResolveInside)
{
    usdtest::TempFiles files;
    std::string pkg = files.path("lamp.usdz");
    usdtest::writeZip(pkg,
        {{"lamp.usda",
             "#usda 1.0\n(\n defaultPrim = \"Lamp\"\n)\ndef SphereLight \"Lamp\" (prepend apiSchemas = "
             "[\"ShapingAPI\"]\n references = @./parts/body.usda@) {\n"
             " asset inputs:shaping:ies:file = @ies/a.ies@\n}\n"},
            {"parts/body.usda",
                "#usda 1.0\n(\n defaultPrim = \"Body\"\n)\ndef \"Body\" { asset tex = @../textures/t.png@\n "
                "asset gone = @./x.png@ }\n"},
            {"ies/a.ies", "IESNA"}, {"textures/t.png", "png"}});
    usdtest::Diagnostics diag;
    UsdStageRefPtr st = UsdStage::Open(pkg);
    ASSERT_TRUE(st) << (diag.errors.empty() ? "" : diag.errors[0]);
    EXPECT_EQ(st->GetRootLayer()->GetIdentifier(), pkg + "[lamp.usda]");
    UsdPrim lamp = st->GetDefaultPrim();
    ASSERT_TRUE(lamp);
    SdfAssetPath a;
    ASSERT_TRUE(UsdLuxShapingAPI(lamp).GetShapingIesFileAttr().Get(&a));
    EXPECT_EQ(a.GetResolvedPath(), pkg + "[ies/a.ies]");
    ASSERT_TRUE(lamp.GetAttribute(TfToken("tex")).Get(&a));
    EXPECT_EQ(a.GetResolvedPath(), pkg + "[textures/t.png]");
    ASSERT_TRUE(lamp.GetAttribute(TfToken("gone")).Get(&a));
    EXPECT_EQ(a.GetResolvedPath(), "");
    EXPECT_TRUE(diag.errors.empty());

    // A damaged package and one without layers fail with one error.
    std::string broken = files.write("broken.usdz", "PK\x03\x04 not really");
    std::string empty = files.path("empty.usdz");
    usdtest::writeZip(empty, {{"readme.txt", "no layers"}});
    for (const std::string& p : {broken, empty}) {
        usdtest::Diagnostics d;
        EXPECT_FALSE(UsdStage::Open(p));
        EXPECT_EQ(d.errors.size(), 1u);
    }
}

} // namespace
