// The denoiser guides the path tracer records behind a specular vertex: a coloured mirror facing the
// camera shows either a coloured plane behind the camera or the sky. Its pixels' albedo guide is
// what the mirror shows in the mirror's chroma (the sky counting as white: the chroma alone), and
// the normal guide is the plane's, or the mirror's where the paths leave the scene. The plane's own
// albedo is its guide seen directly.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/didod_core/ExpectFloat3.h"
#include "tests/didod_core/Watchdog.h"
#include "tests/didod_core/ZiziroEngineFixture.h"

using namespace enginetest;
namespace sdk = hv::didod_sdk;
using hv::String;
using hv::didod::uint2;

namespace {

hv::math::Mat4d placement(double z, bool facingCamera)
{
    double const s = facingCamera ? -1.0 : 1.0;
    return hv::math::Mat4d {{1, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, 0, 0, z, 1}};
}

void place(Engine& e, char const* name, double z, bool facingCamera, sdk::Node material)
{
    sdk::Node const disk = e.world.make("disk", name);
    disk[String("radius")].set(1000.0);
    sdk::Node const x = e.world.place(disk);
    sdk::Input in = x[String("material")];
    in = material;
    x[String("steps")][0ul][String("xform")].set(placement(z, facingCamera));
}

struct Guides {
    float3 albedo {}, normal {};
};

enum class Setup { Plane, MirrorAndSky, MirrorAndPlane };

// The mean guides of the pixels' samples (each sample adds to one of its pixel's four cells).
Guides render(Setup setup)
{
    float3 const mirrorColour {1.0f, 0.8f, 0.4f}, planeColour {0.6f, 0.3f, 0.2f};
    Engine e {32, 32};
    if (setup != Setup::Plane) {
        sdk::Node mirror = e.world.make("conductor", "mirror");
        mirror[String("reflectance")].set(
            hv::math::Rgbad {mirrorColour.x, mirrorColour.y, mirrorColour.z, 1.0});
        mirror[String("roughness")].set(0.0);
        place(e, "mirror", 100.0, true, mirror);
    }
    if (setup != Setup::MirrorAndSky) {
        sdk::Node paint = e.world.make("lambert", "paint");
        paint[String("reflectance")].set(hv::math::Rgbad {planeColour.x, planeColour.y, planeColour.z, 1.0});
        // Behind the camera, facing the mirror; or in front of it, facing the camera.
        if (setup == Setup::MirrorAndPlane)
            place(e, "plane", -50.0, false, paint);
        else
            place(e, "plane", 50.0, true, paint);
    }
    e.beauty[String("samplesLimit")].set(0.064);
    e.beauty[String("targetNoise")].set(0l);
    e.beauty[String("denoiseImage")].setString("atEnd"); // a render that is never denoised keeps no guides
    Guides g;
    e.renderUnderSky(1.0);
    if (::testing::Test::HasFatalFailure()) return g;
    Qsi& image = e.solver().renderImage;
    uint32_t const w = image.sampleCounts.width, h = image.sampleCounts.height;
    EXPECT_EQ(image.albedoSum.dims(), (uint2 {2 * w, 2 * h}));
    if (image.albedoSum.dims() != uint2 {2 * w, 2 * h}) return g;
    uint64_t samples = 0;
    for (size_t i = 0; i < size_t(w) * h; ++i) samples += image.sampleCounts.data[i];
    for (uint32_t y = 0; y < 2 * h; ++y)
        for (uint32_t x = 0; x < 2 * w; ++x) {
            hv::didod::half3 const& sa = image.albedoSum(x, y);
            hv::didod::half3 const& sn = image.normalSum(x, y);
            g.albedo += float3 {float(sa.x), float(sa.y), float(sa.z)};
            g.normal += float3 {float(sn.x), float(sn.y), float(sn.z)};
        }
    EXPECT_GT(samples, 0u);
    float const inv = samples ? 1.0f / float(samples) : 0.0f;
    g.albedo = g.albedo * inv;
    g.normal = g.normal * inv;
    std::printf("albedo %.4f %.4f %.4f, normal %.4f %.4f %.4f\n", g.albedo.x, g.albedo.y, g.albedo.z,
        g.normal.x, g.normal.y, g.normal.z);
    return g;
}

} // namespace

TEST(DenoiseGuides, ASpecularVertexPassesTheGuidesOnInItsChroma)
{
    runWithWatchdog(280, [] {
        Guides const plane = render(Setup::Plane);
        Guides const sky = render(Setup::MirrorAndSky);
        Guides const behind = render(Setup::MirrorAndPlane);
        if (::testing::Test::HasFailure()) return;
        // The plane seen directly: its colour (through the spectral round trip), facing the camera.
        expectNear3(plane.albedo, {0.6f, 0.3f, 0.2f}, 0.1f);
        expectNear3(plane.normal, {0.0f, 0.0f, -1.0f}, 1e-3f);
        // Over the mirror into the sky: white in the mirror's chroma (largest channel 1), on its normal.
        EXPECT_NEAR(sky.albedo.x, 1.0f, 1e-3f);
        EXPECT_GT(sky.albedo.y, sky.albedo.z);
        expectNear3(sky.albedo, {1.0f, 0.8f, 0.4f}, 0.2f);
        expectNear3(sky.normal, {0.0f, 0.0f, -1.0f}, 1e-3f);
        // Over the mirror onto the plane: the plane's albedo in the mirror's chroma, on the plane's normal.
        expectNear3(behind.albedo, plane.albedo * sky.albedo, 0.02f);
        expectNear3(behind.normal, {0.0f, 0.0f, 1.0f}, 1e-2f);
    });
}
