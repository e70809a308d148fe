#pragma once
// Tiny image files written by the tests, a scratch folder for them, and a file-texture node with
// a shading context whose UV channel 0 the test sets.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <OpenImageIO/imageio.h>

#include "didod_nodes/texture/FileTextureNodes.h"
#include "tests/didod_nodes/NodeKindTestSupport.h"

namespace texfiles {

// A folder of its own under /tmp, removed with everything in it.
struct ScratchDir {
    std::string dir;
    ScratchDir()
    {
        char tmpl[] = "/tmp/didod-tex-XXXXXX";
        if (::mkdtemp(tmpl)) dir = tmpl;
    }
    ~ScratchDir()
    {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
};

// Writes w x h pixels of n channels (row 0 first) in the given format; extra sets attributes.
inline bool writeImage(const std::string& path, int w, int h, int n, const std::vector<float>& pixels,
    OIIO::TypeDesc format = OIIO::TypeDesc::FLOAT, const std::function<void(OIIO::ImageSpec&)>& extra = {})
{
    auto out = OIIO::ImageOutput::create(path);
    if (!out) return false;
    OIIO::ImageSpec spec(w, h, n, format);
    if (extra) extra(spec);
    if (!out->open(path, spec)) return false;
    const bool ok = out->write_image(OIIO::TypeDesc::FLOAT, pixels.data());
    return out->close() && ok;
}

inline void writeBytes(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A node of a file-texture kind on the file dir/name + ext, and the context that samples it.
struct FileTex {
    kindtest::Kit kit;
    hv::didod_sdk::Node node;
    kindtest::EvalCtx ctx = kindtest::freshCtx();
    kindtest::EvalCtx::Uv uvs[16] = {};

    explicit FileTex(const char* kind = "fileTexture") : node(kit.make(kind, "tex"))
    {
        ctx.uvs = uvs;
        ctx.uvCount = 16;
    }
    hv::didod_sdk::Input in(const char* name) const { return node.input(hv::String(name)); }
    void setFile(const ScratchDir& d, const std::string& name, const std::string& ext)
    {
        in("dir").set(hv::String(d.dir.c_str()));
        in("file").set(hv::String(name.c_str()));
        in("ext").set(hv::String(ext.c_str()));
    }
    hv::didod_nodes::FileTextureNodeInfo& info() const
    {
        return *static_cast<hv::didod_nodes::FileTextureNodeInfo*>(node.data());
    }
    hv::didod_sdk::Output out(const char* name) const { return node.output(hv::String(name)); }
    hv::math::Rgbad colour(double u, double v, const char* output = "outColor")
    {
        uvs[0] = {float(u), float(v)};
        return out(output).asRgba(&ctx);
    }
    double real(double u, double v, const char* output)
    {
        uvs[0] = {float(u), float(v)};
        return out(output).asReal(&ctx);
    }
    hv::math::Vec3d vec(double u, double v, const char* output = "outVector")
    {
        uvs[0] = {float(u), float(v)};
        return out(output).asVec3(&ctx);
    }
};

// The sRGB decoding curve, written out.
inline double srgbToLinear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

} // namespace texfiles
