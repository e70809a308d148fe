// Builds the preview scene stored in the SDK: a checkered cube on a ground plane under an
// image-based sky, seen by one camera. It draws the two images (a sky as an OpenEXR file of
// half RGB, a checker as a PNG file), builds the scene through the SDK, writes it as a binary
// scene and zips the three into the zipped-scene layout.
//
//   cmake --build <build> --target preview_qsz    (writes didod_nodes/preview/preview.qsz)
//
// The output is reproducible: the scene's write time, its record of the program's digest and
// the archive entries' times are fixed.
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "didod_sdk/api/Handles.h"
#include "didod_sdk/api/Sdk.h"
#include "didod_sdk/util/SvgPixels.h"
#include "hv_core/digest/Digest.h"
#include "hv_core/fs/Zip.h"
#include "hv_core/math/Constants.h"

namespace {

using hv::didod_sdk::Input;
using hv::didod_sdk::Node;
using hv::didod_sdk::Scene;

// ---- OpenEXR: one part, scan lines, no compression, half channels ------------------------

// IEEE half of a finite float, rounded to nearest even; values beyond the range give infinity.
uint16_t toHalf(float value)
{
    uint32_t f = 0;
    std::memcpy(&f, &value, 4);
    const uint32_t sign = (f >> 16) & 0x8000u;
    const int32_t exp = int32_t((f >> 23) & 0xFFu) - 127 + 15;
    uint32_t mant = f & 0x7FFFFFu;
    if (exp >= 31) return uint16_t(sign | 0x7C00u);
    if (exp <= 0) {
        if (exp < -10) return uint16_t(sign);
        mant |= 0x800000u;
        const uint32_t shift = uint32_t(14 - exp);
        uint32_t h = mant >> shift;
        const uint32_t rest = mant & ((1u << shift) - 1u), half = 1u << (shift - 1u);
        if (rest > half || (rest == half && (h & 1u))) ++h;
        return uint16_t(sign | h);
    }
    uint32_t h = (uint32_t(exp) << 10) | (mant >> 13);
    const uint32_t rest = mant & 0x1FFFu;
    if (rest > 0x1000u || (rest == 0x1000u && (h & 1u)))
        ++h; // a carry into the exponent is still the right value
    return uint16_t(sign | h);
}

struct Bytes {
    std::vector<unsigned char> data;
    void u8(unsigned v) { data.push_back(static_cast<unsigned char>(v)); }
    void u16(unsigned v) { u8(v & 0xFF), u8((v >> 8) & 0xFF); }
    void i32(int32_t v)
    {
        for (int i = 0; i < 4; ++i) u8((uint32_t(v) >> (8 * i)) & 0xFF);
    }
    void u64(uint64_t v)
    {
        for (int i = 0; i < 8; ++i) u8((v >> (8 * i)) & 0xFF);
    }
    void f32(float v)
    {
        int32_t i = 0;
        std::memcpy(&i, &v, 4);
        i32(i);
    }
    void text(const char* s)
    {
        while (*s) u8(static_cast<unsigned char>(*s++));
        u8(0);
    }
    void attribute(const char* name, const char* type, int32_t size)
    {
        text(name);
        text(type);
        i32(size);
    }
};

// rgb holds width * height * 3 floats, rows top to bottom.
std::vector<unsigned char> exrHalfRgb(int width, int height, const std::vector<float>& rgb)
{
    Bytes b;
    b.i32(20000630);                          // magic
    b.i32(2);                                 // version 2, single-part scan-line file
    const char* channels[] = {"B", "G", "R"}; // sorted by name
    b.attribute("channels", "chlist", 3 * (2 + 16) + 1);
    for (const char* c : channels) {
        b.text(c);
        b.i32(1); // half
        b.u8(0);  // not perceptually linear
        b.u8(0), b.u8(0), b.u8(0);
        b.i32(1), b.i32(1); // sampling
    }
    b.u8(0);
    b.attribute("compression", "compression", 1);
    b.u8(0); // none
    b.attribute("dataWindow", "box2i", 16);
    b.i32(0), b.i32(0), b.i32(width - 1), b.i32(height - 1);
    b.attribute("displayWindow", "box2i", 16);
    b.i32(0), b.i32(0), b.i32(width - 1), b.i32(height - 1);
    b.attribute("lineOrder", "lineOrder", 1);
    b.u8(0); // increasing y
    b.attribute("pixelAspectRatio", "float", 4);
    b.f32(1.0f);
    b.attribute("screenWindowCenter", "v2f", 8);
    b.f32(0.0f), b.f32(0.0f);
    b.attribute("screenWindowWidth", "float", 4);
    b.f32(1.0f);
    b.u8(0); // end of header

    const uint64_t lineBytes = uint64_t(width) * 3 * 2;
    const uint64_t first = b.data.size() + uint64_t(height) * 8;
    for (int y = 0; y < height; ++y) b.u64(first + uint64_t(y) * (8 + lineBytes));
    for (int y = 0; y < height; ++y) {
        b.i32(y);
        b.i32(int32_t(lineBytes));
        for (int c : {2, 1, 0}) // B, G, R
            for (int x = 0; x < width; ++x) b.u16(toHalf(rgb[(size_t(y) * width + x) * 3 + c]));
    }
    return b.data;
}

// ---- The images ---------------------------------------------------------------------------

using hv::math::kPi;

// A latitude-longitude sky: a blue gradient to a pale horizon, a bright sun with a halo and a
// dim brown ground. Row 0 is the zenith; the sun stands 35 degrees high.
std::vector<float> skyPixels(int width, int height)
{
    const double sunElevation = 35.0 * kPi / 180.0, sunAzimuth = 60.0 * kPi / 180.0;
    const double sun[3] = {std::cos(sunElevation) * std::sin(sunAzimuth), std::sin(sunElevation),
        std::cos(sunElevation) * std::cos(sunAzimuth)};
    std::vector<float> rgb(size_t(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        const double elevation = kPi / 2.0 - kPi * (y + 0.5) / height;
        for (int x = 0; x < width; ++x) {
            const double azimuth = 2.0 * kPi * (x + 0.5) / width;
            const double d[3] = {std::cos(elevation) * std::sin(azimuth), std::sin(elevation),
                std::cos(elevation) * std::cos(azimuth)};
            double c[3];
            if (elevation >= 0.0) {
                const double t = std::sqrt(std::sin(elevation));
                const double horizon[3] = {1.05, 1.1, 1.2}, zenith[3] = {0.18, 0.34, 0.8};
                for (int i = 0; i < 3; ++i) c[i] = horizon[i] + (zenith[i] - horizon[i]) * t;
            } else {
                const double t = std::min(1.0, -elevation * 8.0);
                const double ground[3] = {0.16, 0.13, 0.1};
                for (int i = 0; i < 3; ++i) c[i] = 0.6 + (ground[i] - 0.6) * t;
            }
            const double cosAngle
                = std::max(-1.0, std::min(1.0, d[0] * sun[0] + d[1] * sun[1] + d[2] * sun[2]));
            const double angle = std::acos(cosAngle);
            const double glow
                = 2000.0 * std::exp(-angle * angle / (2.0 * 0.02 * 0.02)) + 1.5 * std::exp(-angle / 0.15);
            const double tint[3] = {1.0, 0.92, 0.8};
            for (int i = 0; i < 3; ++i) rgb[(size_t(y) * width + x) * 3 + i] = float(c[i] + glow * tint[i]);
        }
    }
    return rgb;
}

// An 8 x 8 checker of warm white and slate, straight RGBA.
std::vector<unsigned char> checkerPixels(int side)
{
    const unsigned char light[3] = {232, 226, 212}, dark[3] = {52, 60, 74};
    std::vector<unsigned char> px(size_t(side) * side * 4);
    const int cell = side / 8;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const unsigned char* c = ((x / cell + y / cell) % 2) ? dark : light;
            unsigned char* p = &px[(size_t(y) * side + x) * 4];
            p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
        }
    return px;
}

// ---- The scene ----------------------------------------------------------------------------

hv::math::Mat4d translation(double x, double y, double z)
{
    hv::math::Mat4d m {};
    m(0, 0) = m(1, 1) = m(2, 2) = m(3, 3) = 1.0;
    m(3, 0) = x, m(3, 1) = y, m(3, 2) = z;
    return m;
}

// Rows are the axes, row 3 the position; the camera looks along its third axis.
hv::math::Mat4d lookAt(const double eye[3], const double target[3])
{
    double f[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
    auto normalize = [](double* v) {
        const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int i = 0; i < 3; ++i) v[i] /= l;
    };
    normalize(f);
    double r[3] = {f[2], 0.0, -f[0]}; // up x forward, up = +y
    normalize(r);
    const double u[3] = {f[1] * r[2] - f[2] * r[1], f[2] * r[0] - f[0] * r[2], f[0] * r[1] - f[1] * r[0]};
    hv::math::Mat4d m {};
    for (int i = 0; i < 3; ++i) {
        m(0, i) = r[i];
        m(1, i) = u[i];
        m(2, i) = f[i];
        m(3, i) = eye[i];
    }
    m(3, 3) = 1.0;
    return m;
}

// A node's first motion step: the definition may give the "steps" array a default element, which
// is the one the renderer reads; a step appended after it would be ignored.
Input firstStep(Node node)
{
    Input steps = node["steps"];
    if (steps.isNullHandle()) return Input();
    return steps.inputCount() > 0 ? steps.input(0UL) : steps.appendElement();
}

bool setXform(Node xform, const hv::math::Mat4d& m)
{
    Input step = firstStep(xform);
    return !step.isNullHandle() && step["xform"].setMat4(m);
}

bool addChild(Node parent, Node child)
{
    Input slot = parent["children"].appendElement();
    return !slot.isNullHandle() && slot.setNode(child);
}

// A unit cube standing on the origin, four points and UVs of its own on each face.
bool setCube(Node mesh)
{
    static const int faces[6][4][3]
        = {{{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {{1, 0, 1}, {1, 1, 1}, {0, 1, 1}, {0, 0, 1}},
            {{0, 0, 1}, {0, 1, 1}, {0, 1, 0}, {0, 0, 0}}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}},
            {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}, {{0, 0, 1}, {0, 0, 0}, {1, 0, 0}, {1, 0, 1}}};
    static const float corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    std::vector<float> points, uvs;
    std::vector<uint32_t> polygons;
    for (int f = 0; f < 6; ++f)
        for (int k = 0; k < 4; ++k) {
            for (int i = 0; i < 3; ++i) points.push_back(float(faces[f][k][i]) - (i == 1 ? 0.0f : 0.5f));
            uvs.push_back(corners[k][0]), uvs.push_back(corners[k][1]);
            polygons.push_back(uint32_t(f * 4 + k));
        }
    Input step = firstStep(mesh);
    return !step.isNullHandle()
        && mesh["polygons"].setBuffer(hv::BufRef {polygons.data(), hv::DataType::Vec4u, 6, 0, 0, false})
        && step["points"].setBuffer(hv::BufRef {points.data(), hv::DataType::Pos3f, 24, 0, 0, false})
        && step["uvs"].setBuffer(hv::BufRef {uvs.data(), hv::DataType::Vec2f, 24, 0, 0, false})
        && mesh["normals"].setString("flat");
}

Node make(Scene& scene, const char* type, const char* name, bool& ok)
{
    Node n = scene.createNode(type, name, "");
    if (n.isNullHandle()) {
        std::fprintf(stderr, "cannot create %s node %s\n", type, name);
        ok = false;
    }
    return n;
}

// The images are found by their names beside the scene or in its "res" folder.
bool buildScene(Scene& scene)
{
    bool ok = scene.loadDefs("");
    Node world = scene.world(true), settings = scene.settings(true);
    ok = ok && !world.isNullHandle() && !settings.isNullHandle();

    Node camera = make(scene, "camera", "camera", ok);
    Node lens = make(scene, "thinLens", "lens", ok);
    Node sensor = make(scene, "sensor", "sensor", ok);
    Node cameraXform = make(scene, "xform", "cameraXform", ok);
    Node sky = make(scene, "imageDome", "sky", ok);
    Node ground = make(scene, "groundPlane", "ground", ok);
    Node groundMaterial = make(scene, "principled", "groundMaterial", ok);
    Node cubeXform = make(scene, "xform", "cubeXform", ok);
    Node cube = make(scene, "mesh", "cube", ok);
    Node cubeMaterial = make(scene, "principled", "cubeMaterial", ok);
    Node checker = make(scene, "fileTexture", "checkerTexture", ok);
    Node beauty = make(scene, "beautyPass", "beauty", ok);
    if (!ok) return false;

    const double eye[3] = {2.4, 1.7, -3.2}, target[3] = {0.0, 0.45, 0.0};
    // The image sky is about 1 at the horizon (683 cd/m^2 at unit intensity): EV 7 puts the lit
    // ground near the middle of the picture's range, where the default EV 14 left it nearly black.
    ok = camera["resolution"].setVec2(hv::math::Vec2d {{480.0, 320.0}}) && camera["ev"].setReal(7.0)
        && camera["lens"].setNode(lens) && camera["sensor"].setNode(sensor)
        && setXform(cameraXform, lookAt(eye, target)) && addChild(cameraXform, camera)
        && addChild(world, cameraXform);

    ok = ok && sky.setPath("", "sky", ".exr");
    ok = ok && groundMaterial["base"]["color"].setRgba(hv::math::Rgbad {0.45, 0.45, 0.45, 1.0})
        && ground["material"].setNode(groundMaterial);

    ok = ok && checker.setPath("", "checker", ".png")
        && cubeMaterial["base"]["color"].connect(checker.output("outColor"))
        && cubeMaterial["specular"]["roughness"].setReal(30.0) && setCube(cube)
        && setXform(cubeXform, translation(0.0, 0.0, 0.0)) && cubeXform["material"].setNode(cubeMaterial)
        && addChild(cubeXform, cube) && addChild(world, cubeXform);

    ok = ok && settings["camera"].setNode(camera) && settings["environment"].setNode(sky)
        && settings["groundPlane"].setNode(ground) && settings["beautyPass"].setNode(beauty);
    return ok;
}

// ---- Files ----------------------------------------------------------------------------------

bool writeBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

std::vector<unsigned char> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces every occurrence of a text by another of the same length.
bool replaceText(std::vector<unsigned char>& bytes, const std::string& from, const std::string& to)
{
    if (from.empty() || from.size() != to.size()) return false;
    bool found = false;
    for (size_t i = 0; i + from.size() <= bytes.size(); ++i)
        if (std::memcmp(&bytes[i], from.data(), from.size()) == 0) {
            std::memcpy(&bytes[i], to.data(), to.size());
            found = true;
        }
    return found;
}

// What changes from one run to the next is made fixed: the write time in the header (after
// "QSX" and the 64-bit file version, a text with a 64-bit length) and the digest of the
// running program that the node-library list records for the core library, which becomes
// the digest of the core definition text.
bool fixSceneFile(const std::string& path, const Scene& scene)
{
    std::vector<unsigned char> bytes = readBytes(path);
    const size_t at = 3 + 8;
    if (bytes.size() < at + 8) return false;
    uint64_t len = 0;
    for (int i = 0; i < 8; ++i) len |= uint64_t(bytes[at + i]) << (8 * i);
    const std::string fixedTime = "2026-04-24T00:00:00+0000";
    if (len != fixedTime.size() || bytes.size() < at + 8 + len) return false;
    std::memcpy(&bytes[at + 8], fixedTime.data(), len);

    const hv::StringVector ids = scene.libIDs();
    if (ids.size() != 1) return false;
    const std::string programHash = scene.libInfo(ids[0]).libHash().buf();
    const auto& core = hv::didod_sdk::coreQndText();
    std::string textHash = hv::sha256(reinterpret_cast<const char*>(core.data), core.size).buf();
    for (char& c : textHash) c = char(std::tolower(static_cast<unsigned char>(c)));
    return replaceText(bytes, programHash, textHash) && writeBytes(path, bytes);
}

// Entry times in a zip archive are local times taken from the files.
bool fixFileTime(const std::string& path)
{
    const struct timeval times[2] = {{1776988800, 0}, {1776988800, 0}}; // 2026-04-24 00:00 UTC
    return ::chmod(path.c_str(), 0644) == 0 && ::utimes(path.c_str(), times) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_preview <output.qsz>\n");
        return 2;
    }
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const std::string out = std::filesystem::absolute(argv[1]).string();
    std::string folder = (std::filesystem::temp_directory_path() / "make-preview-XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
        std::fprintf(stderr, "cannot create a work folder\n");
        return 1;
    }
    const std::string skyPath = folder + "/sky.exr", checkerPath = folder + "/checker.png";
    // The scene file carries the archive's stem, which puts it at the top level.
    const std::string scenePath = folder + "/" + std::filesystem::path(out).stem().string() + ".qsx";

    const int skyWidth = 256, skyHeight = 128, checkerSide = 128;
    const std::vector<unsigned char> checker = checkerPixels(checkerSide);
    bool ok = writeBytes(skyPath, exrHalfRgb(skyWidth, skyHeight, skyPixels(skyWidth, skyHeight)))
        && hv::didod_sdk::writeStraightPng(
            checkerPath.c_str(), checkerSide, checkerSide, checker.data(), true);
    if (!ok) std::fprintf(stderr, "cannot write the images\n");

    Scene scene;
    if (ok && !buildScene(scene)) {
        std::fprintf(stderr, "cannot build the scene\n");
        ok = false;
    }
    if (ok && !(scene.write(scenePath.c_str(), nullptr) && fixSceneFile(scenePath, scene))) {
        std::fprintf(stderr, "cannot write the scene\n");
        ok = false;
    }
    // The scene goes last, so an interrupted expansion never leaves a scene without its images.
    const std::vector<std::string> files = {skyPath, checkerPath, scenePath};
    for (const std::string& f : files) ok = ok && fixFileTime(f);
    hv::StringVector list;
    for (const std::string& f : files) list.push_back(f.c_str());
    if (ok && !hv::fs::writeQsz(out.c_str(), list, nullptr)) {
        std::fprintf(stderr, "cannot write %s\n", out.c_str());
        ok = false;
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (ok)
        std::printf("%s: %llu bytes\n", out.c_str(), (unsigned long long)std::filesystem::file_size(out, ec));
    return ok ? 0 : 1;
}
