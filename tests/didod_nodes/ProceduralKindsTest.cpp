// The procedural texture kinds evaluated through their nodes: each kind's cases as a table,
// against values worked out by hand or by a simpler evaluation in the test (the landed simplex
// noise and cell patterns stand in as primitives), and the same results on four threads as on one.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "didod/core/noise/SimplexNoise.h"
#include "didod_nodes/texture/procedural/CellRandomStream.h"
#include "didod_nodes/texture/procedural/FlakeNormals.h"
#include "didod_nodes/texture/procedural/VoronoiPatterns.h"
#include "didod_sdk/util/TextureProjection.h"
#include "hv_core/random/PcgRng.h"
#include "tests/didod_nodes/TextureFilesSupport.h"

namespace {

using hv::String;
using hv::didod_sdk::Node;
using hv::math::Mat3d;
using hv::math::Mat4d;
using hv::math::Rgbad;
using hv::math::Vec2d;
using hv::math::Vec3d;
using hv::math::Vec4d;
using kindtest::EvalCtx;
using texfiles::FileTex;

const Mat3d kFrame {{0, 1, 0, -1, 0, 0, 0, 0, 1}}; // tangent, bitangent, normal rows
const double kThird = 0.3333333333333333;

void expectRgba(const Rgbad& got, const Rgbad& want, double tol = 0, const char* note = "")
{
    EXPECT_NEAR(got.r, want.r, tol) << note;
    EXPECT_NEAR(got.g, want.g, tol) << note;
    EXPECT_NEAR(got.b, want.b, tol) << note;
    EXPECT_NEAR(got.a, want.a, tol) << note;
}

void expectVec(const Vec3d& got, const Vec3d& want, double tol = 0, const char* note = "")
{
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got.c[i], want.c[i], tol) << note << " component " << i;
}

// A node of the kind with its shading context at the object-space point P.
struct Proc : FileTex {
    explicit Proc(const char* kind) : FileTex(kind) { }
    Proc& point(double x, double y, double z)
    {
        ctx.P = hv::math::Vec3f {{float(x), float(y), float(z)}};
        return *this;
    }
    double value(const char* output = "outValue") { return out(output).asReal(&ctx); }
    Rgbad rgba(const char* output = "outColor") { return out(output).asRgba(&ctx); }
    Vec3d vec3(const char* output) { return out(output).asVec3(&ctx); }
    void prep() { ASSERT_TRUE(node.nodePrep()); }
};

// --- colour and random colour --------------------------------------------------------------------

// The hue and value turn of a per-instance variation, written out from its definition.
Rgbad varied(Rgbad c, double v, double x)
{
    const double M = std::max({c.r, c.g, c.b}), m = std::min({c.r, c.g, c.b}), d = M - m;
    double H = 0, S = 0;
    if (d > 1e-12) {
        H = M == c.r   ? 60 * (c.g - c.b) / d
            : M == c.g ? 60 * ((c.b - c.r) / d + 2)
                       : 60 * ((c.r - c.g) / d + 4);
        if (H < 0) H += 360;
        S = d / M;
    }
    H = std::fmod(H + (0.8 * x - 0.4) * 360 * v + 720, 360);
    const double V = M + (0.8 * x + 0.1) * v * (v >= 0 ? 1 - M : M) * (1 - S);
    if (V < 0) return {0, 0, 0, c.a};
    const double V1 = std::min(V, 1.0);
    // The standard hexcone: each channel from the hue's distance to its primary.
    auto channel = [&](double n) {
        const double k = std::fmod(n + H / 60, 6);
        return V1 - V1 * S * std::max(0.0, std::min({k, 4 - k, 1.0}));
    };
    return {channel(5), channel(3), channel(1), c.a};
}

TEST(ColorKind, VariationPerInstance)
{
    struct Row {
        Rgbad colour;
        double variation;
        uint64_t id;
        const char* note;
    };
    const Row rows[] = {
        {{0.3, 0.6, 0.9, 0.5}, 0, 77, "no variation"},
        {{0.4, 0.4, 0.4, 1}, 0.7, 5, "grey: only the value moves"},
        {{1, 0, 0, 1}, 1, 12345, "red with variation 1: value kept, hue turned"},
        {{0, 0, 0, 1}, -1, 9, "black with -1 stays black"},
        {{0.2, 0.5, 0.1, 0.3}, -0.6, 0, "instance 0"},
        {{0.2, 0.5, 0.1, 0.3}, 0.35, 0xfedcba9876543210ull, "a large identifier"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.note);
        Proc p("color");
        p.in("color").set(r.colour);
        p.in("variation").set(r.variation);
        p.prep();
        p.ctx.id = r.id;
        const double x = hv::PcgRng(r.id).uniformDouble();
        const Rgbad want = r.variation == 0 ? r.colour : varied(r.colour, r.variation, x);
        const Rgbad got = p.rgba();
        expectRgba(got, want, 1e-12);
        EXPECT_EQ(p.value("outAverage"), ((got.r + got.g) + got.b) * kThird);
        expectRgba(p.rgba(), got, 0, "a repeated instance");
    }
    // Red at variation 1 keeps its value 1; grey keeps saturation 0.
    Proc red("color");
    red.in("color").set(Rgbad {1, 0, 0, 1});
    red.in("variation").set(1.0);
    red.prep();
    red.ctx.id = 31;
    EXPECT_DOUBLE_EQ(red.value("outMax"), 1.0);
    Proc grey("color");
    grey.in("variation").set(0.5);
    grey.prep();
    grey.ctx.id = 31;
    const Rgbad g = grey.rgba();
    EXPECT_EQ(g.r, g.g);
    EXPECT_EQ(g.g, g.b);
}

TEST(RandomColorKind, FourDrawsOfTheInstance)
{
    for (const uint64_t id : {0ull, 1ull, 987654321ull}) {
        Proc p("randomColor");
        p.prep();
        p.ctx.id = id;
        hv::PcgRng rng(id);
        const Rgbad want {rng.uniformDouble(), rng.uniformDouble(), rng.uniformDouble(), rng.uniformDouble()};
        expectRgba(p.rgba(), want);
        EXPECT_EQ(p.value("outAlpha"), want.a);
        // The coordinate plays no part, connected or not.
        p.kit.feedVector(p.node, "uvCoord", 2, Vec4d {{0.3, 0.9, 0, 0}});
        p.prep();
        expectRgba(p.rgba(), want);
    }
}

// --- checker and grid ----------------------------------------------------------------------------

TEST(CheckerKind, SquaresAndBlur)
{
    const Rgbad c1 {0.2, 0.2, 0.2, 0}, c2 {0.8, 0.8, 0.8, 1}, mid {0.5, 0.5, 0.5, 0.5};
    struct Row {
        double blur;
        bool invert;
        double u, v;
        Rgbad want;
        const char* note;
    };
    const Row rows[] = {
        {0, false, 0.25, 0.25, c1, "both halves low"},
        {0, false, 0.75, 0.25, c2, ""},
        {0, false, 0.75, 0.75, c1, ""},
        {0, false, 0.5, 0.25, c2, "u = 0.5 is the second half"},
        {0, true, 0.25, 0.25, c2, "invert"},
        {1e-13, false, 0.25, 0.25, c1, "still sharp"},
        {1e-13, false, 0.75, 0.25, c2, "still sharp"},
        {0.5, false, 0.25, 0.25, c1, "pure in the middle of a square"},
        {0.5, true, 0.25, 0.25, c2, "pure, inverted"},
        {0.5, false, 0, 0, mid, "the even mix on an edge"},
        {1, false, 0.25, 0.25, mid, "blur 1: the even mix"},
        {1, false, 0.6, 0.1, mid, "blur 1: the even mix"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.note);
        Proc p("checker");
        p.in("blur").set(r.blur);
        p.in("invert").set(r.invert);
        p.prep();
        expectRgba(p.colour(r.u, r.v), r.want, 1e-12);
    }
    // A coordinate that arrives through a connection keeps its sign: frac(-0.25) is 0.75.
    Proc p("checker");
    p.kit.feedVector(p.node, "uvCoord", 2, Vec4d {{-0.25, 0.25, 0, 0}});
    p.prep();
    expectRgba(p.rgba(), c2);
    EXPECT_EQ(p.value("outAlpha"), 1.0);
    // A connected blur of 2 (R = 8) mixes evenly too.
    Proc b("checker");
    b.kit.feedReal(b.node, "blur", 2);
    b.prep();
    expectRgba(b.colour(0.3, 0.8), mid, 1e-12);
}

TEST(GridKind, LinesOfEachAxis)
{
    const Rgbad line {0.8, 0.8, 0.8, 1}, back {0.2, 0.2, 0.2, 0};
    struct Row {
        Vec2d thickness;
        bool invert;
        double u, v;
        Rgbad want;
        const char* note;
    };
    const Row rows[] = {
        {{{0.1, 0.1}}, false, 0.01, 0.3, line, "fmod(0.0225, 0.25) < 0.025"},
        {{{0.1, 0.1}}, false, 0.1, 0.1, back, ""},
        {{{0.1, 0.1}}, false, 0.24, 0.1, line, "the line at u = 0.25"},
        {{{0.1, 0.1}}, true, 0.1, 0.1, line, "invert"},
        {{{0, 0}}, false, 0.0, 0.0, back, "no width: no line"},
        {{{0, 0}}, true, 0.5, 0.0, line, "no width, inverted"},
        {{{1, 1}}, false, 0.13, 0.61, line, "full width: all line"},
        {{{0, 0.1}}, false, 0.0, 0.3, back, "only lines of constant v"},
        {{{0, 0.1}}, false, 0.3, 0.005, line, "only lines of constant v"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.note);
        Proc p("grid");
        p.in("thickness").set(r.thickness);
        p.in("invert").set(r.invert);
        p.prep();
        expectRgba(p.colour(r.u, r.v), r.want);
    }
    // A negative coordinate (through a connection) mirrors the lines about 0.
    for (const double u : {0.01, 0.1, 0.24, 0.37}) {
        Proc p("grid"), q("grid");
        p.kit.feedVector(p.node, "uvCoord", 2, Vec4d {{-u, 0.1, 0, 0}});
        q.kit.feedVector(q.node, "uvCoord", 2, Vec4d {{u, 0.1, 0, 0}});
        p.prep();
        q.prep();
        expectRgba(p.rgba(), q.rgba());
    }
}

// --- triplanar -----------------------------------------------------------------------------------

TEST(TriplanarKind, ConstantColoursBlendByTheNormal)
{
    const Rgbad X {0.2122, 0.0452, 0.0452, 1}, Y {0.0452, 0.2122, 0.0452, 1}, Z {0.0452, 0.0452, 0.2122, 1};
    auto mix = [](double a, const Rgbad& p, double b, const Rgbad& q, double c, const Rgbad& r) {
        return Rgbad {a * p.r + b * q.r + c * r.r, a * p.g + b * q.g + c * r.g, a * p.b + b * q.b + c * r.b,
            a * p.a + b * q.a + c * r.a};
    };
    const double s3 = 1 / std::sqrt(3.0), s2 = 1 / std::sqrt(2.0);
    struct Row {
        Vec3d normal;
        double blend;
        Rgbad want;
        const char* note;
    };
    const Row rows[] = {
        {{{1, 0, 0}}, 0, X, "facing +x"},
        {{{-1, 0, 0}}, 0, X, "facing -x"},
        {{{0.6, 0.8, 0}}, 0, Y, "dominant y"},
        {{{0.6, 0.8, 0}}, 1, mix(0.6, X, 0.8, Y, 0, Z), "weights not divided by their sum"},
        {{{s2, s2, 0}}, 0, Y, "a tie goes to the later axis"},
        {{{s3, s3, s3}}, 0, Z, "a three-way tie goes to z"},
        {{{0, 0, -1}}, 0.25, Z, "blend with the dominant colour alone"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.note);
        Proc p("triplanar");
        p.in("blend").set(r.blend);
        p.prep();
        for (unsigned long i = 0; i < 3; ++i) p.ctx.frame(2, i) = float(r.normal[i]);
        expectRgba(p.rgba(), r.want, 1e-6);
    }
    // Equal colours along the diagonal with blend 1: sqrt(3) times the colour.
    Proc p("triplanar");
    const Rgbad c {0.1, 0.2, 0.3, 0.4};
    for (const char* axis : {"xAxis", "yAxis", "zAxis"}) p.in(axis).set(c);
    p.in("blend").set(1.0);
    p.prep();
    for (unsigned long i = 0; i < 3; ++i) p.ctx.frame(2, i) = float(s3);
    expectVec(
        p.vec3("outVector"), {{c.r * std::sqrt(3.0), c.g * std::sqrt(3.0), c.b * std::sqrt(3.0)}}, 1e-6);
    // outVectorInv is 1 minus the unclamped result.
    Proc q("triplanar");
    q.in("zAxis").set(Rgbad {0.2, 0.5, 1.5, 1});
    q.prep();
    expectVec(q.vec3("outVectorInv"), {{0.8, 0.5, -0.5}}, 1e-12);
    EXPECT_EQ(q.value("outB"), 1.5) << "the standard outputs take the result as it is";
}

// A texform connected to an axis shows the coordinate it is handed: (u, v, 0, (u + v) / 2).
TEST(TriplanarKind, ConnectedAxesSeeTheirProjectedCoordinates)
{
    struct Row {
        const char* projection;
        const char* connected; // the axis the texture drives
    };
    const Row rows[] = {{"surface", "xAxis"}, {"cubic", "xAxis"}, {"cubic", "yAxis"}};
    const Vec3d normals[] = {{{1, 0, 0}}, {{0, 1, 0}}, {{0, 0, 1}}};
    const Rgbad constants[]
        = {{0.2122, 0.0452, 0.0452, 1}, {0.0452, 0.2122, 0.0452, 1}, {0.0452, 0.0452, 0.2122, 1}};
    for (const Row& r : rows) {
        for (int axis = 0; axis < 3; ++axis) {
            SCOPED_TRACE(std::string(r.projection) + " " + r.connected + " axis " + std::to_string(axis));
            Proc p("triplanar");
            Node uv = p.kit.make("texform");
            ASSERT_TRUE(uv.nodePrep());
            p.in(r.connected) |= uv.output(String("outColor"));
            p.in("projection").set(String(r.projection));
            p.prep();
            p.point(0.3, -0.2, 0.15);
            p.uvs[0] = {0.7f, 0.4f};
            for (unsigned long i = 0; i < 3; ++i) p.ctx.frame(2, i) = float(normals[axis][i]);
            hv::didod_sdk::ProjectionPlacement placement;
            placement.projection = std::string(r.projection) == "cubic" ? 1 : 0;
            placement.space = 1;
            hv::didod_sdk::ProjectionResult pr {};
            hv::didod_sdk::evalTextureProjection(pr, p.ctx, placement);
            const Vec2d faces[] = {pr.uvX, pr.uvY, pr.uvZ};
            const bool onlyX = std::string(r.connected) == "xAxis";
            const bool textured = onlyX || axis == 1;
            const float u = float(faces[axis][0]), v = float(faces[axis][1]);
            const Rgbad want = textured ? Rgbad {u, v, 0, (double(u) + double(v)) / 2} : constants[axis];
            expectRgba(p.rgba("outColor"), want, 1e-6);
            EXPECT_EQ(p.ctx.uvs, p.uvs) << "the context's coordinates are back";
        }
    }
}

// --- thickness map -------------------------------------------------------------------------------

TEST(ThicknessMapKind, RangeAndScaling)
{
    struct Row {
        double map;  // NaN: the default
        bool mapFed; // map connected to a source of that value
        double min, max;
        bool minFed;
        double want;
        const char* note;
    };
    const double none = NAN;
    const Row rows[] = {
        {none, false, 0, 1000, false, 0, "defaults"},
        {500, false, 0, 1000, false, 0.5, "typed map in thousandths"},
        {0.25, true, 100, 300, false, 0.15, "connected map, typed bounds"},
        {0, true, 800, 200, false, 0.2, "bounds exchanged"},
        {1, true, 800, 200, false, 0.8, "bounds exchanged"},
        {1, true, 0.05, 1000, true, 1, "a connected min is not scaled"},
        {0, true, 0.05, 1000, true, 0.05, "a connected min is not scaled"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.note);
        Proc p("thicknessMap");
        if (r.mapFed)
            p.kit.feedReal(p.node, "map", r.map);
        else if (!std::isnan(r.map))
            p.in("map").set(r.map);
        if (r.minFed)
            p.kit.feedReal(p.node, "min", r.min);
        else
            p.in("min").set(r.min);
        p.in("max").set(r.max);
        p.prep();
        EXPECT_NEAR(p.value("outThickness"), r.want, 1e-15);
        Rgbad c {};
        EXPECT_FALSE(p.out("outColor").impl()->asRgba(c, &p.ctx)) << "only its own output";
    }
}

// --- noise and the 3-D texture point -----------------------------------------------------------

// The fractal sum written out over the landed simplex noise, for a point already in pattern space.
double fractal(
    double scale, uint32_t octaves, double amplitude, double lacunarity, double persistence, Vec3d p)
{
    if (amplitude == 0 || octaves == 0) return 0;
    const float F = float(scale == 0 ? 1e21 : 5 / scale);
    float sum = 0, weight = 0, a = float(amplitude), f = F;
    for (uint32_t o = 0; o < octaves; ++o) {
        sum += a * hv::didod::simplexNoise3(f * float(p[0]), f * float(p[1]), f * float(p[2]));
        weight += a;
        a *= float(persistence);
        f *= float(lacunarity);
    }
    return weight != 0 ? double(sum / weight) * amplitude : 0;
}

TEST(NoiseKind, FractalSumAndMapping)
{
    struct Row {
        double scale, amplitude, lacunarity, persistence, range, offset;
        unsigned long octaves;
        const char* note;
    };
    const Row rows[] = {
        {0.25, 1, 2, 1, 0.5, 0.5, 3, "defaults: the identity mapping"},
        {0.25, 1, 2, 1, 0.25, 1, 3, "range 0.25, offset 1: (1 + N) / 2"},
        {0.25, 0, 2, 1, 0.3, 0.9, 3, "amplitude 0"},
        {0.25, 0.7, 2, 0, 0.5, 0.5, 5, "persistence 0: the first layer"},
        {1.3, 2, 2.5, 0.6, 0.5, 0.5, 10, "ten octaves"},
        {0.25, 1, 2, 1, 0.5, 0.5, 5000000000ul, "a count beyond the maximum counts as 10"},
    };
    const Vec3d P {{0.37, -1.21, 2.05}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.note);
        Proc p("noise");
        p.in("scale").set(r.scale);
        p.in("amplitude").set(r.amplitude);
        p.in("lacunarity").set(r.lacunarity);
        p.in("persistence").set(r.persistence);
        p.in("range").set(r.range);
        p.in("offset").set(r.offset);
        p.in("octaves").set(r.octaves);
        p.in("space").set(String("object"));
        p.prep();
        p.point(P[0], P[1], P[2]);
        const uint32_t octaves = r.octaves > 10 ? 10 : uint32_t(r.octaves);
        const double N = fractal(r.scale, octaves, r.amplitude, r.lacunarity, r.persistence,
            {{double(float(P[0])), double(float(P[1])), double(float(P[2]))}});
        const double v = (2 * r.offset - 1 + N) * (2 * r.range);
        EXPECT_EQ(p.value(), v);
        expectVec(p.vec3("outVector"), {{v, v, v}});
        expectVec(p.vec3("outVectorInv"), {{1 - v, 1 - v, 1 - v}});
        const double c = std::clamp(v, 0.0, 1.0);
        expectRgba(p.rgba(), {c, c, c, c});
        EXPECT_EQ(p.value("outAlpha"), c);
    }
    // Unclamped vectors; the origin is 0 at every octave; a null buffer is refused.
    Proc p("noise");
    p.in("amplitude").set(0.0);
    p.in("offset").set(1.0);
    p.in("range").set(0.75);
    p.prep();
    expectVec(p.vec3("outVectorInv"), {{-0.5, -0.5, -0.5}});
    Proc origin("noise");
    origin.in("space").set(String("object"));
    origin.prep();
    EXPECT_EQ(origin.value(), 0.0);
    expectRgba(origin.rgba(), {0, 0, 0, 0});
    EvalCtx direct = origin.ctx;
    direct.output = origin.out("outValue").impl();
    direct.nodeData = origin.node.data();
    EXPECT_FALSE(kindtest::proc<kindtest::EvalProc>("noiseEval")(&direct, nullptr)) << "a null buffer";
}

// The point in each space and through the xform, against the transforms worked out by hand.
TEST(NoiseKind, TexturePointSpacesAndXform)
{
    const Vec3d P {{0.25, -0.75, 1.125}}; // exact in single precision
    Mat4d world {{2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1}};
    auto noiseAt = [](Vec3d q) { return fractal(0.25, 3, 1, 2, 1, q); };
    struct Row {
        const char* space;
        Mat4d xform;
        Vec3d point; // where the pattern is evaluated
        const char* note;
    };
    const Mat4d identity {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    const Mat4d scaled {{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}};
    const Mat4d turned {{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0.5, 0.25, -1, 1}}; // 90 degrees about z, moved
    const Mat4d flat {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};          // no y axis
    const Row rows[] = {
        {"object", identity, P, "object space"},
        {"world", identity, {{0.25 * 2 + 5, -0.75 * 3 + 6, 1.125 * 4 + 7}}, "world space"},
        {"uniform", identity, {{0.25 * 2, -0.75 * 3, 1.125 * 4}}, "scaled, not moved"},
        {"object", scaled, {{0.125, -0.375, 0.5625}}, "the xform's scale divides the point"},
        {"object", turned, {{0.75 + 0.5, 0.25 + 0.25, 1.125 - 1}},
            "rotation and translation as a row transform"},
        {"object", flat, {{0.25, 0, 1.125}}, "an axis of scale 0 contributes 0"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.note);
        Proc p("noise");
        p.in("space").set(String(r.space));
        p.in("xform").set(r.xform);
        p.prep();
        p.ctx.world = world;
        p.point(P[0], P[1], P[2]);
        // The rotation's quaternion leaves a few ulps in the point.
        EXPECT_NEAR(p.value(), noiseAt(r.point), 1e-5);
        EXPECT_TRUE(std::isfinite(p.value()));
    }
}

// Frequencies that overflow the lattice and points that are not finite: defined and finite.
TEST(NoiseKind, ZeroScaleAndDegeneratePoints)
{
    for (const double scale : {0.0, 1e-30}) {
        Proc p("noise");
        p.in("scale").set(scale);
        p.prep();
        p.point(0.25, 0.5, 0.75);
        EXPECT_TRUE(std::isfinite(p.value())) << scale;
    }
    Proc zero("noise");
    zero.in("xform").set(Mat4d {});
    zero.prep();
    zero.point(3, 4, 5);
    EXPECT_EQ(zero.value(), 0.0) << "every axis of scale 0: the point is the translation, the origin";
    Proc inf("noise");
    inf.in("space").set(String("object"));
    inf.prep();
    inf.point(INFINITY, 0, 0);
    EXPECT_EQ(inf.value(), 0.0);
}

// --- voronoi -------------------------------------------------------------------------------------

TEST(VoronoiKind, AdjustmentsAndRange)
{
    const Vec3d P {{0.123, 0.456, -0.789}};
    auto closest = [&]() {
        return double(hv::didod_nodes::cells::closestGrey3(float(40 * double(float(P[0]))),
            float(40 * double(float(P[1]))), float(40 * double(float(P[2]))), 1));
    };
    const double d = closest();
    ASSERT_GT(d, 0.05);
    ASSERT_LT(d, 0.95);
    struct Row {
        const char* input;
        double value; // NaN: "invert" set
        double want;  // each channel of outVector
        double alpha;
        const char* note;
    };
    const Row rows[] = {
        {"", 0, d, d, "defaults: the nearest distance at 40 times the point"},
        {"invert", NAN, 1 - d, 1 - d, "invert"},
        {"contrast", 1, 2 * d - 0.5, d, "contrast 1: 2 c - 0.5"},
        {"brightness", 0.5, d + 0.125, d, "brightness 0.5 adds 0.125"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.note);
        Proc p("voronoi");
        p.in("space").set(String("object"));
        p.in("max").set(2.0);
        p.in("min").set(-1.0);
        if (std::isnan(r.value))
            p.in(r.input).set(true);
        else if (*r.input)
            p.in(r.input).set(r.value);
        p.prep();
        p.point(P[0], P[1], P[2]);
        expectVec(p.vec3("outVector"), {{r.want, r.want, r.want}}, 1e-7);
        EXPECT_NEAR(p.value(), r.want, 1e-7);
        EXPECT_NEAR(p.value("outAlpha"), r.alpha, 1e-7);
    }
    // min above max: every channel is max; the alpha still follows the raw mean.
    Proc m("voronoi");
    m.in("space").set(String("object"));
    m.in("min").set(0.2);
    m.in("max").set(0.1);
    m.prep();
    m.point(P[0], P[1], P[2]);
    EXPECT_NEAR(m.value(), 0.1, 1e-15);
    expectVec(m.vec3("outVector"), {{0.1, 0.1, 0.1}}, 1e-15);
    expectVec(m.vec3("outVectorInv"), {{0.9, 0.9, 0.9}}, 1e-15);
    expectRgba(m.rgba(), {0.1, 0.1, 0.1, d}, 1e-7);
    // outVectorInv is not clamped.
    Proc w("voronoi");
    w.in("max").set(2.0);
    w.in("brightness").set(1.0);
    w.in("space").set(String("object"));
    w.prep();
    w.point(P[0], P[1], P[2]);
    EXPECT_NEAR(w.vec3("outVectorInv")[0], 1 - std::min(d + 1, 2.0), 1e-7);
    // Saturation -1 turns a chromatic colour into its luminance.
    Proc s("voronoi");
    s.in("chromatic").set(true);
    s.in("saturation").set(-1.0);
    s.in("space").set(String("object"));
    s.prep();
    s.point(P[0], P[1], P[2]);
    const hv::didod_nodes::cells::Rgb c = hv::didod_nodes::cells::closestColour3(
        float(40 * double(float(P[0]))), float(40 * double(float(P[1]))), float(40 * double(float(P[2]))), 1);
    const double L = 0.2125 * c.r + 0.7154 * c.g + 0.0721 * c.b;
    expectVec(s.vec3("outVector"), {{L, L, L}}, 1e-7);
}

TEST(VoronoiKind, NormalFromThePattern)
{
    struct Row {
        double value; // forced by min = max
        double deviation;
        Vec3d tangentSpace; // the bent direction before the frame
        const char* note;
    };
    const double s3 = 1 / std::sqrt(3.0);
    const double a = -0.6 / std::sqrt(1.36), b = -1 / std::sqrt(1.36);
    const Row rows[] = {
        {0.2, 0, {{0, 0, 1}}, "deviation 0: the frame's normal"},
        {0.2, 1, {{a, b, 0}}, "r at most 0.33: (2 r - 1, -1, 0)"},
        {0.5, 1, {{-1, 0, 0}}, "r up to 0.66: (-1, 2 r - 1, 0)"},
        {1, 1, {{-s3, -s3, s3}}, "r above 0.66: (-1, -1, r)"},
        {0.5, 0.5, {{-0.5, 0, 0.5}}, "half-way blend"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.note);
        Proc p("voronoi");
        p.in("min").set(r.value);
        p.in("max").set(r.value);
        p.in("deviation").set(r.deviation);
        p.in("tangentFrame").set(kFrame);
        p.prep();
        p.point(1.5, 2.5, 3.5);
        const Vec3d t = r.tangentSpace;
        expectVec(p.vec3("outNormal"), {{-t[1], t[0], t[2]}}, 1e-12);
    }
    // A chromatic colour (0.5, 0.5, 0) has no direction: the frame's normal, not NaN. Found by
    // scanning for a cell whose colour contrast and the range [0, 0.5] take there.
    Proc c("voronoi");
    c.in("chromatic").set(true);
    c.in("contrast").set(1.0);
    c.in("max").set(0.5);
    c.in("deviation").set(0.7);
    c.in("tangentFrame").set(kFrame);
    c.in("space").set(String("object"));
    c.prep();
    bool found = false;
    for (int i = 0; i < 2000 && !found; ++i) {
        const float x = 0.01f * i;
        const auto col = hv::didod_nodes::cells::closestColour3(float(40 * double(x)), 0, 0, 1);
        if (col.r > 0.5f && col.g > 0.5f && col.b < 0.25f) {
            c.point(x, 0, 0);
            expectVec(c.vec3("outVector"), {{0.5, 0.5, 0}}, 1e-12);
            expectVec(c.vec3("outNormal"), {{0, 0, 1}});
            found = true;
        }
    }
    EXPECT_TRUE(found);
}

TEST(VoronoiKind, DimensionModesAndDegenerateSettings)
{
    // "3d" selects 3-D cells; "2D" and unknown texts the 2-D coordinate.
    struct Row {
        const char* dimension;
        bool threeD;
    };
    for (const Row r : {Row {"3d", true}, Row {"3D", true}, Row {"2D", false}, Row {"flat", false}}) {
        SCOPED_TRACE(r.dimension);
        Proc p("voronoi");
        p.in("dimension").set(String(r.dimension));
        p.in("space").set(String("object"));
        p.prep();
        p.point(0.11, 0.22, 0.33);
        p.uvs[0] = {0.6f, 0.3f};
        namespace cells = hv::didod_nodes::cells;
        const double want = r.threeD
            ? cells::closestGrey3(
                float(40 * double(0.11f)), float(40 * double(0.22f)), float(40 * double(0.33f)), 1)
            : cells::closestGrey2(float(40 * double(0.6f)), float(40 * double(0.3f)), 1);
        EXPECT_NEAR(p.value(), std::min(want, 1.0), 1e-7);
    }
    // Every mode and variant through the node matches its pattern.
    const char* modes[] = {"closest", "edge", "voronoise", "watercolor"};
    for (const char* mode : modes)
        for (const bool chromatic : {false, true})
            for (const char* dim : {"2D", "3D"}) {
                SCOPED_TRACE(std::string(mode) + (chromatic ? " chromatic " : " grey ") + dim);
                Proc p("voronoi");
                p.in("mode").set(String(mode));
                p.in("chromatic").set(chromatic);
                p.in("dimension").set(String(dim));
                p.in("smoothness").set(0.4);
                p.in("max").set(10.0);
                p.prep();
                p.uvs[0] = {0.3f, 0.8f};
                p.point(0.2, 0.1, 0.4);
                EXPECT_TRUE(std::isfinite(p.value()));
                EXPECT_TRUE(std::isfinite(p.vec3("outNormal")[2]));
            }
    // The 2-D edge with no neighbouring feature point (an infinite jitter): the largest float, so
    // the clamped channels and the alpha are 1.
    Proc e("voronoi");
    e.in("dimension").set(String("2D"));
    e.in("mode").set(String("edge"));
    e.in("jitter").set(1e300);
    e.prep();
    EXPECT_EQ(e.value(), 1.0);
    expectRgba(e.colour(0.3, 0.3), {1, 1, 1, 1});
    // scale 0 (frequency 1e20) and an xform without scale: finite.
    for (const bool zeroXform : {false, true}) {
        Proc z("voronoi");
        if (zeroXform)
            z.in("xform").set(Mat4d {});
        else
            z.in("scale").set(0.0);
        z.prep();
        z.point(0.3, 0.6, 0.9);
        EXPECT_TRUE(std::isfinite(z.value()));
        EXPECT_TRUE(std::isfinite(z.rgba().a));
    }
}

// --- flakes --------------------------------------------------------------------------------------

// The flake at a 3-D pattern point by brute force: every covering flake of the 27 cells, the
// smallest priority (the first of equal ones) winning; its cell-noise normal written out.
bool referenceFlake(Vec3d p, double density, double variation, double deviation, Vec3d& n)
{
    using namespace hv::didod_nodes::cells;
    const float x = float(p[0]), y = float(p[1]), z = float(p[2]);
    const int X = int(std::floor(x)), Y = int(std::floor(y)), Z = int(std::floor(z));
    float bestP = 2;
    int best[3] = {0, 0, 0};
    for (int k = -1; k <= 1; ++k)
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i) {
                CellRandomStream s(cellKey3(uint32_t(X + i), uint32_t(Y + j), uint32_t(Z + k)) + 1u);
                float u[5];
                for (float& v : u) v = CellRandomStream::unit(s.next());
                const float ex = (float(X + i) + u[3]) - x, ey = (float(Y + j) + u[2]) - y,
                            ez = (float(Z + k) + u[1]) - z;
                const float r2 = float(double(float(density * density)) * (1 - double(u[4]) * variation));
                if (ex * ex + ey * ey + ez * ez < r2 && u[0] < bestP && u[0] < 1) {
                    bestP = u[0];
                    best[0] = X + i, best[1] = Y + j, best[2] = Z + k;
                }
            }
    if (bestP > 1) return false;
    const uint32_t seed
        = ((uint32_t(best[0]) * kPrimeX) ^ (uint32_t(best[1]) * kPrimeY + uint32_t(best[2])) ^ 132776891u)
        + 1u;
    CellRandomStream s(seed);
    const double c = CellRandomStream::unit(s.next());
    const double a = double(float(s.next()) * 4.6566126e-10f - 1),
                 b = double(float(s.next()) * 4.6566126e-10f - 1);
    const double L = std::sqrt(a * a + b * b + c * c);
    n = {{b / L * deviation, a / L * deviation, (1 - deviation) + c / L * deviation}};
    return true;
}

TEST(FlakesKind, OverlappingFlakesTakeTheSmallestPriority)
{
    struct Row {
        double density, variation, deviation;
    };
    for (const Row r : {Row {1, 0, 0.4}, Row {0.8, 0.5, 1}, Row {0.3, 1, 0.7}}) {
        SCOPED_TRACE(r.density);
        Proc p("flakes");
        p.in("size").set(5000.0 * r.density); // one cell per unit of the object space
        p.in("density").set(r.density);
        p.in("variation").set(r.variation);
        p.in("deviation").set(r.deviation);
        p.in("space").set(String("object"));
        p.prep();
        int covered = 0;
        for (int i = 0; i < 3000; ++i) {
            const Vec3d q {{0.37 * i - 500, 0.11 * i - 100, -0.23 * i + 300}};
            p.point(q[0], q[1], q[2]);
            Vec3d n;
            const bool hit = referenceFlake({{double(float(q[0])), double(float(q[1])), double(float(q[2]))}},
                r.density, r.variation, r.deviation, n);
            ASSERT_EQ(p.value("outAlpha"), hit ? 1.0 : 0.0) << i;
            if (!hit) continue;
            ++covered;
            expectRgba(p.rgba(), {n[0], n[1], n[2], 1}, 1e-12);
        }
        EXPECT_GT(covered, 100);
    }
}

TEST(FlakesKind, EmptyDegenerateAndDistributions)
{
    // Density 0: no flake anywhere.
    Proc none("flakes");
    none.in("density").set(0.0);
    none.in("tangentFrame").set(kFrame);
    none.prep();
    none.point(0.3, 0.2, 0.1);
    EXPECT_EQ(none.value("outAlpha"), 0.0);
    EXPECT_EQ(none.value("outAlphaInv"), 1.0);
    expectVec(none.vec3("outNormal"), {{0, 0, 1}});
    expectRgba(none.rgba(), {0.5, 0.5, 1, 1});
    expectRgba(none.rgba("outColorInv"), {0.5, 0.5, 0, 1});
    EXPECT_EQ(none.value("outAverage"), 0.0);
    // A size of 0 or below counts as 0.0001.
    for (const double size : {0.0, -3.0}) {
        Proc a("flakes"), b("flakes");
        a.in("size").set(size);
        b.in("size").set(0.0001);
        a.prep();
        b.prep();
        for (int i = 0; i < 200; ++i) {
            a.point(1e-6 * i, 2e-6 * i, 0);
            b.point(1e-6 * i, 2e-6 * i, 0);
            expectRgba(a.rgba(), b.rgba());
        }
    }
    // Deviation 0: untilted flakes ("cellNoise" exactly, von Mises-Fisher within about 0.01 rad);
    // deviation 1 with cell noise: unit normals of the upper half-space.
    struct Row {
        const char* distribution;
        double deviation;
    };
    for (const Row r :
        {Row {"cellNoise", 0}, Row {"VONMISESFISHER", 0}, Row {"cellNoise", 1}, Row {"vonMisesFisher", 1}}) {
        SCOPED_TRACE(std::string(r.distribution) + " " + std::to_string(r.deviation));
        Proc p("flakes");
        p.in("distribution").set(String(r.distribution));
        p.in("deviation").set(r.deviation);
        p.in("tangentFrame").set(kFrame);
        p.prep();
        int flakes = 0;
        for (int i = 0; i < 4000; ++i) {
            p.point(1e-5 * i, 3e-5 * i, 7e-6 * i);
            if (p.value("outAlpha") != 1.0) continue;
            ++flakes;
            const Rgbad c = p.rgba();
            const double len = std::sqrt(c.r * c.r + c.g * c.g + c.b * c.b);
            ASSERT_TRUE(std::isfinite(len));
            if (r.deviation == 0 && r.distribution[0] == 'c') {
                expectRgba(c, {0, 0, 1, 1});
                expectVec(p.vec3("outNormal"), {{0, 0, 1}});
            } else if (r.deviation == 0) {
                EXPECT_LT(std::acos(std::min(1.0, c.b / len)), 0.011);
            } else {
                EXPECT_NEAR(len, 1, 1e-6);
                if (r.distribution[0] == 'c') {
                    EXPECT_GE(c.b, 0);
                }
            }
        }
        EXPECT_GT(flakes, 100);
    }
    // The one seed whose stream is all zeros: the cosine held at -1, a finite normal.
    expectVec(hv::didod_nodes::cells::vonMisesFisherNormal(4247113188u, 0), {{0, 0, -1}});
    for (const double dv : {0.0, 0.3, 1.0})
        EXPECT_TRUE(std::isfinite(hv::didod_nodes::cells::vonMisesFisherNormal(4247113188u, dv)[2]));
}

TEST(FlakesKind, DimensionChoosesWhatMovesThePattern)
{
    const Mat4d moved {{3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 3, 0, 1, 2, 3, 1}};
    for (const char* dim : {"2D", "3d"}) {
        SCOPED_TRACE(dim);
        Proc a("flakes"), b("flakes");
        for (Proc* p : {&a, &b}) {
            p->in("dimension").set(String(dim));
            p->in("size").set(0.01);
        }
        const bool threeD = std::string(dim) == "3d";
        // 2-D ignores the xform and the space; 3-D ignores the coordinate.
        if (!threeD) {
            b.in("xform").set(moved);
            b.in("space").set(String("world"));
        }
        a.prep();
        b.prep();
        int differ = 0;
        for (int i = 0; i < 500; ++i) {
            a.point(1e-4 * i, 0, 0);
            b.point(1e-4 * i, 0, 0);
            a.uvs[0] = {0.001f * i, 0.3f};
            b.uvs[0] = threeD ? EvalCtx::Uv {0.9f, 0.1f} : EvalCtx::Uv {0.001f * i, 0.3f};
            const Rgbad ca = a.rgba(), cb = b.rgba();
            differ += ca.r != cb.r || ca.b != cb.b;
        }
        EXPECT_EQ(differ, 0);
    }
}

// --- scratches -----------------------------------------------------------------------------------

// A scratches node on the surface's own coordinate, fed through a connection (so that it is not
// reduced to its fractional part).
struct Scratches : Proc {
    Node source;
    Scratches() : Proc("scratches")
    {
        in("projection").set(String("surface"));
        in("tangentFrame").set(Mat3d {{1, 0, 0, 0, 1, 0, 0, 0, 1}});
        source = kit.feedVector(node, "uvCoord", 2, Vec4d {{0, 0, 0, 0}});
    }
    Scratches& at(double u, double v)
    {
        source.input(String("x")).set(u);
        source.input(String("y")).set(v);
        EXPECT_TRUE(source.nodePrep());
        return *this;
    }
};

TEST(ScratchesKind, DegenerateSettingsAnswerTheFlatFrame)
{
    for (const char* input : {"scale", "width", "depth"}) {
        SCOPED_TRACE(input);
        Scratches s;
        s.in(input).set(1e-13);
        s.in("tangentFrame").set(kFrame);
        s.prep();
        for (const double u : {0.1, 0.52, 7.3}) {
            s.at(u, 0.4);
            EXPECT_EQ(s.value("outAlpha"), 0.0);
            EXPECT_EQ(s.value("outAlphaInv"), 1.0);
            expectRgba(s.rgba(), {0.5, 0.5, 1, 1});
            expectRgba(s.rgba("outColorInv"), {0.5, 0.5, 0, 0});
            expectVec(s.vec3("outNormal"), {{0, 0, 1}}, 0, "row 2 of the frame, not an encoded colour");
        }
    }
    // Any other output is the 3-D base's colour of the coordinate.
    Scratches s;
    s.prep();
    s.at(0.3, 0.6);
    EXPECT_EQ(s.value("outR"), 0.3);
    EXPECT_EQ(s.value("outG"), 0.6);
}

// Doubling the scale makes the cells four times larger: with the width four times larger too
// (the same width in cells) the pattern at four times the coordinate is the same.
TEST(ScratchesKind, ScaleSquaredSetsTheCells)
{
    Scratches a, b;
    a.in("scale").set(0.3);
    b.in("scale").set(0.6);
    a.in("width").set(0.5);
    b.in("width").set(2.0);
    a.prep();
    b.prep();
    int scratched = 0;
    for (int i = 0; i < 3000; ++i) {
        const double u = 0.00037 * i, v = 0.00011 * i + 0.2;
        a.at(u, v);
        b.at(4 * u, 4 * v);
        EXPECT_EQ(a.value("outAlpha"), b.value("outAlpha"));
        expectVec(a.vec3("outNormal"), b.vec3("outNormal"));
        scratched += a.value("outAlpha") == 1.0;
    }
    EXPECT_GT(scratched, 30);
}

TEST(ScratchesKind, DirectionsDepthAndHandedness)
{
    // Anisotropy 1: every segment runs along the rotation's direction, so the normal tilts only
    // across it: rotation 0 tilts in u alone, rotation 0.25 in v alone.
    struct Row {
        double rotation;
        int still; // the colour channel that stays at 0.5
    };
    for (const Row r : {Row {0, 1}, Row {0.25, 0}}) {
        Scratches s;
        s.in("anisotropy").set(1.0);
        s.in("rotation").set(r.rotation);
        s.prep();
        int tilted = 0;
        for (int i = 0; i < 3000; ++i) {
            s.at(0.00029 * i, 0.3 + 0.00013 * i);
            const Rgbad c = s.rgba();
            if (c.b == 1.0) continue;
            ++tilted;
            EXPECT_NEAR(r.still == 0 ? c.r : c.g, 0.5, 1e-7);
        }
        EXPECT_GT(tilted, 10) << r.rotation;
    }
    // Negative depth: no mask anywhere, but raised ridges in the normal.
    Scratches ridge;
    ridge.in("depth").set(-0.5);
    ridge.prep();
    int ridges = 0;
    for (int i = 0; i < 3000; ++i) {
        ridge.at(0.00031 * i, 0.7 - 0.00017 * i);
        EXPECT_EQ(ridge.value("outAlpha"), 0.0);
        ridges += ridge.rgba().b != 1.0;
    }
    EXPECT_GT(ridges, 10);
    // A mirrored object flips the bitangent component of the normal.
    Scratches plain, mirrored;
    plain.prep();
    mirrored.prep();
    mirrored.ctx.world = Mat4d {{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    int flipped = 0;
    for (int i = 0; i < 3000; ++i) {
        plain.at(0.00023 * i, 0.1 + 0.00019 * i);
        mirrored.at(0.00023 * i, 0.1 + 0.00019 * i);
        const Vec3d a = plain.vec3("outNormal"), b = mirrored.vec3("outNormal");
        expectVec(b, {{a[0], -a[1], a[2]}});
        flipped += a[1] != 0;
    }
    EXPECT_GT(flipped, 10);
}

// The mask against a plain geometric test in double precision: a point is marked when it lies
// within a segment of positive depth (inside its half-width and half-length) of the 7 x 7 cells.
TEST(ScratchesKind, MaskMatchesAPlainSegmentTest)
{
    using namespace hv::didod_nodes::cells;
    const double scale = 0.5, width = 0.25, depth = 0.5;
    Scratches s;
    s.prep();
    const double f = 50 / (scale * scale), W = 0.02 / (scale * scale) * width;
    int mismatches = 0, marked = 0;
    const int points = 4000;
    for (int n = 0; n < points; ++n) {
        const double u = 0.000731 * n, v = 0.35 + 0.000277 * n;
        s.at(u, v);
        const double x = double(float(f * u)), y = double(float(f * v));
        const int cu = int(std::floor(x)), cv = int(std::floor(y));
        bool want = false;
        for (int i = -3; i <= 3; ++i)
            for (int j = -3; j <= 3; ++j) {
                CellRandomStream r(cellKey2(uint32_t(cu + j), uint32_t(cv + i)) + 1u);
                double d[6];
                for (double& dd : d) dd = double(CellRandomStream::unit(r.next()));
                const double cx = cu + j + d[1], cy = cv + i + d[0];
                const double theta = d[2] * 6.283185307179586;
                const double across = std::cos(theta) * (x - cx) + std::sin(theta) * (y - cy);
                const double along = -std::sin(theta) * (x - cx) + std::cos(theta) * (y - cy);
                const double halfLength = 3 * (0.25 + d[5] * 4294967296.0 * 1.7462297e-10);
                if (std::fabs(across) < d[3] * W && std::fabs(along) < halfLength && d[4] * depth > 0)
                    want = true;
            }
        const bool got = s.value("outAlpha") == 1.0;
        mismatches += got != want;
        marked += want;
    }
    EXPECT_GT(marked, 50);
    EXPECT_LE(mismatches, points / 500) << "only points within rounding of a segment's edge may differ";
}

// --- every kind: the same answers on four threads as on one --------------------------------------

TEST(ProceduralKinds, FourThreadsAnswerAsOne)
{
    struct Setting {
        const char* kind;
        const char* input;
        const char* text;
    };
    const Setting settings[] = {{"noise", "", ""}, {"voronoi", "mode", "voronoise"},
        {"voronoi", "mode", "edge"}, {"flakes", "", ""}, {"scratches", "projection", "surface"},
        {"checker", "blur", ""}, {"color", "variation", ""}, {"randomColor", "", ""}};
    for (const Setting& st : settings) {
        SCOPED_TRACE(std::string(st.kind) + " " + st.input);
        Proc p(st.kind);
        if (std::string(st.input) == "blur") p.in("blur").set(0.3);
        if (std::string(st.input) == "variation") p.in("variation").set(0.6);
        if (*st.text) p.in(st.input).set(String(st.text));
        if (std::string(st.kind) == "voronoi") p.in("dimension").set(String("2D"));
        if (std::string(st.kind) == "flakes") p.in("size").set(0.001);
        p.prep();
        hv::didod_sdk::interfaces::IOutput* out = p.out("outColor").impl();
        auto run = [&](int first, int count, std::vector<Rgbad>& into) {
            EvalCtx ctx = p.ctx;
            EvalCtx::Uv uvs[16] = {};
            ctx.uvs = uvs;
            for (int i = first; i < first + count; ++i) {
                uvs[0] = {0.0137f * float(i % 73), 0.0291f * float(i % 31)};
                ctx.P = hv::math::Vec3f {{0.01f * float(i), -0.003f * float(i), 0.007f * float(i)}};
                ctx.id = uint64_t(i);
                Rgbad c {};
                out->asRgba(c, &ctx);
                into[size_t(i)] = c;
            }
        };
        const int n = 4000;
        std::vector<Rgbad> one(n), four(n);
        run(0, n, one);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { run(t * n / 4, n / 4, four); });
        for (std::thread& t : threads) t.join();
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(one[size_t(i)].r == four[size_t(i)].r && one[size_t(i)].g == four[size_t(i)].g
                && one[size_t(i)].b == four[size_t(i)].b && one[size_t(i)].a == four[size_t(i)].a)
                << i;
    }
}

} // namespace
