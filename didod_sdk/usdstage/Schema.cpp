#include "didod_sdk/usdstage/Schema.h"

#include <deque>
#include <unordered_map>

namespace hvusd {

bool SchemaInfo::isA(const std::string& schema) const
{
    for (const SchemaInfo* s = this; s; s = s->parentInfo)
        if (s->name == schema) return true;
    return false;
}

namespace {

using P = SchemaProperty;
template <class T>
VtValue v(T x)
{
    return VtValue(std::move(x));
}
VtValue tok(const char* t) { return VtValue(TfToken(t)); }
P uni(P p)
{
    p.uniform = true;
    return p;
}
P relp(const char* name) { return P {name, "", VtValue(), false}; }

struct Table {
    std::deque<SchemaInfo> all;
    std::unordered_map<std::string, const SchemaInfo*> byName;

    void typed(const char* name, const char* parent, std::vector<P> props, std::vector<std::string> apis = {})
    {
        SchemaInfo& s = all.emplace_back();
        s.name = name;
        s.parent = parent;
        s.properties = std::move(props);
        s.builtinApis = std::move(apis);
        byName[name] = &s;
    }
    void api(const char* name, std::vector<P> props, bool multiple = false)
    {
        SchemaInfo& s = all.emplace_back();
        s.name = name;
        s.api = true;
        s.multipleApply = multiple;
        s.properties = std::move(props);
        byName[name] = &s;
    }

    Table()
    {
        // Geometry.
        typed("Typed", "", {});
        typed("Imageable", "Typed",
            {uni(P {"visibility", "token", tok("inherited")}), uni(P {"purpose", "token", tok("default")}),
                relp("proxyPrim")});
        typed("Scope", "Imageable", {});
        typed("Xformable", "Imageable", {uni(P {"xformOpOrder", "token[]", VtValue()})});
        typed("Xform", "Xformable", {});
        typed("Boundable", "Xformable", {P {"extent", "float3[]", VtValue()}});
        typed("Gprim", "Boundable",
            {P {"primvars:displayColor", "color3f[]", VtValue()},
                P {"primvars:displayOpacity", "float[]", VtValue()}, uni(P {"doubleSided", "bool", v(false)}),
                uni(P {"orientation", "token", tok("rightHanded")})});
        typed("Cube", "Gprim", {P {"size", "double", v(2.0)}});
        typed("Sphere", "Gprim", {P {"radius", "double", v(1.0)}});
        typed("Cylinder", "Gprim",
            {P {"radius", "double", v(1.0)}, P {"height", "double", v(2.0)},
                uni(P {"axis", "token", tok("Z")})});
        typed("Capsule", "Gprim",
            {P {"radius", "double", v(0.5)}, P {"height", "double", v(1.0)},
                uni(P {"axis", "token", tok("Z")})});
        typed("Cone", "Gprim",
            {P {"radius", "double", v(1.0)}, P {"height", "double", v(2.0)},
                uni(P {"axis", "token", tok("Z")})});
        typed("Plane", "Gprim",
            {P {"width", "double", v(2.0)}, P {"length", "double", v(2.0)},
                uni(P {"axis", "token", tok("Z")})});
        typed("PointBased", "Gprim",
            {P {"points", "point3f[]", VtValue()}, P {"velocities", "vector3f[]", VtValue()},
                P {"accelerations", "vector3f[]", VtValue()}, P {"normals", "normal3f[]", VtValue()}});
        typed("Mesh", "PointBased",
            {P {"faceVertexIndices", "int[]", VtValue()}, P {"faceVertexCounts", "int[]", VtValue()},
                uni(P {"subdivisionScheme", "token", tok("catmullClark")}),
                P {"interpolateBoundary", "token", tok("edgeAndCorner")},
                P {"faceVaryingLinearInterpolation", "token", tok("cornersPlus1")},
                P {"triangleSubdivisionRule", "token", tok("catmullClark")},
                P {"holeIndices", "int[]", v(VtArray<int>())},
                P {"cornerIndices", "int[]", v(VtArray<int>())},
                P {"cornerSharpnesses", "float[]", v(VtArray<float>())},
                P {"creaseIndices", "int[]", v(VtArray<int>())},
                P {"creaseLengths", "int[]", v(VtArray<int>())},
                P {"creaseSharpnesses", "float[]", v(VtArray<float>())}});
        typed("Points", "PointBased", {P {"widths", "float[]", VtValue()}, P {"ids", "int64[]", VtValue()}});
        typed("GeomSubset", "Typed",
            {uni(P {"elementType", "token", tok("face")}), P {"indices", "int[]", VtValue()},
                uni(P {"familyName", "token", tok("")})});
        typed("PointInstancer", "Boundable",
            {relp("prototypes"), P {"protoIndices", "int[]", VtValue()}, P {"ids", "int64[]", VtValue()},
                P {"positions", "point3f[]", VtValue()}, P {"orientations", "quath[]", VtValue()},
                P {"orientationsf", "quatf[]", VtValue()}, P {"scales", "float3[]", VtValue()},
                P {"velocities", "vector3f[]", VtValue()}, P {"accelerations", "vector3f[]", VtValue()},
                P {"angularVelocities", "vector3f[]", VtValue()},
                P {"invisibleIds", "int64[]", v(VtArray<int64_t>())}});
        typed("Camera", "Xformable",
            {P {"projection", "token", tok("perspective")}, P {"horizontalAperture", "float", v(20.955f)},
                P {"verticalAperture", "float", v(15.2908f)},
                P {"horizontalApertureOffset", "float", v(0.0f)},
                P {"verticalApertureOffset", "float", v(0.0f)}, P {"focalLength", "float", v(50.0f)},
                P {"clippingRange", "float2", v(GfVec2f(1.0f, 1000000.0f))},
                P {"clippingPlanes", "float4[]", v(VtArray<GfVec4f>())}, P {"fStop", "float", v(0.0f)},
                P {"focusDistance", "float", v(0.0f)}, uni(P {"stereoRole", "token", tok("mono")}),
                P {"shutter:open", "double", v(0.0)}, P {"shutter:close", "double", v(0.0)},
                P {"exposure", "float", v(0.0f)}});
        api("PrimvarsAPI", {});
        api("GeomModelAPI", {});
        api("MotionAPI", {});

        // Shading.
        typed("NodeGraph", "Typed", {});
        typed("Material", "NodeGraph",
            {P {"outputs:surface", "token", VtValue()}, P {"outputs:displacement", "token", VtValue()},
                P {"outputs:volume", "token", VtValue()}});
        typed("Shader", "Typed",
            {uni(P {"info:implementationSource", "token", tok("id")}),
                uni(P {"info:id", "token", VtValue()})});
        api("MaterialBindingAPI", {});
        api("CollectionAPI",
            {uni(P {"collection:__INSTANCE__:expansionRule", "token", tok("expandPrims")}),
                P {"collection:__INSTANCE__:includeRoot", "bool", VtValue()},
                relp("collection:__INSTANCE__:includes"), relp("collection:__INSTANCE__:excludes")},
            true);
        api("ConnectableAPI", {});

        // Lights.
        api("LightAPI",
            {P {"inputs:intensity", "float", v(1.0f)}, P {"inputs:exposure", "float", v(0.0f)},
                P {"inputs:diffuse", "float", v(1.0f)}, P {"inputs:specular", "float", v(1.0f)},
                P {"inputs:normalize", "bool", v(false)}, P {"inputs:color", "color3f", v(GfVec3f(1, 1, 1))},
                P {"inputs:enableColorTemperature", "bool", v(false)},
                P {"inputs:colorTemperature", "float", v(6500.0f)},
                uni(P {"light:shaderId", "token", tok("")}),
                uni(P {"light:materialSyncMode", "token", tok("noMaterialResponse")}),
                relp("light:filters")});
        api("ShapingAPI",
            {P {"inputs:shaping:focus", "float", v(0.0f)},
                P {"inputs:shaping:focusTint", "color3f", v(GfVec3f(0, 0, 0))},
                P {"inputs:shaping:cone:angle", "float", v(90.0f)},
                P {"inputs:shaping:cone:softness", "float", v(0.0f)},
                P {"inputs:shaping:ies:file", "asset", VtValue()},
                P {"inputs:shaping:ies:angleScale", "float", v(0.0f)},
                P {"inputs:shaping:ies:normalize", "bool", v(false)}});
        api("ShadowAPI",
            {P {"inputs:shadow:enable", "bool", v(true)},
                P {"inputs:shadow:color", "color3f", v(GfVec3f(0, 0, 0))},
                P {"inputs:shadow:distance", "float", v(-1.0f)},
                P {"inputs:shadow:falloff", "float", v(-1.0f)},
                P {"inputs:shadow:falloffGamma", "float", v(1.0f)}});
        api("ListAPI", {});
        api("LightListAPI", {});
        typed("BoundableLightBase", "Boundable", {}, {"LightAPI"});
        typed("NonboundableLightBase", "Xformable", {}, {"LightAPI"});
        typed("SphereLight", "BoundableLightBase",
            {P {"inputs:radius", "float", v(0.5f)}, P {"treatAsPoint", "bool", v(false)}});
        typed("RectLight", "BoundableLightBase",
            {P {"inputs:width", "float", v(1.0f)}, P {"inputs:height", "float", v(1.0f)},
                P {"inputs:texture:file", "asset", VtValue()}});
        typed("DiskLight", "BoundableLightBase", {P {"inputs:radius", "float", v(0.5f)}});
        typed("CylinderLight", "BoundableLightBase",
            {P {"inputs:length", "float", v(1.0f)}, P {"inputs:radius", "float", v(0.5f)},
                P {"treatAsLine", "bool", v(false)}});
        typed("PortalLight", "BoundableLightBase",
            {P {"inputs:width", "float", v(1.0f)}, P {"inputs:height", "float", v(1.0f)}});
        typed("DistantLight", "NonboundableLightBase",
            {P {"inputs:angle", "float", v(0.53f)}, P {"inputs:intensity", "float", v(50000.0f)}});
        typed("DomeLight", "NonboundableLightBase",
            {P {"inputs:texture:file", "asset", VtValue()},
                P {"inputs:texture:format", "token", tok("automatic")},
                P {"guideRadius", "float", v(100000.0f)}, uni(P {"poleAxis", "token", tok("scene")}),
                relp("portals")});

        // Render settings.
        typed("RenderSettingsBase", "Typed",
            {uni(P {"resolution", "int2", v(GfVec2i(2048, 1080))}),
                uni(P {"pixelAspectRatio", "float", v(1.0f)}),
                uni(P {"aspectRatioConformPolicy", "token", tok("expandAperture")}),
                uni(P {"dataWindowNDC", "float4", v(GfVec4f(0, 0, 1, 1))}),
                uni(P {"instantaneousShutter", "bool", v(false)}),
                uni(P {"disableMotionBlur", "bool", v(false)}),
                uni(P {"disableDepthOfField", "bool", v(false)}), relp("camera")});
        typed("RenderSettings", "RenderSettingsBase",
            {uni(P {
                 "includedPurposes", "token[]", v(VtArray<TfToken> {TfToken("default"), TfToken("render")})}),
                uni(P {"materialBindingPurposes", "token[]",
                    v(VtArray<TfToken> {TfToken("full"), TfToken("")})}),
                uni(P {"renderingColorSpace", "token", VtValue()}), relp("products")});
        typed("RenderProduct", "RenderSettingsBase",
            {uni(P {"productType", "token", tok("raster")}), P {"productName", "token", tok("")},
                relp("orderedVars")});
        typed("RenderVar", "Typed",
            {uni(P {"dataType", "token", tok("color3f")}), uni(P {"sourceName", "string", v(std::string())}),
                uni(P {"sourceType", "token", tok("raw")})});

        for (SchemaInfo& s : all)
            if (!s.parent.empty()) s.parentInfo = byName.at(s.parent);
    }
};

const Table& table()
{
    static const Table t;
    return t;
}

const SchemaProperty* findIn(const SchemaInfo* s, const std::string& name, const std::string& instance)
{
    for (const SchemaProperty& p : s->properties) {
        if (!s->multipleApply) {
            if (p.name == name) return &p;
            continue;
        }
        static const std::string key = "__INSTANCE__";
        size_t k = p.name.find(key);
        if (k == std::string::npos) continue;
        if (name.size() == p.name.size() - key.size() + instance.size()
            && name.compare(0, k, p.name, 0, k) == 0 && name.compare(k, instance.size(), instance) == 0
            && name.compare(k + instance.size(), std::string::npos, p.name, k + key.size(), std::string::npos)
                == 0)
            return &p;
    }
    return nullptr;
}

} // namespace

const SchemaInfo* findSchema(const std::string& name)
{
    auto& t = table();
    auto it = t.byName.find(name);
    return it == t.byName.end() ? nullptr : it->second;
}

const SchemaProperty* findSchemaProperty(
    const SchemaInfo* typed, const TfTokenVector& apis, const std::string& name)
{
    for (const SchemaInfo* s = typed; s; s = s->parentInfo)
        if (const SchemaProperty* p = findIn(s, name, std::string())) return p;
    for (const TfToken& a : apis) {
        const std::string& text = a.GetString();
        size_t colon = text.find(':');
        const SchemaInfo* s = findSchema(colon == std::string::npos ? text : text.substr(0, colon));
        if (!s) continue;
        if (const SchemaProperty* p
            = findIn(s, name, colon == std::string::npos ? std::string() : text.substr(colon + 1)))
            return p;
    }
    return nullptr;
}

} // namespace hvusd
