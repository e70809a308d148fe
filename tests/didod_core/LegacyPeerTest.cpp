// The legacy solver against the ziziro engine on scenes of one description: scattering media,
// the measurement's box; per-pixel linear XYZ estimates, each divided by the engine's own directly
// seen emitter pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench/peer/PeerBox.h"
#include "tests/didod_core/LegacyPeerKit.h"

using namespace peerkit;
using hv::didod::double3;

namespace {

// An emitting sphere in view (upper right), a scattering sphere of the given albedo and
// anisotropy before a white disk that faces the camera.
SceneBuilder mediumScene(double r, double g, double b, double anisotropy)
{
    return [=](updatekit::World& w) {
        pinhole(w);
        sphereAt(w, "lamp", {40, -40, 140}, 14.0, glowMaterial(w, "glow"));
        sdk::Node fog = w.make("volumetricMaterial", "fog");
        fog[String("density")].set(0.06);
        fog[String("color")].set(hv::math::Rgbad {r, g, b, 1.0});
        fog[String("anisotropy")].set(anisotropy);
        sphereAt(w, "ball", {-5, 5, 160}, 35.0, fog);
        wallAt(w, "back", 230.0, 600.0, 0.8);
    };
}

} // namespace

// The two media of the comparisons.
struct Medium {
    const char* name;
    double r, g, b, anisotropy;
};
constexpr Medium kGrey {"grey", 0.8, 0.8, 0.8, 0.0};
constexpr Medium kChromatic {"chromatic", 0.95, 0.6, 0.2, 0.4};

// The media in the given modes ("ptdl" and "lt" do not reach light scattered at medium vertices:
// each weighs one strategy that never connects there), `seeds` legacy renders to `level`, the
// engine's spread measured or taken, and `fewHits` as in expectSameImage. Both engines render on one
// thread, so that every run gives the same estimates: on more, the legacy threads' own random
// streams and the guides they learn together follow the order in which the threads take their
// pixels.
void expectMediaMatch(const std::vector<const char*>& modes, const std::vector<Medium>& media, int level = 6,
    int seeds = 8, bool measureEngineSpread = false, double fewHits = 0.0)
{
    const uint32_t W = 64, H = 64;
    for (const Medium& m : media) {
        const SceneBuilder build = mediumScene(m.r, m.g, m.b, m.anisotropy);
        Estimates ziziro;
        ASSERT_TRUE(renderZiziro(ziziro, build, W, H, 256, 1, measureEngineSpread)) << m.name;
        for (const char* mode : modes) {
            Estimates legacy;
            std::vector<size_t> lamp;
            ASSERT_TRUE(renderLegacy(
                legacy, build, W, H, mode, level, {},
                [&](const hv::didod::Camera& cam) {
                    lamp = pixelsOnSphere(cam, W, H, double3 {40, -40, 140}, 14.0);
                },
                1, seeds))
                << m.name;
            expectSameImage(legacy, ziziro, lamp, std::string(m.name) + " " + mode, true, fewHits);
        }
    }
}

// The grey medium in "ppt" and "ptmis", the engine's spread measured from its own pixels.
TEST(LegacyPeer, AGreyScatteringMediumLitByAnAreaEmitterMatchesTheZiziroEngine)
{
    expectMediaMatch({"ppt", "ptmis"}, {kGrey}, 6, 8, true);
}

// Both media in "bpt": its light paths and connections reach the wall through the medium. They
// lost about 5 % over the directly lit wall and half the light of the blocks lit only through the
// medium (lower left) while a light path leaving the medium took its emitter for the material
// beyond the boundary, which ended it there.
TEST(LegacyPeer, ScatteringMediaInBptMatchTheZiziroEngine) { expectMediaMatch({"bpt"}, {kGrey, kChromatic}); }

// The chromatic medium in "ppt" and "ptmis". The darkest blocks (lower left, lit only through the
// medium) rest on rare bright paths: with eight seeds their spread fell short of their error (the
// "ptmis" block at 8,56 showed 0.37 of the engine's, 10 sigma), so sixteen seeds are taken, the
// engine's spread is measured from its own pixels (its 80 samples a pixel leave 5 to 13 % per block
// there), and the blocks whose legacy estimate rests on too few bright paths (mostly "ppt"'s, which
// sees the emitter through the medium only by hitting it) are not judged.
TEST(LegacyPeer, ScatteringMediaWithEveryStrategyMatchTheZiziroEngine)
{
    expectMediaMatch({"ppt", "ptmis"}, {kChromatic}, 6, 16, true, 0.25);
}

namespace {

constexpr const char* kModes[] = {"ppt", "ptdl", "ptmis", "lt", "bpt"};

// The measurement's box (its emitter a mesh quad under the ceiling) at 128 x 128.
void buildBox(updatekit::World& w)
{
    const peer::BoxScene box = peer::boxScene(128, 128, peer::Emitter::Shape::Mesh);
    std::string error;
    ASSERT_TRUE(peer::addDidodBox(box, w.s, "box", error)) << error;
}

// The pixels that see the box's emitter whole.
std::vector<size_t> boxEmitterPixels(const hv::didod::Camera& cam)
{
    const peer::Emitter e = peer::boxScene(128, 128, peer::Emitter::Shape::Mesh).light;
    return pixelsWhere(cam, 128, 128, [&](double3 o, double3 d) {
        if (!(std::fabs(d.z) > 1e-9)) return false;
        const double t = (e.centre[2] - o.z) / d.z;
        const double x = o.x + t * d.x, y = o.y + t * d.y;
        return t > 0.0 && std::fabs(x - e.centre[0]) < 0.5 * e.side
            && std::fabs(y - e.centre[1]) < 0.5 * e.side;
    });
}

} // namespace

// The box in the given cases against one render of the engine (the image means only, or every
// block too).
struct BoxCase {
    const char* mode;
    Settings settings;
    const char* name;
};
void expectBoxMatches(const std::vector<BoxCase>& cases, bool blocks, long threads = 4)
{
    Estimates ziziro;
    // Judged block by block, the engine's noise is measured from its own pixels: the legacy
    // estimates' spread per sample (their point sets stratify) understates the engine's.
    ASSERT_TRUE(renderZiziro(ziziro, buildBox, 128, 128, 64, threads, blocks));
    for (const BoxCase& c : cases) {
        Estimates legacy;
        std::vector<size_t> lamp;
        ASSERT_TRUE(renderLegacy(
            legacy, buildBox, 128, 128, c.mode, 3, c.settings,
            [&](const hv::didod::Camera& cam) { lamp = boxEmitterPixels(cam); }, threads));
        expectSameImage(legacy, ziziro, lamp, std::string(c.mode) + " " + c.name, blocks);
    }
}

std::vector<BoxCase> boxCases(
    const std::vector<const char*>& modes, const Settings& settings, const char* name)
{
    std::vector<BoxCase> out;
    for (const char* mode : modes) out.push_back({mode, settings, name});
    return out;
}

const Settings kNoGuiding {
    {"directionalGuiding", "off"}, {"dlGuiding", "off"}, {"daGuiding", "off"}, {"rrGuiding", "off"}};

// The image means of the unidirectional modes and light tracing, guided and not. The emitter faces
// down: direct lighting's density of an emitter hit once tested its facing on the world direction
// and answered 0 below it, so "ptmis" counted the hits fully beside direct lighting (the image 1.5
// times too bright).
TEST(LegacyPeer, TheBoxMatchesTheZiziroEngineInTheMean)
{
    expectBoxMatches(boxCases({"ppt", "ptdl", "ptmis", "lt"}, {}, "guided"), false);
}

TEST(LegacyPeer, TheBoxMatchesTheZiziroEngineInTheMeanUnguidedAndWithoutMis)
{
    std::vector<BoxCase> cases = boxCases({"ppt", "ptdl", "ptmis", "lt"}, kNoGuiding, "unguided");
    cases.push_back({"ptmis", {{"disableMis", "true"}}, "disableMis"});
    expectBoxMatches(cases, false);
}

// Block by block, the two modes that combine strategies, unguided (the guided means are above):
// "bpt" was 1.6 % dark (7 sigma) while its reverse steps read lobe weights divided by the other
// direction's survival and its connection lobes took the material's roughness value for the lobe
// measure (a diffuse lobe read as a mirror).
TEST(LegacyPeer, TheBoxMatchesTheZiziroEngineBlockByBlock)
{
    // On one thread both engines render the same estimates on every run.
    expectBoxMatches(boxCases({"ptmis", "bpt"}, kNoGuiding, "unguided"), true, 1);
}

namespace {

// The centres of the 65 emitters: a 13 x 5 grid at depth 110.
std::vector<double3> gridCentres()
{
    std::vector<double3> out;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 13; ++i) out.push_back({-48.0 + 8.0 * i, -24.0 + 12.0 * j, 110.0});
    return out;
}
constexpr double kGridRadius = 3.5;

void buildGrid(updatekit::World& w)
{
    pinhole(w);
    const hv::math::Rgbad tints[3] = {{1.0, 0.3, 0.1, 1.0}, {0.2, 1.0, 0.3, 1.0}, {0.3, 0.4, 1.0, 1.0}};
    sdk::Node glow[3];
    for (int k = 0; k < 3; ++k)
        glow[k] = glowMaterial(w, ("glow" + std::to_string(k)).c_str(), 100.0, tints[k]);
    const std::vector<double3> c = gridCentres();
    for (size_t i = 0; i < c.size(); ++i)
        sphereAt(w, ("lamp" + std::to_string(i)).c_str(), c[i], kGridRadius, glow[i % 3]);
    wallAt(w, "back", 150.0, 600.0, 0.8);
}

// A glass pane between the camera and a white wall, and a second one between an emitter in view
// and the wall: the light the wall shows passed through glass.
constexpr double3 kPaneLamp {30.0, -30.0, 150.0};
constexpr double kPaneLampRadius = 12.0;

void buildPanes(updatekit::World& w)
{
    pinhole(w);
    sdk::Node glass = clearGlass(w, "glass");
    placeAt(w, w.mesh("pane"), {-500, -500, 40}, {1000, 1000, 4}, glass);
    placeAt(w, w.mesh("shade"), {-10, -70, 165}, {80, 80, 4}, glass);
    sphereAt(w, "lamp", kPaneLamp, kPaneLampRadius, glowMaterial(w, "glow"));
    wallAt(w, "back", 200.0, 600.0, 0.8);
}

} // namespace

TEST(LegacyPeer, SixtyFiveEmittersMatchTheZiziroEngine)
{
    Estimates ziziro;
    ASSERT_TRUE(renderZiziro(ziziro, buildGrid, 64, 64, 256));
    for (const char* mode : {"ptmis", "bpt"}) {
        Estimates legacy;
        std::vector<size_t> lamps;
        ASSERT_TRUE(renderLegacy(legacy, buildGrid, 64, 64, mode, 6, {}, [&](const hv::didod::Camera& cam) {
            for (const double3& c : gridCentres())
                for (size_t i : pixelsOnSphere(cam, 64, 64, c, kGridRadius)) lamps.push_back(i);
        }));
        expectSameImage(legacy, ziziro, lamps, mode);
    }
}

TEST(LegacyPeer, AWallSeenAndLitThroughGlassMatchesTheZiziroEngine)
{
    Estimates ziziro;
    ASSERT_TRUE(renderZiziro(ziziro, buildPanes, 64, 64, 256));
    // The legacy renders on one thread, so that every run gives the same estimate: the paths through
    // both panes are heavy-tailed, and on more threads the estimate followed which thread took
    // which pixels (one run in about thirty failed under load).
    Estimates legacy;
    std::vector<size_t> lamp;
    ASSERT_TRUE(renderLegacy(
        legacy, buildPanes, 64, 64, "ptmis", 6, {},
        [&](const hv::didod::Camera& cam) {
            lamp = pixelsOnSphere(cam, 64, 64, kPaneLamp, 0.8 * kPaneLampRadius);
        },
        1));
    expectSameImage(legacy, ziziro, lamp, "ptmis");
}
