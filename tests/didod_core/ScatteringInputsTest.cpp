// Lobe inputs connected to a node: evaluated per hit through the hit's shading context, with the
// request flags each kind of input asks for.
#include <gtest/gtest.h>

#include <cmath>

#include "didod/core/raytrace/Instance.h"
#include "didod/core/scattering/BsdfOrenNayar.h"
#include "didod/core/scattering/BssdfRW.h"
#include "didod/core/scattering/MaterialHit.h"
#include "didod/core/scattering/MediumParams.h"
#include "didod/core/scattering/Microfacet.h"
#include "didod/core/shading/ShadingContext.h"
#include "didod_sdk/api/Sdk.h"
#include "didod_sdk/node/LibInfo.h"
#include "tests/didod_sdk/SceneTestKit.h"
#include "hv_core/math/Constants.h"

namespace {
// What the connected node answers, and the request flags it saw.
double g_real = 0.0;
hv::math::Rgbad g_rgba {0.0, 0.0, 0.0, 1.0};
uint32_t g_flags = 0;
int g_calls = 0;
int g_nodeData = 0;
} // namespace

extern "C" bool scatsampleInit(hv::didod_sdk::interfaces::INode*, void** data)
{
    *data = &g_nodeData;
    return true;
}
extern "C" bool scatsampleFree(hv::didod_sdk::interfaces::INode*, void** data)
{
    *data = nullptr;
    return true;
}
extern "C" bool scatsampleEval(hv::didod_sdk::EvalCtx* ctx, void* result)
{
    g_flags = ctx->flags;
    ++g_calls;
    const hv::String name = ctx->output->name();
    if (name == "outReal") {
        *static_cast<double*>(result) = g_real;
        return true;
    }
    if (name == "outRgba") {
        *static_cast<hv::math::Rgbad*>(result) = g_rgba;
        return true;
    }
    return false;
}

namespace {

using namespace hv::didod;
namespace sdk = hv::didod_sdk;
using hv::String;
using scenekit::AttrType;

constexpr uint32_t kScalarBit = 2, kVectorBit = 4;

// A node of the test's own kind carrying every lobe input, and a sample node whose outputs the test
// connects to them.
struct Fixture {
    scenekit::SceneRef s;
    sdk::impl::LibInfo* lib = hv::newCounted<sdk::impl::LibInfo>();
    scenekit::INode *lobe = nullptr, *sample = nullptr;
    Instance instance;
    float2 uvs[16] = {};
    SpectralConversion::VectorizedData::Sample ws {};

    Fixture()
    {
        const auto& text = sdk::coreQndText();
        lib->loadLibrary(
            String("didod_nodes.qnd"), String(reinterpret_cast<const char*>(text.data), text.size));
        lib->resolveNodeProcs(String("scatsample"));
        scenekit::define(s.get(), "scatlobe", {},
            {{"reflectance", AttrType::Rgba}, {"gd", AttrType::Real}, {"color", AttrType::Rgba},
                {"radius", AttrType::Rgba}, {"scale", AttrType::Real}, {"anisotropy", AttrType::Real},
                {"roughness", AttrType::Real}, {"rotation", AttrType::Real}});
        scenekit::define(
            s.get(), "scatsample", {}, {}, {{"outReal", AttrType::Real}, {"outRgba", AttrType::Rgba}});
        lobe = s->createNode("scatlobe", "lobe", "");
        sample = s->createNode("scatsample", "smp", "");
        auto* node = static_cast<sdk::impl::Node*>(sample);
        node->bindNodeProcs(lib);
        node->nodeInit();
        for (int j = 0; j < 8; ++j) {
            ws.bins[j] = uint32_t(10 * j);
            ws.reflectanceR[j] = j < 4 ? 1.0f : 0.0f;
            ws.reflectanceG[j] = j >= 4 ? 1.0f : 0.0f;
        }
    }
    ~Fixture()
    {
        static_cast<sdk::impl::Node*>(sample)->nodeFree();
        lib->decRef();
    }
    sdk::Node lobeNode() const { return sdk::Node(lobe); }
    void connect(char const* input, char const* output)
    {
        EXPECT_TRUE(lobeNode().input(String(input)).connect(sdk::Node(sample).output(String(output))));
    }
};

} // namespace

TEST(ScatteringInputs, OrenNayarEvaluatesConnectedInputsPerHit)
{
    Fixture f;
    f.connect("reflectance", "outRgba");
    f.connect("gd", "outReal");
    BsdfOrenNayar on;
    on.readParams(f.lobeNode());
    EXPECT_TRUE(on.hasTexturedReflectance());
    EXPECT_EQ(on.s, 0.0) << "a connected roughness is not read at set-up";

    ShadingContext ctx(f.instance, on.reflectance, f.uvs, false);
    MaterialHit hit;
    hit.context = &ctx;
    hit.wavelengthSet = &f.ws;
    BsdfOrenNayar::HitData d {};
    g_rgba = {0.25, 1.5, 0.0, 1.0};
    g_real = 0.5;
    g_calls = 0;
    ctx.flags |= kVectorBit;
    on.setupHit(&d, hit, nullptr, nullptr, 0, false);
    EXPECT_EQ(g_calls, 2);
    EXPECT_EQ(g_flags & (kScalarBit | kVectorBit), kScalarBit) << "the roughness is a scalar request";
    EXPECT_FLOAT_EQ(d.s, 0.5f) << "4 a^3 with a used as a fraction";
    EXPECT_FLOAT_EQ(d.reflectance[0], 0.25f);
    EXPECT_FLOAT_EQ(d.reflectance[5], 1.0f) << "clamped to 1";
    g_real = 1.7;
    on.setupHit(&d, hit, nullptr, nullptr, 0, false);
    EXPECT_FLOAT_EQ(d.s, 4.0f) << "the fraction is clamped to [0, 1]";
}

TEST(ScatteringInputs, SubsurfaceAndMediumEvaluateConnectedColours)
{
    Fixture f;
    f.connect("color", "outRgba");
    f.lobeNode().input(String("radius")).setRgba({1, 1, 1, 1});
    f.lobeNode().input(String("scale")).setReal(100.0);
    BssdfRW rw;
    rw.readParams(f.lobeNode());
    ShadingContext ctx(f.instance, rw.color, f.uvs, true);
    MaterialHit hit;
    hit.context = &ctx;
    hit.wavelengthSet = &f.ws;
    BssdfRW::HitData d {};
    g_rgba = {0.0, 1.0, 0.0, 1.0};
    ctx.flags |= kScalarBit | kVectorBit;
    rw.setupHit(&d, hit, nullptr, nullptr, 0, false);
    EXPECT_EQ(g_flags & (kScalarBit | kVectorBit), 0u) << "colours clear both request bits";
    EXPECT_EQ(d.sigmaS[0], 0.0f);
    EXPECT_NEAR(d.sigmaS[6] / d.sigmaT[6], 1.0, 1e-5) << "a white body absorbs nothing";
    EXPECT_NEAR(d.sigmaT[6], 1.0f, 1e-6);
    EXPECT_EQ(d.iorCopy[0], 1.0f) << "no incident IOR given";

    // A textured transmittance colour reached at depth 2.
    MediumParams m;
    m.colorInput = rw.color;
    m.depth = 2;
    readMediumParams(m, sdk::Node());
    EXPECT_TRUE(m.enabled);
    g_rgba = {0.5, 1e-30, 0.0, 1.0};
    float out[8];
    EXPECT_TRUE(m.evalColor(out, &ctx, f.ws));
    EXPECT_FLOAT_EQ(out[1], 0.5f);
    EXPECT_TRUE(m.evalAbsorption(out, &ctx, f.ws));
    EXPECT_NEAR(out[1], -std::log(0.5) * 0.5, 1e-6);
    EXPECT_EQ(out[6], 1e24f) << "a transmittance below 1e-24 absorbs everything";
}

TEST(ScatteringInputs, RoughnessFromTextures)
{
    Fixture f;
    sdk::Node n = f.lobeNode();
    n.input(String("roughness")).setReal(50.0);
    n.input(String("rotation")).setReal(0.0);
    f.connect("anisotropy", "outReal");
    MicrofacetGGX ggx;
    ggx.roughnessInput = n.input(String("roughness"));
    ggx.anisotropyInput = n.input(String("anisotropy"));
    ggx.rotationInput = n.input(String("rotation"));
    ggx.readRoughness();
    EXPECT_FALSE(ggx.roughnessConstant);
    ShadingContext ctx(f.instance, ggx.anisotropyInput, f.uvs, true);
    float r[2];
    g_real = 1.0;
    float rot = ggx.evalRoughness(r, &ctx);
    // A textured anisotropy of 1 (a fraction) on the constant roughness 0.5.
    EXPECT_NEAR(r[0], 0.28117f, 1e-5);
    EXPECT_NEAR(r[1], 0.88913f, 1e-5);
    EXPECT_EQ(rot, 0.0f) << "the rotation input is not connected";
    g_real = 0.0;
    ggx.evalRoughness(r, &ctx);
    EXPECT_FLOAT_EQ(r[0], 0.5f);
    EXPECT_FLOAT_EQ(r[1], 0.5f);

    // A textured rotation of a quarter turn on a constant anisotropy.
    sdk::Node n2 = f.lobeNode();
    n2.input(String("anisotropy")).disconnect();
    n2.input(String("anisotropy")).setReal(100.0);
    f.connect("rotation", "outReal");
    MicrofacetGGX g2;
    g2.roughnessInput = n2.input(String("roughness"));
    g2.anisotropyInput = n2.input(String("anisotropy"));
    g2.rotationInput = n2.input(String("rotation"));
    g2.readRoughness();
    EXPECT_FALSE(g2.roughnessConstant);
    g_real = 0.25;
    rot = g2.evalRoughness(r, &ctx);
    EXPECT_NEAR(rot, hv::math::kPi / 2, 1e-6);
    EXPECT_NEAR(r[0], 0.28117f, 1e-5) << "the stored pair already carries the anisotropy";
}
