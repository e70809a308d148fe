// The denoiser calls of the production pictures and the doubled 8-bit image pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/didod_core/LogCapture.h"
#include "didod/core/denoise/Denoiser.h"
#include "didod/core/lens/DenoiserGlue.h"
#include "didod/core/lens/Rgb8ImagePair.h"

namespace {

using namespace hv::didod;
using Image = Vector2d<float3, true>;

// A noisy ramp with a fixed seed, so that the filter has something to change.
Image noisy(uint32_t w, uint32_t h, uint32_t seed)
{
    Image img({w, h});
    uint32_t s = seed;
    for (uint64_t i = 0; i < img.elementCount(); ++i) {
        s = s * 1664525u + 1013904223u;
        const float n = float(s >> 8) * (1.0f / 16777216.0f) - 0.5f;
        const float base = float(i % w) / float(w);
        img.data[i] = {base + 0.3f * n, base - 0.2f * n, 0.5f + 0.1f * n};
    }
    return img;
}

Image uniform(uint32_t w, uint32_t h, float3 v)
{
    Image img({w, h});
    img.fill(v);
    return img;
}

bool sameBits(float3 a, float3 b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The device, image and parameter lines of the denoiser's call record.
std::vector<std::string> settings(std::vector<std::string> const& calls)
{
    std::vector<std::string> out;
    for (std::string const& c : calls)
        if (c.rfind("device", 0) == 0 || c.rfind("image", 0) == 0 || c.rfind("int", 0) == 0
            || c.rfind("bool", 0) == 0)
            out.push_back(c);
    return out;
}

struct CallRecord {
    std::vector<std::string> calls;
    CallRecord() { denoise::recordCallsForTesting(&calls); }
    ~CallRecord() { denoise::recordCallsForTesting(nullptr); }
};

TEST(DenoiserGlue, EachPathSetsItsImagesAndParameters)
{
    struct Case {
        char const* what;
        bool useGpu, albedo, normal, colourOnly;
        std::vector<std::string> expected;
    };
    // A 16 x 8 region of a 40 x 10 colour array: rows are 480 bytes apart.
    const std::vector<std::string> tail = {"image output 16 8 0 12 480", "bool hdr 0", "int tileAlignment 1",
        "int tileOverlap 32", "int quality 6", "bool cleanAux 1"};
    auto with = [&](std::vector<std::string> head) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const Case cases[] = {
        {"both guides, processor", false, true, true, false,
            with({"device 1", "image color 16 8 0 12 480", "image albedo 16 8 0 12 480",
                "image normal 16 8 0 12 480"})},
        {"both guides, default device", true, true, true, false,
            with({"device 0", "image color 16 8 0 12 480", "image albedo 16 8 0 12 480",
                "image normal 16 8 0 12 480"})},
        {"no albedo", false, false, true, false,
            with({"device 1", "image color 16 8 0 12 480", "image normal 16 8 0 12 480"})},
        {"no normal", false, true, false, false,
            with({"device 1", "image color 16 8 0 12 480", "image albedo 16 8 0 12 480"})},
        {"no guides", false, false, false, false, with({"device 1", "image color 16 8 0 12 480"})},
        {"colour only", true, false, false, true,
            {"device 0", "image color 40 10 0 0 0", "image output 40 10 0 0 0", "bool hdr 0", "int quality 5",
                "bool cleanAux 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image colour = noisy(40, 10, 7);
        const Image albedo = c.albedo ? uniform(40, 10, {0.5f, 0.5f, 0.5f}) : Image();
        const Image normal = c.normal ? uniform(40, 10, {0.0f, 0.0f, 1.0f}) : Image();
        CallRecord record;
        const bool ok = c.colourOnly ? denoiseColorOnly(c.useGpu, colour)
                                     : denoiseWithAux(c.useGpu, colour, albedo, normal, {16, 8}, false);
        EXPECT_TRUE(ok);
        EXPECT_EQ(settings(record.calls), c.expected);
    }
}

TEST(DenoiserGlue, ARegionOfALargerImageChangesOnlyItsPixels)
{
    for (bool systemMemory : {true, false}) {
        SCOPED_TRACE(systemMemory ? "shared buffers" : "device buffers");
        denoise::setSystemMemorySupportedForTesting(systemMemory);
        const Image before = noisy(2048, 70, 11);
        Image colour = before;
        const Image albedo = uniform(2048, 70, {0.7f, 0.7f, 0.7f});
        const Image normal = uniform(2048, 70, {0.0f, 1.0f, 0.0f});
        EXPECT_TRUE(denoiseWithAux(false, colour, albedo, normal, {100, 60}, false));
        uint64_t changed = 0, outside = 0;
        for (uint32_t y = 0; y < 70; ++y)
            for (uint32_t x = 0; x < 2048; ++x) {
                const bool same = sameBits(colour(x, y), before(x, y));
                if (x < 100 && y < 60)
                    changed += !same;
                else
                    outside += !same;
            }
        EXPECT_EQ(outside, 0u);
        EXPECT_GT(changed, 100u * 60u / 2); // the noise is smoothed
        // Smoothing a ramp with zero-mean noise brings it closer to the ramp.
        double errBefore = 0, errAfter = 0;
        for (uint32_t y = 0; y < 60; ++y)
            for (uint32_t x = 10; x < 90; ++x) {
                const double ramp = double(x) / 2048.0;
                errBefore += std::pow(before(x, y).x - ramp, 2);
                errAfter += std::pow(colour(x, y).x - ramp, 2);
            }
        EXPECT_LT(errAfter, 0.5 * errBefore);
    }
    denoise::setSystemMemorySupportedForTesting(true);
}

TEST(DenoiserGlue, AnErrorAtAnyStepIsOneLineAndStopsTheCall)
{
    static char const* const names[] = {
        "Unknown", "InvalidArgument", "InvalidOperation", "OutOfMemory", "UnsupportedHardware", "Cancelled"};
    for (bool colourOnly : {false, true}) {
        for (bool systemMemory : {true, false}) {
            SCOPED_TRACE(testing::Message() << (colourOnly ? "colour only" : "with guides")
                                            << (systemMemory ? ", shared" : ", device buffers"));
            denoise::setSystemMemorySupportedForTesting(systemMemory);
            // The number of checks of a call that succeeds, and the one after the execution.
            unsigned checks = 0;
            for (unsigned n = 1; n < 64; ++n) {
                const int code = 1 + int(n % 6);
                const Image before = noisy(24, 12, n);
                Image colour = before;
                const Image albedo = uniform(24, 12, {0.5f, 0.5f, 0.5f});
                const Image normal = uniform(24, 12, {0.0f, 0.0f, 1.0f});
                LogCapture log;
                CallRecord record;
                denoise::injectErrorForTesting(n, denoise::ErrorCode(code));
                const bool ok = colourOnly ? denoiseColorOnly(false, colour)
                                           : denoiseWithAux(false, colour, albedo, normal, {24, 12}, false);
                denoise::injectErrorForTesting(0, denoise::ErrorCode::None);
                if (ok) {
                    checks = n - 1;
                    EXPECT_TRUE(log.lines().empty());
                    break;
                }
                SCOPED_TRACE(n);
                const std::string line
                    = std::string("An OIDN '") + names[code - 1] + "' error occurred: 'injected'";
                EXPECT_EQ(log.lines(), std::vector<std::string> {line});
                const bool executed
                    = std::find(record.calls.begin(), record.calls.end(), "execute") != record.calls.end();
                if (!executed) {
                    for (uint64_t i = 0; i < colour.elementCount(); ++i) {
                        ASSERT_TRUE(sameBits(colour.data[i], before.data[i])) << i;
                    }
                }
                // Nothing is done after the failing step.
                if (n == 1) {
                    EXPECT_EQ(record.calls, std::vector<std::string> {"device 1"});
                }
            }
            EXPECT_GT(checks, colourOnly ? 9u : 13u);
        }
    }
    denoise::setSystemMemorySupportedForTesting(true);
}

TEST(DenoiserGlue, ErrorCodesBeyondTheTableAreNotReported)
{
    for (int code : {0, 7, 42}) {
        SCOPED_TRACE(code);
        Image colour = noisy(16, 16, 3);
        LogCapture log;
        denoise::injectErrorForTesting(1, denoise::ErrorCode(code));
        EXPECT_TRUE(denoiseColorOnly(false, colour));
        denoise::injectErrorForTesting(0, denoise::ErrorCode::None);
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST(Rgb8ImagePair, AllocatesBothImagesDoubled)
{
    struct Case {
        uint2 size;
        bool ok;
        uint32_t firstCount; // after the call
        bool secondTouched;
    };
    const Case cases[] = {
        {{3, 2}, true, 24, true}, {{0, 0}, true, 0, true},
        {{70000, 70000}, false, 0, false},   // 4 x 70000^2 > 2^32 - 1
        {{0x80000000u, 1}, false, 0, false}, // 2w does not fit in 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.x << " x " << c.size.y);
        Rgb8ImagePair pair;
        pair.first.allocate({5, 5});
        pair.second.allocate({7, 7});
        Rgb8* const second = pair.second.data;
        EXPECT_EQ(pair.allocateDoubled(c.size), c.ok);
        EXPECT_EQ(pair.first.count, c.firstCount);
        EXPECT_EQ(pair.first.width, c.ok ? 2 * c.size.x : 0u);
        EXPECT_EQ(pair.first.height, c.ok ? 2 * c.size.y : 0u);
        if (c.secondTouched) {
            EXPECT_EQ(pair.second.count, c.firstCount);
            EXPECT_EQ(pair.second.width, 2 * c.size.x);
        } else {
            EXPECT_EQ(pair.second.data, second);
            EXPECT_EQ(pair.second.count, 49u);
        }
        if (c.firstCount) {
            pair.first.data[c.firstCount - 1] = {1, 2, 3};
            pair.second.data[c.firstCount - 1] = {4, 5, 6};
        }
    }
}

TEST(Rgb8ImagePair, ABorrowedImageIsReplacedNotFreed)
{
    Rgb8 borrowed[4] = {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}, {9, 9, 9}};
    Rgb8ImagePair pair;
    pair.first.setView(borrowed, {2, 2});
    ASSERT_TRUE(pair.allocateDoubled({1, 1}));
    EXPECT_NE(pair.first.data, borrowed);
    EXPECT_EQ(pair.first.count, 4u);
    EXPECT_EQ(borrowed[3].r, 9); // the view's storage is still ours to read
}

} // namespace
