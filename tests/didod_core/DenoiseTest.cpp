// The denoiser layer (devices, filters, images, buffers, errors), its guided filter on synthetic
// images with known clean versions, and the render image's auxiliary images and denoise operations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "tests/didod_core/LogCapture.h"
#include "didod/core/denoise/DenoiseCheck.h"
#include "didod/core/denoise/Denoiser.h"
#include "didod/core/denoise/RenderImageDenoise.h"

using namespace hv::didod;
using namespace hv::didod::denoise;

namespace {

using Image = Vector2d<float3, true>;

Image makeImage(uint32_t w, uint32_t h, std::function<float3(uint32_t, uint32_t)> const& f)
{
    Image img(uint2 {w, h});
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) img.data[size_t(y) * w + x] = f(x, y);
    return img;
}

bool sameBits(Image const& a, Image const& b)
{
    size_t const bytes = size_t(a.width) * a.height * 12;
    return a.dims() == b.dims() && (bytes == 0 || std::memcmp(a.data, b.data, bytes) == 0);
}

double mse(Image const& a, Image const& b)
{
    double s = 0;
    size_t const n = size_t(a.width) * a.height;
    for (size_t i = 0; i < n; ++i) {
        float3 const d = a.data[i] - b.data[i];
        s += double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z;
    }
    return s / (3.0 * n);
}

// Runs one filter on a committed processor device; returns the device's error after execute.
struct Committed {
    std::shared_ptr<Device> dev = Device::create(int(DeviceType::Processor));
    Committed(int threads = 0)
    {
        if (threads) dev->setInt("threads", threads);
        dev->commit();
    }
    ErrorCode error()
    {
        std::string m;
        return dev->takeError(m);
    }
};

// Filters colour (with optional guides) through shared buffers; the result replaces colour.
ErrorCode filterImage(
    Image& colour, Image* albedo, Image* normal, bool hdr, int threads = 0, char const* colourName = "color")
{
    Committed r(threads);
    size_t const bytes = size_t(colour.width) * colour.height * 12;
    auto f = r.dev->newFilter("RT");
    auto cb = r.dev->newSharedBuffer(colour.data, bytes);
    f->setImage(colourName, cb, Format::Float3, colour.width, colour.height, 0, 12, colour.width * 12);
    f->setImage("output", cb, Format::Float3, colour.width, colour.height, 0, 12, colour.width * 12);
    if (albedo)
        f->setImage("albedo", r.dev->newSharedBuffer(albedo->data, bytes), Format::Float3, colour.width,
            colour.height, 0, 0, 0);
    if (normal)
        f->setImage("normal", r.dev->newSharedBuffer(normal->data, bytes), Format::Float3, colour.width,
            colour.height, 0, 0, 0);
    f->setBool("hdr", hdr);
    f->setBool("cleanAux", true);
    f->commit();
    f->execute();
    return r.error();
}

// A synthetic scene with a known clean version: a checker albedo under smooth shading, two normal
// regions, and Gaussian noise of standard deviation sigma times the clean value.
struct Synthetic {
    Image clean, noisy, albedo, normal;
    Synthetic(uint32_t w, uint32_t h, float sigma, uint32_t seed)
    {
        albedo = makeImage(w, h, [](uint32_t x, uint32_t y) {
            bool const dark = ((x / 16) + (y / 16)) % 2;
            return dark ? float3 {0.1f, 0.15f, 0.2f} : float3 {0.8f, 0.7f, 0.5f};
        });
        normal = makeImage(w, h, [w](uint32_t x, uint32_t) {
            return x < w / 2 + 5 ? float3 {0, 0, 1} : float3 {0.6f, 0, 0.8f};
        });
        clean = makeImage(w, h, [&](uint32_t x, uint32_t y) {
            float const shade = 0.4f + 0.5f * float(x + y) / float(w + h) + (x < w / 2 + 5 ? 0.0f : 0.3f);
            return albedo.data[size_t(y) * w + x] * shade;
        });
        std::mt19937 rng(seed);
        std::normal_distribution<float> g(0.0f, 1.0f);
        noisy = clean;
        for (size_t i = 0; i < size_t(w) * h; ++i) {
            float3& c = noisy.data[i];
            c = {c.x * (1 + sigma * g(rng)), c.y * (1 + sigma * g(rng)), c.z * (1 + sigma * g(rng))};
        }
    }
};

} // namespace

TEST(DenoiseLayer, ErrorTable)
{
    float pixels[4 * 4 * 3] = {};
    float small[2 * 2 * 3] = {};
    struct Case {
        char const* what;
        std::function<void(Device&)> act;
        ErrorCode expected;
    } const cases[] = {
        {"a filter of another type", [](Device& d) { d.newFilter("MAGIC"); }, ErrorCode::InvalidArgument},
        {"an unknown image name",
            [&](Device& d) {
                d.newFilter("RT")->setImage(
                    "depth", d.newSharedBuffer(pixels, sizeof pixels), Format::Float3, 4, 4, 0, 12, 48);
            },
            ErrorCode::InvalidArgument},
        {"an unknown parameter", [](Device& d) { d.newFilter("RT")->setInt("strength", 3); },
            ErrorCode::InvalidArgument},
        {"an unknown bool parameter", [](Device& d) { d.newFilter("RT")->setBool("fast", true); },
            ErrorCode::InvalidArgument},
        {"an unknown device query", [](Device& d) { d.getBool("colour"); }, ErrorCode::InvalidArgument},
        {"another format",
            [&](Device& d) {
                d.newFilter("RT")->setImage(
                    "color", d.newSharedBuffer(pixels, sizeof pixels), Format::Undefined, 4, 4, 0, 12, 48);
            },
            ErrorCode::InvalidArgument},
        {"an image outside its buffer",
            [&](Device& d) {
                d.newFilter("RT")->setImage(
                    "color", d.newSharedBuffer(pixels, sizeof pixels), Format::Float3, 4, 5, 0, 12, 48);
            },
            ErrorCode::InvalidArgument},
        {"a row stride below the row",
            [&](Device& d) {
                d.newFilter("RT")->setImage(
                    "color", d.newSharedBuffer(pixels, sizeof pixels), Format::Float3, 4, 2, 0, 12, 36);
            },
            ErrorCode::InvalidArgument},
        {"no color image",
            [&](Device& d) {
                auto f = d.newFilter("RT");
                f->setImage(
                    "output", d.newSharedBuffer(pixels, sizeof pixels), Format::Float3, 4, 4, 0, 12, 48);
                f->commit();
            },
            ErrorCode::InvalidOperation},
        {"no output image",
            [&](Device& d) {
                auto f = d.newFilter("RT");
                f->setImage(
                    "color", d.newSharedBuffer(pixels, sizeof pixels), Format::Float3, 4, 4, 0, 12, 48);
                f->commit();
            },
            ErrorCode::InvalidOperation},
        {"images of different sizes",
            [&](Device& d) {
                auto f = d.newFilter("RT");
                f->setImage(
                    "color", d.newSharedBuffer(pixels, sizeof pixels), Format::Float3, 4, 4, 0, 12, 48);
                f->setImage(
                    "output", d.newSharedBuffer(pixels, sizeof pixels), Format::Float3, 4, 4, 0, 12, 48);
                f->setImage(
                    "albedo", d.newSharedBuffer(small, sizeof small), Format::Float3, 2, 2, 0, 12, 24);
                f->commit();
            },
            ErrorCode::InvalidArgument},
        {"execute before commit",
            [&](Device& d) {
                auto f = d.newFilter("RT");
                auto b = d.newSharedBuffer(pixels, sizeof pixels);
                f->setImage("color", b, Format::Float3, 4, 4, 0, 12, 48);
                f->setImage("output", b, Format::Float3, 4, 4, 0, 12, 48);
                f->execute();
            },
            ErrorCode::InvalidOperation},
        {"a read past the buffer's end",
            [&](Device& d) {
                float out[3];
                d.newBuffer(12)->read(4, 12, out);
            },
            ErrorCode::InvalidArgument},
        {"a device parameter after the commit", [](Device& d) { d.setInt("threads", 2); },
            ErrorCode::InvalidOperation},
    };
    for (auto const& c : cases) {
        Committed r;
        c.act(*r.dev);
        EXPECT_EQ(r.error(), c.expected) << c.what;
        EXPECT_EQ(r.error(), ErrorCode::None) << c.what << ": reading the error clears it";
    }

    // Before the commit nothing can be made; an unknown device type cannot be committed.
    auto d = Device::create(int(DeviceType::Default));
    EXPECT_EQ(d->newFilter("RT"), nullptr);
    std::string m;
    EXPECT_EQ(d->takeError(m), ErrorCode::InvalidOperation);
    auto bad = Device::create(7);
    bad->commit();
    EXPECT_EQ(bad->takeError(m), ErrorCode::InvalidArgument);
    EXPECT_FALSE(bad->isCommitted());
}

TEST(DenoiseLayer, CheckReportsCodesOneToSixWithTheirMessages)
{
    struct Case {
        int code;
        char const* line; // null: silent, passes
    } const cases[] = {
        {0, nullptr},
        {1, "An OIDN 'Unknown' error occurred: 'what went wrong'"},
        {2, "An OIDN 'InvalidArgument' error occurred: 'what went wrong'"},
        {3, "An OIDN 'InvalidOperation' error occurred: 'what went wrong'"},
        {4, "An OIDN 'OutOfMemory' error occurred: 'what went wrong'"},
        {5, "An OIDN 'UnsupportedHardware' error occurred: 'what went wrong'"},
        {6, "An OIDN 'Cancelled' error occurred: 'what went wrong'"},
        {7, nullptr},
        {42, nullptr},
    };
    for (auto const& c : cases) {
        auto d = Device::create(int(DeviceType::Processor));
        d->setError(ErrorCode(c.code), "what went wrong");
        LogCapture log;
        EXPECT_EQ(checkOidnError(d.get()), c.line == nullptr) << c.code;
        if (c.line) {
            EXPECT_TRUE(log.contains(c.line)) << c.code;
        } else {
            EXPECT_TRUE(log.lines().empty()) << c.code;
        }
        std::string m;
        EXPECT_EQ(d->takeError(m), ErrorCode::None) << "the check clears the error";
    }
    LogCapture log;
    EXPECT_FALSE(checkOidnError(nullptr));
    EXPECT_TRUE(log.contains("An OIDN 'OutOfMemory' error occurred"));
}

TEST(DenoiseLayer, OwnedBuffersCopyInAndOut)
{
    Committed r;
    float in[6] = {1, 2, 3, 4, 5, 6}, out[6] = {};
    auto b = r.dev->newBuffer(sizeof in);
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->isShared());
    EXPECT_TRUE(b->write(0, sizeof in, in));
    EXPECT_TRUE(b->read(12, 12, out));
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[2], 6);
    EXPECT_FALSE(b->write(20, 8, in));
    EXPECT_EQ(r.error(), ErrorCode::InvalidArgument);
    EXPECT_TRUE(r.dev->getBool("systemMemorySupported"));
    setSystemMemorySupportedForTesting(false);
    EXPECT_FALSE(r.dev->getBool("systemMemorySupported"));
    setSystemMemorySupportedForTesting(true);
}

// A scratch allocation that fails ends the execution with OutOfMemory and leaves the output alone.
TEST(DenoiseLayer, FailedScratchAllocationLeavesOutputUntouched)
{
    Synthetic s(32, 32, 0.3f, 1);
    Image colour = s.noisy;
    setScratchLimitForTesting(1000);
    ErrorCode const e = filterImage(colour, &s.albedo, &s.normal, false);
    setScratchLimitForTesting(0);
    EXPECT_EQ(e, ErrorCode::OutOfMemory);
    EXPECT_TRUE(sameBits(colour, s.noisy));
}

TEST(GuidedFilter, ReducesNoiseAndKeepsGuideEdges)
{
    Synthetic s(128, 96, 0.25f, 7);
    double const noisyMse = mse(s.noisy, s.clean);

    Image guided = s.noisy;
    ASSERT_EQ(filterImage(guided, &s.albedo, &s.normal, true), ErrorCode::None);
    Image alone = s.noisy;
    ASSERT_EQ(filterImage(alone, nullptr, nullptr, true), ErrorCode::None);
    double const guidedMse = mse(guided, s.clean), aloneMse = mse(alone, s.clean);
    EXPECT_LT(guidedMse, noisyMse / 8) << noisyMse;
    EXPECT_LT(aloneMse, noisyMse / 2) << noisyMse;
    EXPECT_LT(guidedMse, aloneMse);

    // Pixels beside an albedo or normal edge: the error stays well below the noise there.
    double edgeErr = 0, edgeNoise = 0;
    for (uint32_t y = 2; y < s.clean.height - 2; ++y)
        for (uint32_t x = 2; x < s.clean.width - 2; ++x) {
            size_t const p = size_t(y) * s.clean.width + x;
            bool const edge
                = !(s.albedo.data[p] == s.albedo.data[p + 1]) || !(s.normal.data[p] == s.normal.data[p + 1]);
            if (!edge) continue;
            for (size_t q : {p, p + 1}) {
                float3 const d = guided.data[q] - s.clean.data[q], n = s.noisy.data[q] - s.clean.data[q];
                edgeErr += dot(d, d);
                edgeNoise += dot(n, n);
            }
        }
    EXPECT_LT(edgeErr, edgeNoise / 4);
}

TEST(GuidedFilter, SameBitsForAnyThreadCount)
{
    Synthetic s(97, 61, 0.3f, 3);
    Image one = s.noisy, four = s.noisy, all = s.noisy;
    ASSERT_EQ(filterImage(one, &s.albedo, &s.normal, true, 1), ErrorCode::None);
    ASSERT_EQ(filterImage(four, &s.albedo, &s.normal, true, 4), ErrorCode::None);
    ASSERT_EQ(filterImage(all, &s.albedo, &s.normal, true, 0), ErrorCode::None);
    EXPECT_TRUE(sameBits(one, four));
    EXPECT_TRUE(sameBits(one, all));
}

TEST(GuidedFilter, ConstantImagesStayConstant)
{
    struct Case {
        char const* what;
        bool albedo, normal, hdr;
    } const cases[] = {
        {"colour alone", false, false, false},
        {"colour alone, hdr", false, false, true},
        {"albedo guide", true, false, true},
        {"both guides", true, true, false},
    };
    for (auto const& c : cases) {
        Image colour = makeImage(23, 17, [](uint32_t, uint32_t) { return float3 {0.3f, 2.5f, 0.0f}; });
        Image albedo = makeImage(23, 17, [](uint32_t x, uint32_t) {
            return x < 9 ? float3 {0.2f, 0.5f, 0.9f} : float3 {1, 1, 1};
        });
        Image normal = makeImage(23, 17, [](uint32_t, uint32_t y) {
            return y < 5 ? float3 {0, 1, 0} : float3 {0, 0, 1};
        });
        ASSERT_EQ(filterImage(colour, c.albedo ? &albedo : nullptr, c.normal ? &normal : nullptr, c.hdr),
            ErrorCode::None);
        for (size_t i = 0; i < 23 * 17; ++i) {
            ASSERT_NEAR(colour.data[i].x, 0.3f, 1e-6f) << c.what;
            ASSERT_NEAR(colour.data[i].y, 2.5f, 5e-6f) << c.what;
            ASSERT_EQ(colour.data[i].z, 0.0f) << c.what;
        }
    }
}

// Without guides a noise-free picture (here tiles of flat colour, as a clean guide image is) keeps
// every pixel and every edge; a pixel without a finite value among them is filled from its tile.
TEST(GuidedFilter, NoiseFreeColourAloneKeepsItsPixels)
{
    struct Case {
        char const* what;
        bool hdr, hole;
    } const cases[] = {
        {"sdr", false, false},
        {"hdr", true, false},
        {"non-finite pixel", false, true},
    };
    Image const tiles = makeImage(40, 30, [](uint32_t x, uint32_t y) {
        bool const odd = ((x / 8) + (y / 8)) & 1;
        return odd ? float3 {0.9f, 0.2f, 3.0f} : float3 {0.05f, 0.6f, 0.1f};
    });
    for (auto const& c : cases) {
        Image colour = tiles;
        size_t const hole = 12 * 40 + 3;
        if (c.hole) colour.data[hole] = {std::numeric_limits<float>::quiet_NaN(), 0, 0};
        ASSERT_EQ(filterImage(colour, nullptr, nullptr, c.hdr), ErrorCode::None);
        for (size_t i = 0; i < 40 * 30; ++i) {
            if (c.hole && i == hole) {
                float3 const d = colour.data[i] - tiles.data[i];
                EXPECT_LT(std::sqrt(dot(d, d)), 1e-3f) << c.what;
                continue;
            }
            // Exactly, or to rounding once the hole makes the levels run.
            for (int ch = 0; ch < 3; ++ch) {
                float const want = (&tiles.data[i].x)[ch];
                ASSERT_NEAR((&colour.data[i].x)[ch], want, c.hole ? 1e-6f * want : 0.0f)
                    << c.what << " pixel " << i;
            }
        }
    }
}

// Non-finite pixels count as 0 with no weight: the result is finite and close to the clean image.
TEST(GuidedFilter, NonFiniteInputsCarryNoWeight)
{
    Synthetic s(48, 48, 0.1f, 11);
    Image colour = s.noisy;
    float const inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    colour.data[10 * 48 + 10] = {nan, 0.5f, 0.5f};
    colour.data[30 * 48 + 20] = {inf, inf, inf};
    s.albedo.data[5 * 48 + 40] = {nan, nan, nan};
    s.normal.data[40 * 48 + 3] = {inf, 0, 0};
    ASSERT_EQ(filterImage(colour, &s.albedo, &s.normal, true), ErrorCode::None);
    for (size_t i = 0; i < 48 * 48; ++i) {
        float3 const c = colour.data[i];
        ASSERT_TRUE(std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z)) << i;
    }
    for (size_t p : {size_t(10 * 48 + 10), size_t(30 * 48 + 20)}) {
        float3 const d = colour.data[p] - s.clean.data[p];
        EXPECT_LT(std::sqrt(dot(d, d)), 0.2f * std::sqrt(dot(s.clean.data[p], s.clean.data[p]))) << p;
    }
}

// An auxiliary image alone is smoothed lightly by itself: noise drops, its edges stay.
TEST(GuidedFilter, AuxiliaryImageAlone)
{
    Synthetic s(64, 64, 0.0f, 5);
    Image noisy = s.albedo;
    std::mt19937 rng(9);
    std::normal_distribution<float> g(0.0f, 0.02f);
    for (size_t i = 0; i < 64 * 64; ++i) noisy.data[i] = noisy.data[i] + float3 {g(rng), g(rng), g(rng)};
    Image filtered = noisy;
    ASSERT_EQ(filterImage(filtered, nullptr, nullptr, false, 0, "albedo"), ErrorCode::None);
    EXPECT_LT(mse(filtered, s.albedo), mse(noisy, s.albedo) / 3);
    // The checker's edges: every pixel stays nearer its own tile's albedo than the other one's.
    for (size_t i = 0; i < 64 * 64; ++i) {
        float3 const d = filtered.data[i] - s.albedo.data[i];
        ASSERT_LT(std::fabs(d.x), 0.2f) << i;
    }
}

// ---- The render image's auxiliary images

namespace {

struct AuxFixture {
    uint32_t w, h;
    Vector2d<half3, true> albedoSum, normalSum;
    Vector2d<uint32_t, true> counts;
    Image dAlbedo, dNormal;
    AuxFixture(uint32_t w_, uint32_t h_) : w(w_), h(h_)
    {
        albedoSum.allocate({2 * w, 2 * h});
        normalSum.allocate({2 * w, 2 * h});
        counts.allocate({w, h});
        dAlbedo.allocate({2 * w, 2 * h});
        dNormal.allocate({2 * w, 2 * h});
        for (size_t i = 0; i < size_t(4) * w * h; ++i) {
            dAlbedo.data[i] = {-7, -7, -7};
            dNormal.data[i] = {-7, -7, -7};
        }
    }
};

} // namespace

// Counts 0, 1 and 16; albedo above 1 and not a number; each cell holds a quarter of its pixel's
// samples, so cells scale by 4 / n (below 16 samples each takes its pixel's mean) and pixels (the sum
// of four cells) by 1 / n.
TEST(DenoiseAux, BothFillForms)
{
    AuxFixture f(3, 1);
    uint32_t const counts[3] = {0, 1, 16};
    // Cells of pixel x, each the sums of n / 4 samples: albedo (0.25 k, 0.5, 1.5), with one cell above 1
    // and one NaN; normal (k, -2, 0.5).
    for (uint32_t x = 0; x < 3; ++x) {
        f.counts.data[x] = counts[x];
        for (uint32_t cy = 0; cy < 2; ++cy)
            for (uint32_t cx = 0; cx < 2; ++cx) {
                float const n = 0.25f * float(counts[x]), k = float(cy * 2 + cx);
                size_t const cell = size_t(cy) * 6 + 2 * x + cx;
                f.albedoSum.data[cell] = half3(float3 {0.25f * k * n, 0.5f * n, 1.5f * n});
                f.normalSum.data[cell] = half3(float3 {k * n, -2 * n, 0.5f * n});
            }
    }
    f.albedoSum.data[6 + 5]
        = half3(float3 {std::numeric_limits<float>::quiet_NaN(), 0, 0}); // pixel 2, cell (1, 1)

    AuxFixture cells = f;
    fillDenoiseAuxCells(cells.dAlbedo, cells.dNormal, f.albedoSum, f.normalSum, f.counts);
    // Pixel 0 (no samples): albedo 1, normal 0, in each of its cells.
    for (size_t cell : {size_t(0), size_t(1), size_t(6), size_t(7)}) {
        EXPECT_EQ(cells.dAlbedo.data[cell], (float3 {1, 1, 1}));
        EXPECT_EQ(cells.dNormal.data[cell], (float3 {0, 0, 0}));
    }
    // Pixel 1 (n = 1): every cell its pixel's mean (0.25 (0 + 1 + 2 + 3) / 4 = 0.375 in red).
    for (size_t cell : {size_t(2), size_t(3), size_t(6 + 2), size_t(6 + 3)}) {
        EXPECT_EQ(cells.dAlbedo.data[cell], (float3 {0.375f, 0.5f, 1.0f})) << cell; // 1.5 limited to 1
        EXPECT_EQ(cells.dNormal.data[cell], (float3 {1.5f, -2, 0.5f})) << cell;
    }
    // Pixel 2 (n = 16), its own cells: cell (0, 1) has k = 2 -> 0.5; the NaN cell -> 1.
    EXPECT_EQ(cells.dAlbedo.data[6 + 4], (float3 {0.5f, 0.5f, 1.0f}));
    EXPECT_EQ(cells.dAlbedo.data[6 + 5], (float3 {1, 0, 0}));
    EXPECT_EQ(cells.dNormal.data[6 + 4], (float3 {2, -2, 0.5f}));

    AuxFixture pixels = f;
    fillDenoiseAuxPixels(pixels.dAlbedo, pixels.dNormal, f.albedoSum, f.normalSum, f.counts);
    EXPECT_EQ(pixels.dAlbedo.data[0], (float3 {1, 1, 1}));
    EXPECT_EQ(pixels.dNormal.data[0], (float3 {0, 0, 0}));
    // Pixel 1: albedo x = 0.25 * (0 + 1 + 2 + 3) * 0.25 = 0.375 (the mean of its cells); normal x = 1.5.
    EXPECT_EQ(pixels.dAlbedo.data[1], (float3 {0.375f, 0.5f, 1.0f}));
    EXPECT_EQ(pixels.dNormal.data[1], (float3 {1.5f, -2, 0.5f}));
    // Pixel 2: a NaN cell makes the sum NaN, limited to 1.
    EXPECT_EQ(pixels.dAlbedo.data[2], (float3 {1, 0.375f, 1.0f})); // the NaN cell's green is 0
    EXPECT_EQ(pixels.dNormal.data[2], (float3 {1.5f, -2, 0.5f}));
    // Packed w x h: the elements after the first three are untouched.
    EXPECT_EQ(pixels.dAlbedo.data[3], (float3 {-7, -7, -7}));
}

// Accumulators or images of another size (the counts not yet reallocated): nothing is read or written.
TEST(DenoiseAux, MismatchedSizesDoNothing)
{
    struct Case {
        char const* what;
        std::function<void(AuxFixture&)> spoil;
    } const cases[] = {
        {"counts of another resolution",
            [](AuxFixture& f) {
                f.counts.allocate({4, 2});
            }},
        {"albedo sums too small",
            [](AuxFixture& f) {
                f.albedoSum.allocate({2, 2});
            }},
        {"normal sums too small",
            [](AuxFixture& f) {
                f.normalSum.allocate({6, 2});
            }},
        {"denoiser albedo too small",
            [](AuxFixture& f) {
                f.dAlbedo.allocate({3, 3});
            }},
        {"denoiser normal missing", [](AuxFixture& f) { f.dNormal.release(); }},
    };
    for (auto const& c : cases) {
        for (bool pixels : {false, true}) {
            AuxFixture f(3, 2);
            for (size_t i = 0; i < 6; ++i) f.counts.data[i] = 1;
            c.spoil(f);
            Image const a0 = f.dAlbedo, n0 = f.dNormal;
            if (f.counts.data)
                for (size_t i = 0; i < size_t(f.counts.width) * f.counts.height; ++i) f.counts.data[i] = 1;
            if (pixels)
                fillDenoiseAuxPixels(f.dAlbedo, f.dNormal, f.albedoSum, f.normalSum, f.counts);
            else
                fillDenoiseAuxCells(f.dAlbedo, f.dNormal, f.albedoSum, f.normalSum, f.counts);
            EXPECT_TRUE(sameBits(f.dAlbedo, a0)) << c.what;
            EXPECT_TRUE(sameBits(f.dNormal, n0)) << c.what;
        }
    }
}

// ---- The denoise operations

namespace {

using DenoiseFn = bool (*)(bool, Image&, Image&, Image&, uint2, bool);

} // namespace

TEST(DenoiseOps, SharedAndOwnedBuffersGiveTheSameResult)
{
    for (DenoiseFn fn : {&denoisePixels, &denoiseCells}) {
        for (bool gpu : {false, true}) {
            Synthetic s(40, 30, 0.3f, 21);
            Image c1 = s.noisy, a1 = s.albedo, n1 = s.normal;
            ASSERT_TRUE(fn(gpu, c1, a1, n1, {40, 30}, true));
            setSystemMemorySupportedForTesting(false);
            Image c2 = s.noisy, a2 = s.albedo, n2 = s.normal;
            bool const ok = fn(gpu, c2, a2, n2, {40, 30}, true);
            setSystemMemorySupportedForTesting(true);
            ASSERT_TRUE(ok);
            EXPECT_TRUE(sameBits(c1, c2));
            EXPECT_LT(mse(c1, s.clean), mse(s.noisy, s.clean) / 4);
            // Shared buffers prefilter the auxiliary images in place; owned ones leave them.
            EXPECT_TRUE(sameBits(a2, s.albedo));
            EXPECT_TRUE(sameBits(n2, s.normal));
        }
    }
}

TEST(DenoiseOps, RecordsWithoutArraysAreSkipped)
{
    Synthetic s(32, 32, 0.3f, 4);
    Image none;
    struct Case {
        bool albedo, normal;
    } const cases[] = {{false, false}, {true, false}, {false, true}};
    for (auto const& c : cases) {
        Image colour = s.noisy, albedo = s.albedo, normal = s.normal;
        EXPECT_TRUE(
            denoisePixels(false, colour, c.albedo ? albedo : none, c.normal ? normal : none, {32, 32}, true));
        EXPECT_LT(mse(colour, s.clean), mse(s.noisy, s.clean) / 2);
    }
}

// A region smaller than the colour image (its row stride that of the whole image) leaves every pixel
// outside it as it was, with either kind of buffer.
TEST(DenoiseOps, RegionOfALargerImage)
{
    for (bool shared : {true, false}) {
        Synthetic s(40, 24, 0.3f, 8);
        Image colour = s.noisy, albedo = s.albedo, normal = s.normal;
        setSystemMemorySupportedForTesting(shared);
        bool const ok = denoiseCells(false, colour, albedo, normal, {25, 15}, true);
        setSystemMemorySupportedForTesting(true);
        ASSERT_TRUE(ok);
        size_t changedInside = 0;
        for (uint32_t y = 0; y < 24; ++y)
            for (uint32_t x = 0; x < 40; ++x) {
                size_t const p = size_t(y) * 40 + x;
                bool const same = std::memcmp(&colour.data[p], &s.noisy.data[p], 12) == 0;
                if (x >= 25 || y >= 15) {
                    ASSERT_TRUE(same) << x << "," << y;
                    ASSERT_TRUE(std::memcmp(&albedo.data[p], &s.albedo.data[p], 12) == 0);
                } else if (!same) {
                    ++changedInside;
                }
            }
        EXPECT_GT(changedInside, 25u * 15 / 2);
    }
}

// A failed execution (its scratch cannot be had) answers false, logs, and leaves the colour as it was.
TEST(DenoiseOps, FailureLeavesTheColourUnchanged)
{
    for (bool shared : {true, false}) {
        for (DenoiseFn fn : {&denoisePixels, &denoiseCells}) {
            Synthetic s(32, 16, 0.3f, 2);
            Image colour = s.noisy, albedo = s.albedo, normal = s.normal;
            setSystemMemorySupportedForTesting(shared);
            setScratchLimitForTesting(64);
            LogCapture log;
            bool const ok = fn(false, colour, albedo, normal, {32, 16}, true);
            setScratchLimitForTesting(0);
            setSystemMemorySupportedForTesting(true);
            EXPECT_FALSE(ok);
            EXPECT_TRUE(log.contains("An OIDN 'OutOfMemory' error occurred"));
            EXPECT_TRUE(sameBits(colour, s.noisy));
        }
    }
    // A size beyond the colour image is refused, not read past.
    Synthetic s(8, 8, 0.3f, 2);
    Image colour = s.noisy, none;
    LogCapture log;
    EXPECT_FALSE(denoisePixels(false, colour, none, none, {9, 8}, true));
    EXPECT_TRUE(log.contains("An OIDN 'InvalidArgument' error occurred"));
    EXPECT_TRUE(sameBits(colour, s.noisy));
}
