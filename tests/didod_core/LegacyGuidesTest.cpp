// The legacy solver's denoiser guides: the normal and albedo blend along glossy chains, and the
// binary16 texels they are added to.
#include <gtest/gtest.h>

#include "didod/core/qsi/QsiOld.h"
#include "didod/core/solvers/legacy/Guides.h"
#include "tests/didod_core/LegacyPathKit.h"

using namespace legacykit;

namespace {

// A chain root -> first -> ... with the given lobe roughness of each ray after the first and the
// given shading normals; the last vertex optionally terminal.
struct Chain {
    Tree t;
    PathVertex* add(PathVertex& parent, float roughness, float3 normal)
    {
        RayRecord r;
        r.lobeRoughness = roughness;
        PathVertex* v = t.tree.newChild(parent, r);
        v->ray.lobeRoughness = roughness;
        v->shadingNormal = normal;
        v->kind = PathVertex::kSurface;
        return v;
    }
};

} // namespace

TEST(LegacyGuides, GlossyChainsPassTheirWeightOn)
{
    SpectralConversion::VectorizedData::Sample wl {};
    const float3 a {1, 0, 0}, b {0, 1, 0}, c {0, 0, 1};
    struct Case {
        const char* name;
        float first, second; // lobe roughness of the rays leaving the first and the second vertex
        bool terminal;       // the first hit is terminal
        bool added;
        float3 normal;
    };
    const Case cases[] = {
        {"terminal first hit adds nothing", 0, 0, true, false, {0, 0, 0}},
        {"first hit without continuation counts with zero sums", -2, 0, false, true, {0, 0, 0}},
        {"rough continuation keeps all", 0.4f, 0, false, true, a},
        {"mirror passes everything on", 1.0f, 0.3f, false, true, b},
        {"roughness 0.7 keeps half", 0.7f, 0.2f, false, true, {0.5f, 0.5f, 0}},
        {"pass-through keeps the values", -1.0f, 0.3f, false, true, a},
    };
    for (const Case& k : cases) {
        Chain ch;
        PathVertex& root = ch.t.rootAs(PathVertex::kCameraRoot, 1);
        PathVertex* v1 = ch.add(root, 0.0f, a);
        if (k.terminal) v1->flags |= PathVertex::kTerminal;
        if (k.first != -2) {
            PathVertex* v2 = ch.add(*v1, k.first, b);
            ch.add(*v2, k.second, c);
        }
        float3 n, al;
        EXPECT_EQ(guideValues(ch.t.tree, wl, n, al), k.added) << k.name;
        EXPECT_NEAR(n.x, k.normal.x, 1e-6f) << k.name;
        EXPECT_NEAR(n.y, k.normal.y, 1e-6f) << k.name;
        EXPECT_NEAR(n.z, k.normal.z, 1e-6f) << k.name;
        // No material: albedo 1 in proportion to the kept weight.
        const float kept = k.normal.x + k.normal.y + k.normal.z;
        EXPECT_NEAR(al.x, kept, 1e-6f) << k.name;
    }
}

TEST(LegacyGuides, TexelsSumInBinary16AndCountStopsAt2048)
{
    Tree t;
    PathVertex& root = t.rootAs(PathVertex::kCameraRoot, 1);
    RayRecord r;
    PathVertex* v = t.tree.newChild(root, r);
    v->shadingNormal = {0, 0, 1};
    v->kind = PathVertex::kSurface;
    QsiOld q;
    ASSERT_TRUE(q.normalSum.allocate({8, 8}));
    ASSERT_TRUE(q.albedoSum.allocate({8, 8}));
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            q.normalSum(x, y) = half4();
            q.albedoSum(x, y) = half3();
        }
    SpectralConversion::VectorizedData::Sample wl {};
    for (int i = 0; i < 3000; ++i) addGuideSample(q, t.tree, wl, {1, 2}, {0.75f, 0.25f});
    const half4 n = q.normalSum(3, 4);
    EXPECT_EQ(float(n.w), 2048.0f);
    EXPECT_EQ(float(q.normalSum(2, 4).w), 0.0f);
}
