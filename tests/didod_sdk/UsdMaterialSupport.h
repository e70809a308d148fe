#pragma once
// Shared pieces of the USD material tests: a material prim around a preview surface, node look-up
// by prim path, and the values and sources of (layer.member) inputs.
#include <string>

#include "tests/didod_sdk/UsdImportSupport.h"

namespace usdmattest {

using namespace usdimporttest;

// A material "/<name>" whose surface is the shader "/<name>/Surf" with these input lines; more
// prims (other shaders) follow the surface inside the material.
inline std::string material(const std::string& name, const std::string& surfaceLines,
    const std::string& more = "", const std::string& materialLines = "")
{
    return "def Material \"" + name + "\" {\n token outputs:surface.connect = </" + name
        + "/Surf.outputs:surface>\n" + materialLines + "\n def Shader \"Surf\" {\n uniform token info:id = "
        + "\"UsdPreviewSurface\"\n" + surfaceLines + "\n token outputs:surface\n }\n" + more + "}\n";
}

// A texture shader "<name>" with these lines.
inline std::string texture(const std::string& name, const std::string& lines)
{
    return "def Shader \"" + name + "\" {\n uniform token info:id = \"UsdUVTexture\"\n" + lines
        + "\n float3 outputs:rgb\n float outputs:r\n float outputs:a\n }\n";
}

inline Input at(const Node& n, const std::string& dotted)
{
    const size_t dot = dotted.find('.');
    if (dot == std::string::npos) return n[S(dotted)];
    return n[S(dotted.substr(0, dot))][S(dotted.substr(dot + 1))];
}
inline double real(const Node& n, const std::string& in) { return at(n, in).asReal(false, nullptr); }
inline std::string text(const Node& n, const std::string& in)
{
    return at(n, in).asString(false, nullptr).buf();
}
inline bool flag(const Node& n, const std::string& in) { return at(n, in).asBool(false, nullptr); }
inline hv::math::Rgbad rgba(const Node& n, const std::string& in) { return at(n, in).asRgba(false, nullptr); }
// "<node>.<output>" feeding the input, "" when unconnected.
inline std::string source(const Node& n, const std::string& in)
{
    const hv::didod_sdk::Output o = at(n, in).output();
    if (o.isNullHandle()) return "";
    return std::string(o.node().name().buf()) + "." + o.name().buf();
}

class UsdMaterial : public UsdImport {
protected:
    Scene scene;
    Node root;
    // Imports the body in merge mode (no defaults); false on failure.
    bool load(const std::string& body, const std::string& file = "mat.usda")
    {
        scene = coreScene();
        root = Node();
        return importText(file, usda(body), scene, root, true) == 0;
    }
    // The node made for the prim at the path ("/Mat/Surf").
    Node node(const std::string& path, const std::string& suffix = "") const
    {
        return scene.findNode(S(name(path) + suffix));
    }
    std::string name(const std::string& path) const
    {
        std::string n = root.id().buf();
        for (char c : path) n += c == '/' ? '_' : c;
        return n;
    }
};

} // namespace usdmattest
