// Physical checks of the materials rendered through the whole engine: white furnaces of every material
// kind of the core library against the value each must give (1, or for models that lose light by
// design a quadrature of their own formula), a subsurface body against a random walk done here, normal
// and bump maps against their analytic shading, and colours against colorimetry computed here.
// Tolerances come from the pixels' spread; the renders use fixed seeds, so the verdicts do not vary.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "didod/core/scattering/BssdfRW.h"
#include "didod/core/scattering/PhaseFunctions.h"
#include "didod/core/solvers/ziziro/EngineSettings.h"
#include "didod/core/spectral/ColorMatching.h"
#include "tests/didod_core/PhysicalRender.h"
#include "hv_core/math/Constants.h"

using namespace physical;

namespace {

using Rgba = hv::math::Rgbad;

void setColour(sdk::Node n, char const* input, double r, double g, double b)
{
    n[String(input)].set(Rgba {r, g, b, 1.0});
}

// Renders the material's furnace and checks the ratio against `expected` within four standard errors
// and `slack` (the bias a finite bounce budget or a table's accuracy may leave).
void expectFurnace(
    Furnace& f, sdk::Node const& material, double expected, double slack, double samples, char const* what)
{
    f.render(material, samples);
    if (::testing::Test::HasFatalFailure()) return;
    Ratio const r = furnaceRatio(f);
    std::printf("furnace %-28s %.4f (se %.4f), expected %.4f\n", what, r.value, r.se, expected);
    EXPECT_NEAR(r.value, expected, 4.0 * r.se + slack) << what;
}

// The mean over the object pixels of a value of the cosine at which the pixel centre's ray meets the
// sphere (weighted as the pixel means are: equally).
double meanOverSphere(Furnace& f, std::function<double(double)> const& ofCosine)
{
    Solver const& s = f.solver();
    double sum = 0.0;
    int n = 0;
    double3 const c {0, 0, kSphereDistance};
    for (auto [x, y] : f.objectPixels()) {
        double3 o, d;
        cameraRay(s, x + 0.5, y + 0.5, o, d);
        double const t = raySphere(o, d, c, kSphereRadius);
        if (t < 0) continue;
        double3 const p {o.x + t * d.x, o.y + t * d.y, o.z + t * d.z};
        double const cosine = -((p.x - c.x) * d.x + (p.y - c.y) * d.y + (p.z - c.z) * d.z) / kSphereRadius;
        sum += ofCosine(cosine);
        ++n;
    }
    return n ? sum / n : 0.0;
}

// What leaves a homogeneous sphere of scatterers with an index-matched boundary, entered along the camera
// rays of the object pixels, by an analog random walk (fixed seed) with the Schlick phase function of
// parameter k: the expected furnace ratio of a subsurface body of that single-scattering albedo and mean
// free path. A path ends at its 16385th scattering event, as the render's default limit of scattering
// events in media has it.
double sphereWalkAlbedo(Furnace& f, double albedo, double meanFreePath, int walks, double k = 0.0)
{
    Solver const& s = f.solver();
    auto const pixels = f.objectPixels();
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> U(0.0, 1.0);
    double3 const c {0, 0, kSphereDistance};
    double const r2 = kSphereRadius * kSphereRadius;
    double sum = 0.0;
    for (int i = 0; i < walks; ++i) {
        auto [px, py] = pixels[size_t(U(rng) * pixels.size()) % pixels.size()];
        double3 o, d;
        cameraRay(s, px + U(rng), py + U(rng), o, d);
        double const t = raySphere(o, d, c, kSphereRadius);
        if (t < 0) {
            sum += 1.0; // a ray past the rim sees the sky
            continue;
        }
        double3 p {o.x + t * d.x - c.x, o.y + t * d.y - c.y, o.z + t * d.z - c.z};
        double w = 1.0;
        for (int event = 0; event <= hv::didod::ziziro::cpu::kMaxScatteringEvents; ++event) {
            double const l = -std::log(1.0 - U(rng)) * meanFreePath;
            p = {p.x + l * d.x, p.y + l * d.y, p.z + l * d.z};
            if (p.x * p.x + p.y * p.y + p.z * p.z > r2) {
                sum += w;
                break;
            }
            w *= albedo;
            double const x = 2.0 * U(rng) - 1.0, cs = (x + k) / (1.0 + k * x),
                         phi = 2.0 * hv::math::kPi * U(rng);
            double const q = std::sqrt(std::max(1.0 - cs * cs, 0.0));
            double3 const a = std::fabs(d.z) < 0.999 ? double3 {0, 0, 1} : double3 {1, 0, 0};
            double3 t {a.y * d.z - a.z * d.y, a.z * d.x - a.x * d.z, a.x * d.y - a.y * d.x};
            double const lt = std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
            t = {t.x / lt, t.y / lt, t.z / lt};
            double3 const b {d.y * t.z - d.z * t.y, d.z * t.x - d.x * t.z, d.x * t.y - d.y * t.x};
            d = {cs * d.x + q * (std::cos(phi) * t.x + std::sin(phi) * b.x),
                cs * d.y + q * (std::cos(phi) * t.y + std::sin(phi) * b.y),
                cs * d.z + q * (std::cos(phi) * t.z + std::sin(phi) * b.z)};
            double const ld = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            d = {d.x / ld, d.y / ld, d.z / ld};
        }
    }
    return sum / walks;
}

// Channel c of the linear sRGB (as a linear EXR holds it) of a pixel's XYZ.
std::function<double(float3)> linearSrgbChannel(int c)
{
    return [c](float3 xyz) {
        float3 const rgb = hv::didod::xyzToLinearSrgb(xyz);
        return double(c == 0 ? rgb.x : c == 1 ? rgb.y : rgb.z);
    };
}

} // namespace

// ---- White furnaces of the plain kinds -------------------------------------------------------------

TEST(PhysicalRender, FurnaceOfThePlainKindsGivesWhatEachModelKeeps)
{
    runWithWatchdog(120, [] {
        {
            Furnace f;
            sdk::Node m = f.make("lambert", "white");
            setColour(m, "reflectance", 1, 1, 1);
            expectFurnace(f, m, 1.0, 0.01, 64, "lambert");
        }
        {
            // A rough-diffuse surface gives back what its single scattering leaves out.
            Furnace f;
            sdk::Node m = f.make("orenNayar", "on");
            setColour(m, "reflectance", 1, 1, 1);
            m[String("gd")].set(60.0);
            expectFurnace(f, m, 1.0, 0.01, 64, "orenNayar gd 60");
        }
        for (double roughness : {0.0, 30.0, 60.0}) {
            Furnace f;
            sdk::Node m = f.make("conductor", "metal");
            setColour(m, "reflectance", 1, 1, 1);
            m[String("roughness")].set(roughness);
            std::string const name
                = roughness == 0 ? "conductor smooth" : "conductor rough " + std::to_string(int(roughness));
            expectFurnace(f, m, 1.0, 0.02, 64, name.c_str());
        }
        for (double roughness : {0.0, 30.0}) {
            Furnace f;
            sdk::Node m = f.make("dielectric", "glass");
            m[String("roughness")].set(roughness);
            expectFurnace(f, m, 1.0, 0.02, 64, roughness == 0 ? "dielectric smooth" : "dielectric rough 30");
        }
        {
            // A clear sheet reflects or passes all light, on its front and on its back (inside the ball).
            Furnace f;
            sdk::Node m = f.make("sheet", "film");
            expectFurnace(f, m, 1.0, 0.02, 64, "sheet clear");
        }
        {
            // Coated, its front loses what the coat passes down and the sheet sends back up through it
            // (no internal reflection); the back side sees the bare sheet.
            Furnace f;
            sdk::Node m = f.make("sheet", "film");
            sdk::Node coat = f.make("layer", "coat");
            sdk::Input l = m[String("layer")];
            l = coat;
            f.render(m, 64);
            if (HasFatalFailure()) return;
            Ratio const r = furnaceRatio(f);
            std::printf("furnace %-28s %.4f (se %.4f), at most 1\n", "sheet coated", r.value, r.se);
            EXPECT_LT(r.value, 1.0 + 4.0 * r.se);
            EXPECT_GT(r.value, 0.9);
        }
        {
            Furnace f;
            sdk::Node m = f.make("volumetricMaterial", "fog");
            m[String("density")].set(0.05);
            expectFurnace(f, m, 1.0, 0.02, 64, "volumetric white");
        }
    });
}

// ---- Subsurface -------------------------------------------------------------------------------------

TEST(PhysicalRender, SubsurfaceBodiesKeepWhatTheirWalksKeepAndShowTheirColour)
{
    runWithWatchdog(150, [] {
        // Mean free path radius x scale / 100 = 10 scene units, a fifth of the sphere's radius. White, the
        // body absorbs nothing: bare, coated (the coat mirrors back in what it does not let out) and
        // scattering forward or backward, all its light comes out. Grey, it keeps what an analog walk keeps.
        struct Row {
            char const* name;
            double colour, anisotropy;
            bool coated;
        };
        Row const rows[] = {
            {"subsurface white", 1.0, 0.0, false},
            {"subsurface white coated", 1.0, 0.0, true},
            {"subsurface white g 0.6", 1.0, 0.6, false},
            {"subsurface white g -0.5", 1.0, -0.5, true},
            {"subsurface grey", 0.7, 0.0, false},
        };
        for (Row const& row : rows) {
            Furnace f;
            sdk::Node m = f.make("subsurface", "skin");
            setColour(m, "color", row.colour, row.colour, row.colour);
            setColour(m, "radius", 1, 1, 1);
            m[String("scale")].set(1000.0);
            m[String("anisotropy")].set(row.anisotropy);
            if (row.coated) {
                sdk::Node coat = f.make("layer", "coat");
                coat[String("roughness")].set(20.0);
                sdk::Input l = m[String("layer")];
                l = coat;
            }
            f.render(m, 64);
            if (HasFatalFailure()) return;
            Ratio const r = furnaceRatio(f);
            double const walk = row.colour == 1.0
                ? 1.0
                : sphereWalkAlbedo(
                    f, hv::didod::subsurfaceSingleScatteringAlbedo(float(row.colour), 0.0f), 10.0, 200000);
            std::printf("furnace %-28s %.4f (se %.4f), walk %.4f\n", row.name, r.value, r.se, walk);
            EXPECT_NEAR(r.value, walk, 4.0 * r.se + 0.005) << row.name;
        }
        // Dense bodies (mean free path 0.5) are half-spaces to their walks, whose albedo under diffuse light
        // is their colour whichever way they scatter; seen from the camera (mostly head-on) they keep what
        // a walk with their phase function keeps.
        for (double g : {0.0, 0.5}) {
            for (double grey : {0.5, 0.9}) {
                Furnace f;
                sdk::Node m = f.make("subsurface", "grey");
                setColour(m, "color", grey, grey, grey);
                m[String("scale")].set(50.0);
                m[String("anisotropy")].set(g);
                f.render(m, 64);
                if (HasFatalFailure()) return;
                double const k = hv::didod::schlickK(float(g));
                double const meanCosine
                    = g == 0.0 ? 0.0 : 1 / k + (1 - k * k) / (2 * k * k) * std::log((1 - k) / (1 + k));
                double const albedo
                    = hv::didod::subsurfaceSingleScatteringAlbedo(float(grey), float(meanCosine));
                double const walk = sphereWalkAlbedo(f, albedo, 0.5, 40000, k);
                Ratio const r = furnaceRatio(f);
                std::printf("furnace dense grey %.1f g %.1f %.4f (se %.4f), walk %.4f\n", grey, g, r.value,
                    r.se, walk);
                EXPECT_NEAR(r.value, walk, 4.0 * r.se + 0.01) << grey << " g " << g;
            }
        }
        {
            // A coloured body: each channel keeps what the walk of its colour keeps.
            Furnace f;
            sdk::Node m = f.make("subsurface", "red");
            setColour(m, "color", 0.8, 0.3, 0.2);
            m[String("scale")].set(50.0);
            f.render(m, 64);
            if (HasFatalFailure()) return;
            Estimate const sky = f.sky();
            for (int c = 0; c < 3; ++c) {
                Estimate const o = f.object(linearSrgbChannel(c)), s = f.sky(linearSrgbChannel(c));
                double const colour = c == 0 ? 0.8 : c == 1 ? 0.3 : 0.2;
                double const want = sphereWalkAlbedo(
                    f, hv::didod::subsurfaceSingleScatteringAlbedo(float(colour), 0.0f), 0.5, 40000);
                std::printf(
                    "subsurface colour channel %d: %.4f of the sky (walk %.4f)\n", c, o.mean / s.mean, want);
                EXPECT_NEAR(o.mean / s.mean, want, 0.05 * want + 4.0 * o.se / s.mean) << c;
            }
            EXPECT_GT(sky.mean, 0.0);
        }
    });
}

// ---- Blends with smooth members ---------------------------------------------------------------------

TEST(PhysicalRender, BlendsKeepTheLightOfTheirSmoothMembers)
{
    runWithWatchdog(120, [] {
        struct Row {
            char const* name;
            char const* mixing;
            double opacities[2];
        };
        for (Row const& row :
            {Row {"blend ordered", "ordered", {50, 100}}, Row {"blend unordered", "unordered", {50, 50}}}) {
            Furnace f;
            sdk::Node glass = f.make("dielectric", "glass");
            sdk::Node mirror = f.make("conductor", "mirror");
            setColour(mirror, "reflectance", 1, 1, 1);
            sdk::Node blend = f.make("blendMaterial", "blend");
            blend[String("mixing")].set(row.mixing);
            sdk::Input arr = blend[String("materials")];
            sdk::Node members[2] = {glass, mirror};
            for (int i = 0; i < 2; ++i) {
                sdk::Input el = arr.appendElement();
                sdk::Input mat = el[String("material")];
                mat = members[i];
                el[String("opacity")].set(row.opacities[i]);
            }
            expectFurnace(f, blend, 1.0, 0.02, 64, row.name);
        }
        {
            // A rough white Lambert beside a smooth mirror.
            Furnace f;
            sdk::Node white = f.make("lambert", "white");
            setColour(white, "reflectance", 1, 1, 1);
            sdk::Node mirror = f.make("conductor", "mirror");
            setColour(mirror, "reflectance", 1, 1, 1);
            sdk::Node blend = f.make("blendMaterial", "blend");
            sdk::Input arr = blend[String("materials")];
            sdk::Node members[2] = {mirror, white};
            double const opacity[2] = {30, 100};
            for (int i = 0; i < 2; ++i) {
                sdk::Input el = arr.appendElement();
                sdk::Input mat = el[String("material")];
                mat = members[i];
                el[String("opacity")].set(opacity[i]);
            }
            expectFurnace(f, blend, 1.0, 0.02, 64, "blend mirror over lambert");
        }
    });
}

// ---- Spectra and black bodies --------------------------------------------------------------------

namespace {

// The chromaticity of a spectral radiance through the 10-degree observer over the renderer's range
// (380 to 725 nm), by a 0.25 nm midpoint rule.
hv::didod::float2 chromaticityOf(std::function<double(double)> const& radiance)
{
    double X = 0, Y = 0, Z = 0;
    for (double l = 380.125; l < 725.0; l += 0.25) {
        double const v = radiance(l);
        X += v * hv::didod::colorMatchX(float(l));
        Y += v * hv::didod::colorMatchY(float(l));
        Z += v * hv::didod::colorMatchZ(float(l));
    }
    double const s = X + Y + Z;
    return {float(X / s), float(Y / s)};
}

double planck(double nm, double kelvin)
{
    double const l = nm * 1e-9;
    return 1.0 / (std::pow(l, 5) * (std::exp(0.014387768775039337 / (l * kelvin)) - 1.0));
}

// The mean chromaticity of the object pixels of a render of an emitting sphere (no sky).
hv::didod::float2 renderedChromaticity(Furnace& f, sdk::Node const& emitter, double samples)
{
    sdk::Input d = f.e.settings[String("defaultMaterial")];
    d = emitter;
    f.e.beauty[String("targetNoise")].set(10l);
    f.e.beauty[String("samplesLimit")].set(samples / 1000.0);
    f.e.renderUnderSky(0.0);
    Estimate const X = f.object([](float3 v) { return double(v.x); });
    Estimate const Y = f.object([](float3 v) { return double(v.y); });
    Estimate const Z = f.object([](float3 v) { return double(v.z); });
    double const s = X.mean + Y.mean + Z.mean;
    return {float(X.mean / s), float(Y.mean / s)};
}

// An emitter coloured by an spd node of a narrow band of 451 to 459 nm given as its data.
sdk::Node bandLight(Furnace& f)
{
    sdk::Node spd = f.make("spd", "band");
    spd[String("type")].set("data");
    std::string data = "450 0\n";
    for (int nm = 451; nm <= 459; ++nm) data += std::to_string(nm) + " 1\n";
    data += "460 0\n";
    spd[String("data")].set(data.c_str());
    sdk::Node light = f.make("emitter", "lamp");
    EXPECT_TRUE(light[String("color")].connect(spd.output(String("outColor"))));
    return light;
}

// The chromaticity of that band (its data points joined by straight lines).
hv::didod::float2 bandChromaticity()
{
    return chromaticityOf([](double l) {
        return l <= 450 || l >= 460 ? 0.0 : l < 451 ? l - 450 : l > 459 ? 460 - l : 1.0;
    });
}

// An emitter coloured by the temperature node at the given temperature.
sdk::Node blackBodyLight(Furnace& f, double kelvin)
{
    sdk::Node t = f.make("temperature", "bb");
    t[String("value")].set(kelvin);
    sdk::Node light = f.make("emitter", "lamp");
    EXPECT_TRUE(light[String("color")].connect(t.output(String("outColor"))));
    return light;
}

} // namespace

TEST(PhysicalRender, LightsColouredBySpectralNodesShowTheirSpectrumsChromaticity)
{
    runWithWatchdog(120, [] {
        {
            // A narrow band of 451 to 459 nm given as the data of an spd node.
            Furnace f;
            sdk::Node light = bandLight(f);
            if (HasFailure()) return;
            hv::didod::float2 const got = renderedChromaticity(f, light, 32);
            hv::didod::float2 const want = bandChromaticity();
            std::printf("spd band: xy (%.4f, %.4f), expected (%.4f, %.4f)\n", got.x, got.y, want.x, want.y);
            EXPECT_NEAR(got.x, want.x, 0.01);
            EXPECT_NEAR(got.y, want.y, 0.01);
        }
        for (double kelvin : {2000.0, 3000.0, 6500.0}) {
            Furnace f;
            sdk::Node light = blackBodyLight(f, kelvin);
            if (HasFailure()) return;
            hv::didod::float2 const got = renderedChromaticity(f, light, 32);
            hv::didod::float2 const want = chromaticityOf([&](double l) { return planck(l, kelvin); });
            std::printf("black body %g K: xy (%.4f, %.4f), expected (%.4f, %.4f)\n", kelvin, got.x, got.y,
                want.x, want.y);
            EXPECT_NEAR(got.x, want.x, 0.004) << kelvin;
            EXPECT_NEAR(got.y, want.y, 0.004) << kelvin;
        }
    });
}

// ---- Normal maps ----------------------------------------------------------------------------------

namespace {

// A square plate of side 80 at distance 150, facing the camera (its winding normal -z), u along -x
// and v along +y: its tangent frame is T = -x, B = +y, N = -z (the mapping keeps the winding's
// orientation). A smooth white mirror, optionally with a normal map of one texel, under the white sky,
// with a black disk of radius 80 behind the camera, centred on (-165, 0, -100) and facing it.
struct Plate {
    enginetest::Engine e;
    sdk::Node mirror;

    // With a texel, a normal map of it; with a bump strength, a bump map of the height u. Mirrored, u
    // runs along +x instead: T = +x, and the mapping turns the winding's orientation over.
    explicit Plate(hv::math::Vec3d const* texel, double bumpStrength = 0, bool mirrored = false)
    {
        sdk::Node m = e.world.make("mesh", "plate");
        updatekit::setBuffer(m[String("polygons")], hv::DataType::Vec4u, std::vector<uint32_t> {0, 1, 2, 3});
        sdk::Input step = m[String("steps")][0ul];
        updatekit::setBuffer(step.createInput(String("points"), sdk::AttrType::Buffer), hv::DataType::Pos3f,
            std::vector<float> {40, -40, 150, -40, -40, 150, -40, 40, 150, 40, 40, 150});
        updatekit::setBuffer(step.createInput(String("uvs"), sdk::AttrType::Buffer), hv::DataType::Vec2f,
            mirrored ? std::vector<float> {1, 0, 0, 0, 0, 1, 1, 1}
                     : std::vector<float> {0, 0, 1, 0, 1, 1, 0, 1});
        e.world.place(m);
        mirror = e.world.make("conductor", "mirror");
        mirror[String("reflectance")].set(Rgba {1, 1, 1, 1});
        if (texel) {
            sdk::Node colour = e.world.make("color", "texel");
            colour[String("color")].set(Rgba {(*texel)[0], (*texel)[1], (*texel)[2], 1});
            sdk::Node map = e.world.make("normalMap", "bumps");
            EXPECT_TRUE(map[String("map")].connect(colour.output(String("outColor"))));
            EXPECT_TRUE(mirror[String("normal")].connect(map.output(String("outNormal"))));
        }
        if (bumpStrength != 0) {
            sdk::Node uvs = e.world.make("defaultUVs", "defaultUVs");
            sdk::Node u = e.world.make("vectorToScalar", "u");
            EXPECT_TRUE(u[String("vec2")].connect(uvs.output(String("uv0"))));
            sdk::Node bump = e.world.make("bumpMap", "bumps");
            EXPECT_TRUE(bump[String("map")].connect(u.output(String("outX"))));
            bump[String("strength")].set(bumpStrength);
            EXPECT_TRUE(mirror[String("normal")].connect(bump.output(String("outNormal"))));
        }
        sdk::Node disk = e.world.make("disk", "blocker");
        disk[String("radius")].set(80.0);
        sdk::Node const x = e.world.place(disk);
        x[String("steps")][0ul][String("xform")].set(
            hv::math::Mat4d {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -165, 0, -100, 1}});
        sdk::Node black = e.world.make("lambert", "black");
        black[String("reflectance")].set(Rgba {0, 0, 0, 1});
        sdk::Input bm = x[String("material")];
        bm = black;
    }
    // The centre pixels' luminance over the sky's.
    double centre()
    {
        sdk::Input d = e.settings[String("defaultMaterial")];
        d = mirror;
        e.beauty[String("targetNoise")].set(10l);
        e.beauty[String("samplesLimit")].set(0.016);
        e.renderUnderSky(1.0);
        double const sky = ringMean(e.solver(), 14.5, 100.0, luminanceOf).mean;
        return sky > 0 ? ringMean(e.solver(), 0.0, 2.0, luminanceOf).mean / sky : -1.0;
    }
};

// Where the mirror's reflection of the camera's central ray meets the plane z = -100 (x), for the
// tangent-space normal (a, 0, 1): n ~ a T + N with T = -x, N = -z.
double reflectionHitX(double a)
{
    double const l = std::hypot(a, 1.0);
    double3 const n {-a / l, 0.0, -1.0 / l};
    double3 const d {0.0, 0.0, 1.0};
    double const dn = d.z * n.z;
    double3 const r {d.x - 2 * dn * n.x, 0.0, d.z - 2 * dn * n.z};
    return r.x * (-100.0 - 150.0) / r.z;
}

} // namespace

TEST(PhysicalRender, NormalAndBumpMapsTurnTheMirrorAsTheirInputsSay)
{
    runWithWatchdog(120, [] {
        {
            Plate flat(nullptr);
            EXPECT_NEAR(flat.centre(), 1.0, 0.01) << "the flat mirror shows the sky past the disk";
        }
        for (double a : {0.3, -0.3}) {
            // Texel (0.5 + a / 2, 0.5, 1): the tangent-space normal (a, 0, 1).
            double const x = reflectionHitX(a);
            bool const blocked = std::fabs(x + 165.0) < 80.0;
            hv::math::Vec3d const texel {{0.5 + a / 2, 0.5, 1.0}};
            Plate mapped(&texel);
            double const got = mapped.centre();
            std::printf("normal map a = %+.1f: reflection at x = %.1f, %s; centre %.4f of the sky\n", a, x,
                blocked ? "on the disk" : "past it", got);
            EXPECT_NEAR(got, blocked ? 0.0 : 1.0, 0.01) << a;
        }
        {
            // Mirrored UVs: the same texel tilts towards +x, the tangent that goes with u there.
            hv::math::Vec3d const texel {{0.65, 0.5, 1.0}};
            Plate mapped(&texel, 0, true);
            double const x = -reflectionHitX(0.3);
            double const got = mapped.centre();
            std::printf("normal map a = +0.3, mirrored UVs: reflection at x = %.1f; centre %.4f of the sky\n",
                x, got);
            EXPECT_NEAR(got, std::fabs(x + 165.0) < 80.0 ? 0.0 : 1.0, 0.01);
        }
        // A bump map of the height u, with no image: slopes over one 2048th of u, so outNormal =
        // k (h0 - hu) T + 0.5 N with k = 10 s^3 and h0 - hu = -1 / 2048: the tangent-space normal
        // (-k / 1024, 0, 1). s = -+3.1324 gives k = -+307.2, the normals (+-0.3, 0, 1) of the normal map.
        for (double strength : {-3.1324, 3.1324}) {
            double const k = 10 * strength * strength * strength, a = -k / 1024;
            double const x = reflectionHitX(a);
            bool const blocked = std::fabs(x + 165.0) < 80.0;
            Plate bumped(nullptr, strength);
            double const got = bumped.centre();
            std::printf(
                "bump map strength %+.4f (a = %+.3f): reflection at x = %.1f; centre %.4f of the sky\n",
                strength, a, x, got);
            EXPECT_NEAR(got, blocked ? 0.0 : 1.0, 0.01) << strength;
        }
    });
}

// ---- Coats and presets ----------------------------------------------------------------------------

namespace {

// Unpolarised Fresnel reflectance of a dielectric interface from the outside (index ratio eta).
double fresnelDielectric(double cosine, double eta)
{
    double const s2 = 1.0 - cosine * cosine, t2 = 1.0 - s2 / (eta * eta);
    if (t2 <= 0) return 1.0;
    double const ct = std::sqrt(t2);
    double const rs = (cosine - eta * ct) / (cosine + eta * ct),
                 rp = (eta * cosine - ct) / (eta * cosine + ct);
    return 0.5 * (rs * rs + rp * rp);
}

} // namespace

TEST(PhysicalRender, ASmoothCoatOverADiffuseBaseGivesBackItsInternalReflection)
{
    runWithWatchdog(120, [] {
        // The coat reflects F(cos) and passes the rest to the base of albedo r, whose light leaves through
        // it with 1 - F of its own direction; what the coat reflects back down (Fbar, the cosine-weighted
        // hemispherical mean of F) reaches the base again: E(c) = F(c) + (1 - F(c)) r (1 - Fbar) / (1 - r Fbar).
        double const eta = 1.5;
        double fbar = 0;
        for (int i = 0; i < 4000; ++i) {
            double const mu = (i + 0.5) / 4000;
            fbar += 2 * mu * fresnelDielectric(mu, eta) / 4000;
        }
        for (double albedo : {1.0, 0.5}) {
            Furnace f;
            sdk::Node m = f.make("orenNayar", "base");
            setColour(m, "reflectance", albedo, albedo, albedo);
            sdk::Node coat = f.make("layer", "coat");
            coat[String("ior")].set(eta);
            sdk::Input l = m[String("layer")];
            l = coat;
            f.render(m, 64);
            if (HasFatalFailure()) return;
            double const expected = meanOverSphere(f, [&](double c) {
                double const F = fresnelDielectric(c, eta);
                return F + (1 - F) * albedo * (1 - fbar) / (1 - albedo * fbar);
            });
            Ratio const r = furnaceRatio(f);
            std::printf("furnace smooth coat over diffuse %.1f %.4f (se %.4f), expected %.4f\n", albedo,
                r.value, r.se, expected);
            EXPECT_NEAR(r.value, expected, 4.0 * r.se + 0.01) << albedo;
        }
    });
}

namespace {
// A quick material of the type in white.
sdk::Node whiteQuick(Furnace& f, char const* type)
{
    sdk::Node q = f.make("quickMaterial", type);
    q[String("type")].set(type);
    q[String("color")].set(Rgba {1, 1, 1, 1});
    return q;
}
} // namespace

TEST(PhysicalRender, SmartPresetsOfWhiteMembersKeepTheirLight)
{
    runWithWatchdog(120, [] {
        struct Row {
            char const* name;
            std::function<sdk::Node(Furnace&)> make;
            // What the preset keeps at least: its coats give their internal reflection back to the base
            // and the bases keep their light; the quick plastic's and ceramic's subsurface member absorbs
            // nothing, but its mean free path is a small share of the sphere's radius, so a few of its
            // walks in a thousand reach the default limit of scattering events (the uber's and
            // principled's members are checked in their own rows).
            double least;
        };
        Row const rows[] = {
            {"uber transmission 1",
                [](Furnace& f) {
                    sdk::Node u = f.make("uber", "uber");
                    u[String("transmission")][String("weight")].set(1.0);
                    return u;
                },
                0.9},
            {"principled white",
                [](Furnace& f) {
                    sdk::Node u = f.make("principled", "principled");
                    u[String("base")][String("color")].set(Rgba {1, 1, 1, 1});
                    return u;
                },
                0.98},
            {"quick plastic", [](Furnace& f) { return whiteQuick(f, "plastic"); }, 0.99},
            {"quick ceramic", [](Furnace& f) { return whiteQuick(f, "ceramic"); }, 0.985},
        };
        for (Row const& row : rows) {
            Furnace f;
            sdk::Node m = row.make(f);
            f.render(m, 64);
            if (HasFatalFailure()) return;
            Ratio const r = furnaceRatio(f);
            std::printf("furnace %-28s %.4f (se %.4f), at least %.2f\n", row.name, r.value, r.se, row.least);
            EXPECT_GT(r.value, row.least - 4.0 * r.se) << row.name;
            EXPECT_LT(r.value, 1.0 + 4.0 * r.se + 0.01) << row.name;
        }
    });
}

// The coated quick materials without their subsurface member are a coat over an opaque base: white,
// they keep all the light over the specularity (the coat's index) and the roughness (the coat's). A grey
// plastic as a model file's diffuse colour becomes one (specularity 0.5, roughness from a shininess of 1)
// reads its colour, within what the coat reflects of it.
TEST(PhysicalRender, CoatedQuickMaterialsKeepTheirLightOverSpecularityAndRoughness)
{
    runWithWatchdog(200, [] {
        for (char const* type : {"plastic", "ceramic"})
            for (double specularity : {0.0, 1.0})
                for (double roughness : {0.0, 60.0}) {
                    Furnace f;
                    sdk::Node q = whiteQuick(f, type);
                    q[String("translucence")].set(0.0);
                    q[String("specularity")].set(specularity);
                    q[String("roughness")].set(roughness);
                    std::string const name = std::string(type) + " s " + std::to_string(int(specularity))
                        + " r " + std::to_string(int(roughness));
                    expectFurnace(f, q, 1.0, 0.015, 64, name.c_str());
                }
        Furnace f;
        sdk::Node q = f.make("quickMaterial", "grey");
        q[String("type")].set("plastic");
        q[String("color")].set(Rgba {0.5, 0.5, 0.5, 1});
        q[String("translucence")].set(0.0);
        q[String("specularity")].set(0.5);
        q[String("roughness")].set(100.0 * std::sqrt(2.0 / 3.0));
        // The coat (index 1.2 + 0.25 x 0.5) reflects at most its hemispherical mean of F, about 2.5 %,
        // of the light the grey base does not.
        expectFurnace(f, q, 0.5, 0.5 * 0.03, 64, "grey plastic 0.5");
        // With the default translucence a fifth of it is its subsurface member, whose walks under the coat
        // and seen head-on keep a few per cent less than its colour.
        q[String("translucence")].set(0.25);
        expectFurnace(f, q, 0.5, 0.5 * 0.04, 64, "grey plastic 0.5 translucent");
    });
}

// ---- Colour checker -------------------------------------------------------------------------------

namespace {

struct Lab {
    double L, a, b;
};

// CIELAB of XYZ against a white.
Lab labOf(double3 xyz, double3 white)
{
    auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
    double const fx = f(xyz.x / white.x), fy = f(xyz.y / white.y), fz = f(xyz.z / white.z);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// CIEDE2000 colour difference (kL = kC = kH = 1).
double deltaE2000(Lab p, Lab q)
{
    double const deg = hv::math::kPi / 180;
    double const c1 = std::hypot(p.a, p.b), c2 = std::hypot(q.a, q.b), cm = 0.5 * (c1 + c2);
    double const g = 0.5 * (1 - std::sqrt(std::pow(cm, 7) / (std::pow(cm, 7) + std::pow(25.0, 7))));
    double const a1 = (1 + g) * p.a, a2 = (1 + g) * q.a;
    double const C1 = std::hypot(a1, p.b), C2 = std::hypot(a2, q.b);
    auto hue = [&](double b, double a) {
        if (a == 0 && b == 0) return 0.0;
        double h = std::atan2(b, a) / deg;
        return h < 0 ? h + 360 : h;
    };
    double const h1 = hue(p.b, a1), h2 = hue(q.b, a2);
    double const dL = q.L - p.L, dC = C2 - C1;
    double dh = 0;
    if (C1 * C2 != 0) {
        dh = h2 - h1;
        if (dh > 180) dh -= 360;
        if (dh < -180) dh += 360;
    }
    double const dH = 2 * std::sqrt(C1 * C2) * std::sin(dh / 2 * deg);
    double const Lm = 0.5 * (p.L + q.L), Cm = 0.5 * (C1 + C2);
    double hm = h1 + h2;
    if (C1 * C2 != 0) {
        if (std::fabs(h1 - h2) <= 180)
            hm = 0.5 * (h1 + h2);
        else
            hm = h1 + h2 < 360 ? 0.5 * (h1 + h2 + 360) : 0.5 * (h1 + h2 - 360);
    }
    double const T = 1 - 0.17 * std::cos((hm - 30) * deg) + 0.24 * std::cos(2 * hm * deg)
        + 0.32 * std::cos((3 * hm + 6) * deg) - 0.20 * std::cos((4 * hm - 63) * deg);
    double const dTheta = 30 * std::exp(-std::pow((hm - 275) / 25, 2));
    double const Rc = 2 * std::sqrt(std::pow(Cm, 7) / (std::pow(Cm, 7) + std::pow(25.0, 7)));
    double const Sl = 1 + 0.015 * (Lm - 50) * (Lm - 50) / std::sqrt(20 + (Lm - 50) * (Lm - 50));
    double const Sc = 1 + 0.045 * Cm, Sh = 1 + 0.015 * Cm * T;
    double const Rt = -std::sin(2 * dTheta * deg) * Rc;
    return std::sqrt(
        std::pow(dL / Sl, 2) + std::pow(dC / Sc, 2) + std::pow(dH / Sh, 2) + Rt * (dC / Sc) * (dH / Sh));
}

double srgbDecode(double v)
{
    v /= 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double3 linearSrgbToXyz(double3 c)
{
    return {0.4124564 * c.x + 0.3575761 * c.y + 0.1804375 * c.z,
        0.2126729 * c.x + 0.7151522 * c.y + 0.0721750 * c.z,
        0.0193339 * c.x + 0.1191920 * c.y + 0.9503041 * c.z};
}

} // namespace

TEST(PhysicalRender, TheColourCheckersPatchesRenderAsTheirColours)
{
    runWithWatchdog(150, [] {
        // The 24 patches of the colour checker chart in 8-bit sRGB, as the chart's maker publishes them
        // (X-Rite ColorChecker Classic, sRGB under D65).
        static int const kPatches[24][3] = {{115, 82, 68}, {194, 150, 130}, {98, 122, 157}, {87, 108, 67},
            {133, 128, 177}, {103, 189, 170}, {214, 126, 44}, {80, 91, 166}, {193, 90, 99}, {94, 60, 108},
            {157, 188, 64}, {224, 163, 46}, {56, 61, 150}, {70, 148, 73}, {175, 54, 60}, {231, 199, 31},
            {187, 86, 149}, {8, 133, 161}, {243, 243, 242}, {200, 200, 200}, {160, 160, 160}, {122, 122, 121},
            {85, 85, 85}, {52, 52, 52}};
        double sum = 0, worst = 0;
        for (auto const& p : kPatches) {
            double3 const lin {srgbDecode(p[0]), srgbDecode(p[1]), srgbDecode(p[2])};
            Furnace f;
            sdk::Node m = f.make("lambert", "patch");
            setColour(m, "reflectance", lin.x, lin.y, lin.z);
            f.render(m, 16);
            if (HasFatalFailure()) return;
            double3 got {}, sky {};
            double* g[3] = {&got.x, &got.y, &got.z};
            double* s[3] = {&sky.x, &sky.y, &sky.z};
            // The picture's linear sRGB (as a linear EXR holds it), balanced on the white sky.
            for (int c = 0; c < 3; ++c) {
                *g[c] = f.object(linearSrgbChannel(c)).mean;
                *s[c] = f.sky(linearSrgbChannel(c)).mean;
            }
            double3 const white = linearSrgbToXyz({1, 1, 1});
            double3 const seen = linearSrgbToXyz({got.x / sky.x, got.y / sky.y, got.z / sky.z});
            double const dE = deltaE2000(labOf(seen, white), labOf(linearSrgbToXyz(lin), white));
            sum += dE;
            worst = std::max(worst, dE);
        }
        std::printf("colour checker: mean dE2000 %.3f, worst %.3f\n", sum / 24, worst);
        EXPECT_LT(sum / 24, 1.0);
    });
}

TEST(PhysicalRender, SpectrumNodesColourLightsAndDiffuseSurfacesAsTheirCurves)
{
    runWithWatchdog(120, [] {
        // A band of 600 to 620 nm given as the points of a spectrum node.
        std::vector<double> points;
        for (double nm : {380.0, 599.0, 600.0, 620.0, 621.0, 725.0})
            points.insert(points.end(), {nm, nm >= 600 && nm <= 620 ? 1.0 : 0.0});
        auto band = [](double l) {
            return l <= 599 || l >= 621 ? 0.0 : l < 600 ? l - 599 : l > 620 ? 621 - l : 1.0;
        };
        hv::didod::float2 const want = chromaticityOf(band);
        {
            Furnace f;
            sdk::Node curve = f.make("spectrum", "band");
            updatekit::setBuffer(curve[String("points")], hv::DataType::Vec2d, points);
            sdk::Node light = f.make("emitter", "lamp");
            ASSERT_TRUE(light[String("color")].connect(curve.output(String("outColor"))));
            hv::didod::float2 const got = renderedChromaticity(f, light, 32);
            std::printf(
                "spectrum light: xy (%.4f, %.4f), expected (%.4f, %.4f)\n", got.x, got.y, want.x, want.y);
            EXPECT_NEAR(got.x, want.x, 0.01);
            EXPECT_NEAR(got.y, want.y, 0.01);
        }
        // The same band as the reflectance of a Lambert and of an Oren-Nayar surface under the white sky,
        // whose spectrum is flat to a few per cent over the band.
        for (char const* kind : {"lambert", "orenNayar"}) {
            Furnace f;
            sdk::Node curve = f.make("spectrum", "band");
            updatekit::setBuffer(curve[String("points")], hv::DataType::Vec2d, points);
            sdk::Node m = f.make(kind, "surface");
            ASSERT_TRUE(m[String("reflectance")].connect(curve.output(String("outColor"))));
            f.render(m, 32);
            if (HasFatalFailure()) return;
            Estimate const X = f.object([](float3 v) { return double(v.x); });
            Estimate const Y = f.object([](float3 v) { return double(v.y); });
            Estimate const Z = f.object([](float3 v) { return double(v.z); });
            double const sum = X.mean + Y.mean + Z.mean;
            std::printf("spectrum %s reflectance: xy (%.4f, %.4f), expected (%.4f, %.4f)\n", kind,
                X.mean / sum, Y.mean / sum, want.x, want.y);
            EXPECT_NEAR(X.mean / sum, want.x, 0.01) << kind;
            EXPECT_NEAR(Y.mean / sum, want.y, 0.01) << kind;
        }
    });
}

// ---- The pictures a user gets ---------------------------------------------------------------------

// The same furnaces and coloured lights rendered as a user's render runs (the scene's own colour dome,
// the engine's passes) to the linear EXR it writes, with no tone mapper: ratios of picture values.
TEST(PhysicalRender, TheLinearPicturesOfTheEngineShowTheSameFurnacesAndColours)
{
    runWithWatchdog(200, [] {
        struct Row {
            char const* name;
            std::function<sdk::Node(Furnace&)> make;
            double expected; // below 0: at least -expected and at most 1
        };
        auto blendOf = [](Furnace& f, sdk::Node a, sdk::Node b, double oa, double ob) {
            sdk::Node blend = f.make("blendMaterial", "blend");
            sdk::Input arr = blend[String("materials")];
            sdk::Node const members[2] = {a, b};
            double const opacity[2] = {oa, ob};
            for (int i = 0; i < 2; ++i) {
                sdk::Input el = arr.appendElement();
                sdk::Input mat = el[String("material")];
                mat = members[i];
                el[String("opacity")].set(opacity[i]);
            }
            return blend;
        };
        Row const rows[] = {
            {"lambert",
                [](Furnace& f) {
                    sdk::Node m = f.make("lambert", "white");
                    setColour(m, "reflectance", 1, 1, 1);
                    return m;
                },
                1.0},
            {"dielectric smooth", [](Furnace& f) { return f.make("dielectric", "glass"); }, 1.0},
            {"blend glass and mirror",
                [&](Furnace& f) {
                    sdk::Node mirror = f.make("conductor", "mirror");
                    setColour(mirror, "reflectance", 1, 1, 1);
                    return blendOf(f, f.make("dielectric", "glass"), mirror, 50, 100);
                },
                1.0},
            {"uber transmission 1",
                [](Furnace& f) {
                    sdk::Node u = f.make("uber", "uber");
                    u[String("transmission")][String("weight")].set(1.0);
                    return u;
                },
                -0.9},
            {"quick plastic", [](Furnace& f) { return whiteQuick(f, "plastic"); }, -0.985},
            {"quick ceramic", [](Furnace& f) { return whiteQuick(f, "ceramic"); }, -0.98},
            {"subsurface white",
                [](Furnace& f) {
                    sdk::Node m = f.make("subsurface", "skin");
                    setColour(m, "color", 1, 1, 1);
                    setColour(m, "radius", 1, 1, 1);
                    m[String("scale")].set(1000.0);
                    return m;
                },
                1.0},
        };
        for (Row const& row : rows) {
            Furnace f;
            sdk::Node m = row.make(f);
            ASSERT_TRUE(f.renderExr(m, 64));
            Ratio const r = exrFurnaceRatio(f);
            std::printf("EXR furnace %-24s %.4f (se %.4f)\n", row.name, r.value, r.se);
            if (row.expected > 0) {
                EXPECT_NEAR(r.value, row.expected, 4.0 * r.se + 0.02) << row.name;
            } else {
                EXPECT_GT(r.value, -row.expected - 4.0 * r.se) << row.name;
                EXPECT_LT(r.value, 1.0 + 4.0 * r.se + 0.02) << row.name;
            }
        }
        // Lights coloured by a narrow band and by black bodies: the chromaticity of the picture's linear
        // sRGB taken back to XYZ.
        auto pictureChromaticity = [](Furnace& f) {
            double3 rgb {};
            double* c[3] = {&rgb.x, &rgb.y, &rgb.z};
            for (int k = 0; k < 3; ++k)
                *c[k] = ringMean(f.picture, 0.0, 9.0, [k](float const* p) { return double(p[k]); }).mean;
            double3 const xyz = linearSrgbToXyz(rgb);
            double const s = xyz.x + xyz.y + xyz.z;
            return hv::didod::float2 {float(xyz.x / s), float(xyz.y / s)};
        };
        {
            Furnace f;
            // Every pixel's samples take the same wavelength sets, a new one each eight samples: a band a
            // few nanometres wide needs a few hundred samples to be met.
            // The band lies outside the sRGB gamut, whose picture holds no negative values: what it can
            // show is the band's linear sRGB with its negative channel at 0.
            ASSERT_TRUE(f.renderExr(bandLight(f), 256, 0.0));
            hv::didod::float2 const got = pictureChromaticity(f);
            hv::didod::float2 const band = bandChromaticity();
            float3 const rgb
                = hv::didod::xyzToLinearSrgb({band.x / band.y, 1.0f, (1 - band.x - band.y) / band.y});
            EXPECT_LT(std::min(rgb.x, rgb.y), 0.0f);
            double3 const shown
                = linearSrgbToXyz({std::max(rgb.x, 0.0f), std::max(rgb.y, 0.0f), std::max(rgb.z, 0.0f)});
            double const sum = shown.x + shown.y + shown.z;
            hv::didod::float2 const want {float(shown.x / sum), float(shown.y / sum)};
            std::printf(
                "EXR spd band: xy (%.4f, %.4f), expected (%.4f, %.4f)\n", got.x, got.y, want.x, want.y);
            EXPECT_NEAR(got.x, want.x, 0.01);
            EXPECT_NEAR(got.y, want.y, 0.01);
        }
        for (double kelvin : {2000.0, 3000.0, 6500.0}) {
            Furnace f;
            ASSERT_TRUE(f.renderExr(blackBodyLight(f, kelvin), 16, 0.0));
            hv::didod::float2 const got = pictureChromaticity(f);
            hv::didod::float2 const want = chromaticityOf([&](double l) { return planck(l, kelvin); });
            std::printf("EXR black body %g K: xy (%.4f, %.4f), expected (%.4f, %.4f)\n", kelvin, got.x, got.y,
                want.x, want.y);
            EXPECT_NEAR(got.x, want.x, 0.004) << kelvin;
            EXPECT_NEAR(got.y, want.y, 0.004) << kelvin;
        }
    });
}

// The denoiser's guides, as the render hands them to the denoiser at its end: over a Lambert sphere of
// reflectance (0.3, 0.5, 0.7) the albedo guide is that reflectance (a cell's mean is limited to [0, 1],
// so the noise of a few samples a cell would pull its colours together) and the normal guide has unit
// length where the sphere faces the camera (each sample adds its guides to one of its pixel's four
// cells; read per pixel, the four cells together hold the pixel's samples).
TEST(PhysicalRender, TheDenoiserGuidesReadTheSurfacesAlbedoAndNormal)
{
    runWithWatchdog(150, [] {
        Furnace f;
        sdk::Node m = f.make("lambert", "guided");
        setColour(m, "reflectance", 0.3, 0.5, 0.7);
        f.e.beauty[String("denoiseImage")].set(String("atEnd"));
        f.render(m, 128);
        if (HasFatalFailure()) return;
        // The final picture is denoised on the cell grid (2w x 2h).
        Solver& s = f.solver();
        uint32_t const w = s.renderImage.sampleCounts.width, h = s.renderImage.sampleCounts.height;
        ASSERT_EQ(s.renderImage.denoiseAlbedo.dims(), (hv::didod::uint2 {2 * w, 2 * h}));
        std::vector<double> a[3], length;
        for (auto [x, y] : f.objectPixels())
            for (uint32_t c = 0; c < 4; ++c) {
                size_t const cell = size_t(2 * y + c / 2) * 2 * w + 2 * x + c % 2;
                float3 const g = s.renderImage.denoiseAlbedo.data[cell];
                float3 const n = s.renderImage.denoiseNormal.data[cell];
                a[0].push_back(g.x);
                a[1].push_back(g.y);
                a[2].push_back(g.z);
                length.push_back(std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z));
            }
        double const want[3] = {0.3, 0.5, 0.7};
        for (int c = 0; c < 3; ++c) {
            Estimate const e = estimateOf(a[c]);
            std::printf(
                "albedo guide channel %d: %.4f (se %.4f), reflectance %.1f\n", c, e.mean, e.se, want[c]);
            EXPECT_NEAR(e.mean, want[c], 0.02 + 4 * e.se) << c;
        }
        Estimate const l = estimateOf(length);
        std::printf("normal guide length %.4f (se %.4f)\n", l.mean, l.se);
        EXPECT_NEAR(l.mean, 1.0, 0.05);
    });
}
