// Light-sample rays: the interface record, the inside-boolean marker, pass factors and attenuation,
// the MIS weight, light visibility in reflections and the shadow-catcher triple.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/didod_core/LogCapture.h"
#include "didod/core/devlog/DevLog.h"
#include "didod/core/solvers/ziziro/PathSlot.h"
#include "didod/core/solvers/ziziro/ShadowRay.h"

using namespace hv::didod;
using namespace hv::didod::ziziro::cpu;

TEST(ShadowRay, LightVisibilityInReflectionsAndRefractions)
{
    uint32_t const refl = kLightHiddenInReflections, refr = kLightHiddenInRefractions;
    struct Case {
        uint32_t kind, flags;
        float spread, want;
    };
    float const faded = 1.0f - (0.85f - 0.73f) * 3.773585f;
    EXPECT_NEAR(faded, 0.5471698f, 1e-6f);
    Case const cases[] = {
        {2, refl, 0.85f, faded},      // hidden in reflections, seen in a reflection
        {3, refr, 0.85f, faded},      // hidden in refractions, seen in a refraction
        {2, refl, 0.73f, 1.0f},       // not above 0.73
        {2, refl, 0.995f, 0.0f},      // vanishes from 0.995
        {3, refr, 0.999f, 0.0f},      //
        {2, refr, 0.9f, 1.0f},        // reflection, hidden in refractions only
        {3, refl, 0.9f, 1.0f},        // refraction, hidden in reflections only
        {1, refl | refr, 0.9f, 1.0f}, // indirect rays always see it
        {2, 0, 0.9f, 1.0f},           // not hidden
        {0, refr, 0.85f, faded},      // kind 0 counts as a refraction
        {0, refl, 0.85f, 1.0f},       //
    };
    for (Case const& c : cases)
        EXPECT_NEAR(lightReflectionVisibility(c.kind, c.flags, c.spread), c.want, 1e-6f)
            << c.kind << " " << c.flags << " " << c.spread;

    // Kind 0 records the internal error "0".
    LogCapture log;
    resetAssertions();
    for (int i = 0; i < 3; ++i) lightReflectionVisibility(0, refl, 0.9f);
    EXPECT_TRUE(reportAssertions());
    EXPECT_TRUE(log.contains("Assertions: 3, 0: 0, 1: 0, 2: 0"));
    resetAssertions();
}

TEST(ShadowRay, MisWeightIsThePowerHeuristicAndOneWhenBothVanish)
{
    struct Case {
        float p;
        bool area;
        float areaFactor, q, survival, want;
    };
    Case const cases[] = {
        {1.0f, false, 7.0f, 1.0f, 1.0f, 0.5f},
        {2.0f, false, 7.0f, 1.0f, 1.0f, 0.8f},
        {1.0f, false, 7.0f, 2.0f, 0.5f, 0.5f},     // survival scales the lobe pdf
        {1.0f, true, 0.5f, 2.0f, 1.0f, 0.5f},      // area factor too, for area samples
        {1e-13f, false, 1.0f, 1e-13f, 1.0f, 1.0f}, // p^2 + d^2 below 1e-24
        {0.0f, false, 1.0f, 0.0f, 1.0f, 1.0f},
        {3.0f, false, 1.0f, 0.0f, 1.0f, 1.0f},
    };
    for (Case const& c : cases)
        EXPECT_NEAR(lightSampleMisWeight(c.p, c.area, c.areaFactor, c.q, c.survival), c.want, 1e-6f)
            << c.p << " " << c.q;
    // With the BSDF's weight, the two techniques sum to one.
    for (float p : {0.1f, 1.0f, 4.0f})
        for (float q : {0.2f, 1.0f, 9.0f})
            EXPECT_NEAR(lightSampleMisWeight(p, false, 1, q, 1) + powerHeuristic(q, p), 1.0f, 1e-6f);
}

TEST(ShadowRay, LightsHiddenFromIndirectRaysLeaveTheBounceShareToTheirSamples)
{
    uint32_t const indirect = kLightHiddenFromIndirect, refl = kLightHiddenInReflections;
    float const faded = 1.0f - (0.85f - 0.73f) * 3.773585f;
    struct Case {
        float w;
        uint32_t kind, flags;
        float spread, want;
    };
    Case const cases[] = {
        {0.7f, 1, 0, 0.5f, 0.7f},                        // seen by every bounce: w
        {0.7f, 2, refl, 0.85f, 0.7f * faded},            // hidden in reflections only
        {0.7f, 1, indirect, 0.5f, 1.0f},                 // no bounce reaches it
        {0.7f, 2, indirect, 0.5f, 1.0f},                 // every bounce leaves as indirect
        {0.7f, 2, indirect, 0.85f, 0.7f + 0.3f * faded}, // the indirect share of bounces
        {0.7f, 2, indirect, 0.999f, 0.7f},               // sharp bounces reach it
        {0.7f, 2, indirect | refl, 0.85f, faded},        // seen by the indirect share only
        {0.7f, 2, indirect | refl, 0.999f, 0.0f},        //
        {1.0f, 1, indirect, 0.5f, 1.0f},                 // a delta light
    };
    for (Case const& c : cases)
        EXPECT_NEAR(lightSampleWeight(c.w, c.kind, c.flags, c.spread), c.want, 1e-6f)
            << c.w << " " << c.kind << " " << c.flags << " " << c.spread;
    // With what the bounces that reach the light bring (their MIS weight 1 - w in the share of ray kinds
    // that see it), the light is seen by the share of bounce kinds its flags let see it.
    for (float w : {0.1f, 0.5f, 0.9f})
        for (float spread : {0.2f, 0.8f, 0.9f, 0.999f}) {
            float const share = indirectBounceShare(2, spread);
            float const reached = (1.0f - w) * (1.0f - share); // only the sharp (reflection) bounces
            EXPECT_NEAR(lightSampleWeight(w, 2, indirect, spread) + reached, 1.0f, 1e-6f)
                << w << " " << spread;
        }
}

TEST(ShadowRay, PassFactorsHalveBlockAndFilter)
{
    struct Case {
        float o;
        bool tinted;
        bool passes;
        float want0, want7;
    };
    float const tint[8] = {1.0f, 0.8f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.0f};
    float const noTint[8] = {-1, 0, 0, 0, 0, 0, 0, 0};
    Case const cases[] = {
        {0.5f, false, true, 0.5f, 0.5f}, // half-transparent leaf halves
        {1.0f, false, false, 0, 0},      // opaque leaf blocks
        {2.0f, false, false, 0, 0},      //
        {0.0f, false, true, 1.0f, 1.0f}, // clear
        {1.0f, true, true, 1.0f, 0.0f},  // an opaque tinted surface filters per wavelength
        {0.5f, true, true, 1.0f, 0.5f},  // (1 - o) + o tint
    };
    for (Case const& c : cases) {
        float out[8] = {};
        EXPECT_EQ(shadowPassFactor(c.o, c.tinted ? tint : noTint, out), c.passes) << c.o;
        if (!c.passes) continue;
        EXPECT_FLOAT_EQ(out[0], c.want0);
        EXPECT_FLOAT_EQ(out[7], c.want7);
        if (c.tinted) {
            for (int k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(out[k], (1 - c.o) + c.o * tint[k]);
        }
    }
    float out[8];
    EXPECT_FALSE(shadowPassFactor(1.0f, nullptr, out));

    // Attenuation: the first factor replaces the transmittance and sets the bit; later ones multiply.
    uint16_t flags = 1; // ray kind 1
    float t[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    float half[8] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    applyLightAttenuation(flags, kLightAttenuation, t, half);
    EXPECT_EQ(flags, 1 | kLightAttenuation);
    EXPECT_FLOAT_EQ(t[3], 0.5f);
    applyLightAttenuation(flags, kLightAttenuation, t, half);
    EXPECT_FLOAT_EQ(t[3], 0.25f);
    EXPECT_FLOAT_EQ(catcherFactor(true, t), 0.25f);
    EXPECT_FLOAT_EQ(catcherFactor(false, t), 1.0f);

    // Absorption over a segment: e^(-sigma d), nothing for segments below 1e-12.
    float const sigma[8] = {0, 0.5f, 1, 2, 3, 4, 5, 6};
    float a[8];
    ASSERT_TRUE(absorptionFactor(sigma, 1.0f, 3.0f, a));
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(a[k], std::exp(-sigma[k] * 2.0f), 1e-6f);
    EXPECT_FALSE(absorptionFactor(sigma, 1.0f, 1.0f, a));
}

TEST(ShadowRay, ShadowCatcherTripleSeesTheUnshadowedSum)
{
    struct Case {
        float s, k;
        float3 want;
    };
    Case const cases[] = {
        {2.5f, 1.0f, {2.5f, 2.5f, 1.0f}},   // unblocked
        {2.5f, 0.0f, {2.5f, 0.0f, 1.0f}},   // blocked
        {2.5f, 0.4f, {2.5f, 1.0f, 1.0f}},   // half way
        {2.5f, 1e-10f, {2.5f, 0.0f, 1.0f}}, // below 1e-9 counts as blocked
        {0.0f, 1.0f, {0.0f, 0.0f, 1.0f}},   // no lobe: still one sample
    };
    for (Case const& c : cases) {
        float3 const got = catcherTriple(c.s, c.k);
        EXPECT_FLOAT_EQ(got.x, c.want.x);
        EXPECT_FLOAT_EQ(got.y, c.want.y);
        EXPECT_FLOAT_EQ(got.z, c.want.z);
    }
}

TEST(ShadowRay, BooleanMarkerEntersLeavesAndSwitchesGroups)
{
    struct Step {
        bool booleanPart;
        int32_t group;
        bool passes;
        int32_t markerAfter;
    };
    // One walk of a ray: a plain hit outside, into group 3, a plain hit inside, switch to group 5,
    // out of 5, a plain hit outside again.
    Step const walk[] = {
        {false, 0, false, -1},
        {true, 3, true, 3},
        {false, 0, true, 3},
        {true, 5, true, 5},
        {true, 5, true, -1},
        {false, 0, false, -1},
    };
    int32_t marker = -1;
    for (Step const& s : walk) {
        EXPECT_EQ(passBooleanHit(marker, s.booleanPart, s.group), s.passes);
        EXPECT_EQ(marker, s.markerAfter);
    }
}

TEST(ShadowRay, InterfaceRecordFirstAndLaterCrossings)
{
    float3 const up {0, 0, 1}, tilted {0, 0.6f, 0.8f}, side {1, 0, 0};
    struct Case {
        char const* what;
        float a1, b1; // first crossing
        float a2, b2; // second crossing (a2 = 0: none)
        float3 n2;
        float wantValue;  // stored value afterwards
        float3 w;         // sample direction
        float wantFactor; // g
    };
    Case const cases[] = {
        {"into denser: -a/b", 1.0f, 1.5f, 0, 0, up, -1.0f / 1.5f, tilted, 0.8f},
        {"into thinner: -b/a", 1.5f, 1.0f, 0, 0, up, -1.0f / 1.5f, tilted, 0.8f},
        {"nearly matched: blended to 1", 1.0f, 0.99f, 0, 0, up, -0.99f, side,
            (-0.98039216f + 0.99f) * 51.000004f},
        {"denser after a first crossing turns v to 1", 1.5f, 1.0f, 1.0f, 1.5f, up, 1.0f, side, 1.0f},
        {"thinner again, parallel normals", 1.0f, 1.5f, 1.5f, 1.0f, up, 1.0f, side, 1.0f},
        {"thinner again, crossed normals", 1.0f, 1.5f, 1.5f, 1.0f, side, 0.0f, tilted, 0.0f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        InterfaceRecord r;
        EXPECT_EQ(r.factor(c.w), 1.0f); // no crossing
        r.cross(c.a1, c.b1, up);
        if (c.a2 > 0) r.cross(c.a2, c.b2, c.n2);
        EXPECT_EQ(r.crossings, c.a2 > 0 ? 2u : 1u);
        EXPECT_NEAR(r.value, c.wantValue, 1e-5f);
        EXPECT_NEAR(r.factor(c.w), c.wantFactor, 1e-5f);
        r.reset();
        EXPECT_EQ(r.crossings, 0u);
        EXPECT_EQ(r.value, 1.0f);
    }
    // A later crossing of v >= 0 into a nearly matched medium multiplies v by the blended overlap.
    InterfaceRecord r;
    r.cross(1.5f, 1.0f, up);
    r.cross(1.0f, 1.5f, up);    // v = 1
    r.cross(1.0f, 0.99f, side); // o = min(1000 |side.up|, 1) = 0, t = (0.99 - 0.98039216) 51
    float const t = (0.99f - 0.98039216f) * 51.000004f;
    EXPECT_NEAR(r.value, t, 1e-5f);
}

TEST(ShadowRay, BlockedSamplesGoOnByWhatIsLeft)
{
    struct Case {
        bool catcher, left;
        BlockedRoute want;
    };
    Case const cases[] = {
        {false, false, BlockedRoute::Scatter},       // the last sample: material sampling next
        {false, true, BlockedRoute::ResultMarked},   // an earlier one: marked, the next is traced
        {true, false, BlockedRoute::ResultUnmarked}, // a catcher records the shadowed sample
        {true, true, BlockedRoute::ResultUnmarked},
    };
    for (Case const& c : cases)
        EXPECT_EQ(blockedSampleRoute(c.catcher, c.left), c.want) << c.catcher << c.left;
    EXPECT_EQ(uint16_t(37 | kBlockedSampleMark) & 0x7FFF, 37);
}
