// Denoising quality on a small seeded Monte Carlo render of an analytic scene, against a reference of
// 4,096 samples per pixel and against two peers: the bilateral filter and a Gaussian blur, each at its
// best setting (chosen against the reference).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "didod/core/denoise/RenderImageDenoise.h"
#include "didod/core/image/ImageFloat.h"
#include "didod/core/lens/DenoiserGlue.h"
#include "hv_core/math/Constants.h"

using namespace hv::didod;

namespace {

using Image = Vector2d<float3, true>;

constexpr uint32_t kW = 96, kH = 72;
constexpr float kPi = hv::math::kPiF;

// A small counter-based generator: the same numbers for a pixel whatever thread renders it.
struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) { }
    float next()
    {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        uint64_t z = s;
        z = (z ^ (z >> 33)) * 0xff51afd7ed558ccdull;
        z ^= z >> 33;
        return float(z >> 40) * (1.0f / 16777216.0f);
    }
};

float3 normalize(float3 v) { return v * (1.0f / length(v)); }

struct Hit {
    float t = 1e30f;
    float3 p {}, n {}, albedo {};
    bool light = false;
};

struct Sphere {
    float3 c;
    float r;
    float3 albedo;
};

// Floor y = 0 with a checker of sharp albedo edges; three spheres; a rectangular light facing down
// (y = kLightY, x in [-1, 1], z in [-5, -3.5]); a uniform sky.
constexpr Sphere kSpheres[] = {
    {{-1.3f, 0.7f, -4.5f}, 0.7f, {0.8f, 0.25f, 0.2f}},
    {{0.4f, 0.5f, -3.6f}, 0.5f, {0.85f, 0.85f, 0.85f}},
    {{1.6f, 0.9f, -5.2f}, 0.9f, {0.2f, 0.5f, 0.8f}},
};
constexpr float kLightY = 3.0f, kLightX0 = -1.0f, kLightX1 = 1.0f, kLightZ0 = -5.0f, kLightZ1 = -3.5f;
constexpr float3 kLightRadiance {6.0f, 5.6f, 5.0f};
constexpr float3 kSky {0.35f, 0.45f, 0.6f};

float3 floorAlbedo(float3 p)
{
    bool const odd = (int(std::floor(p.x * 1.25f)) + int(std::floor(p.z * 1.25f))) & 1;
    return odd ? float3 {0.15f, 0.15f, 0.12f} : float3 {0.75f, 0.7f, 0.6f};
}

Hit intersect(float3 o, float3 d)
{
    Hit h;
    if (d.y < 0) {
        float const t = -o.y / d.y;
        if (t > 1e-4f && t < h.t) {
            h.t = t;
            h.p = o + d * t;
            h.n = {0, 1, 0};
            h.albedo = floorAlbedo(h.p);
        }
    }
    for (Sphere const& s : kSpheres) {
        float3 const oc = o - s.c;
        float const b = dot(oc, d), c = dot(oc, oc) - s.r * s.r, disc = b * b - c;
        if (disc < 0) continue;
        float const q = std::sqrt(disc);
        float t = -b - q;
        if (t < 1e-4f) t = -b + q;
        if (t > 1e-4f && t < h.t) {
            h.t = t;
            h.p = o + d * t;
            h.n = (h.p - s.c) * (1.0f / s.r);
            h.albedo = s.albedo;
        }
    }
    if (d.y > 0) {
        float const t = (kLightY - o.y) / d.y;
        float3 const p = o + d * t;
        if (t > 1e-4f && t < h.t && p.x >= kLightX0 && p.x <= kLightX1 && p.z >= kLightZ0
            && p.z <= kLightZ1) {
            h = Hit();
            h.t = t;
            h.p = p;
            h.n = {0, -1, 0};
            h.light = true;
        }
    }
    return h;
}

// Reflected radiance from the light at a diffuse point, one light sample.
float3 directLight(Hit const& h, Rng& rng)
{
    float3 const lp {kLightX0 + (kLightX1 - kLightX0) * rng.next(), kLightY,
        kLightZ0 + (kLightZ1 - kLightZ0) * rng.next()};
    float3 const v = lp - h.p;
    float const d2 = dot(v, v), d = std::sqrt(d2);
    float3 const w = v * (1.0f / d);
    float const cx = dot(h.n, w), cl = w.y; // the light faces down
    if (cx <= 0 || cl <= 0) return {0, 0, 0};
    Hit const s = intersect(h.p + h.n * 1e-3f, w);
    if (!s.light) return {0, 0, 0};
    float const area = (kLightX1 - kLightX0) * (kLightZ1 - kLightZ0);
    return h.albedo * kLightRadiance * (cx * cl * area / (kPi * d2));
}

float3 cosineDirection(float3 n, Rng& rng)
{
    float const u1 = rng.next(), u2 = rng.next();
    float const r = std::sqrt(u1), phi = 2 * kPi * u2;
    float3 const t = std::fabs(n.x) > 0.5f ? normalize(cross(n, {0, 1, 0})) : normalize(cross(n, {1, 0, 0}));
    float3 const b = cross(n, t);
    return normalize(
        t * (r * std::cos(phi)) + b * (r * std::sin(phi)) + n * std::sqrt(std::max(0.0f, 1 - u1)));
}

float3 cameraRay(float px, float py)
{
    float const fov = 0.9f;
    float const x = (2 * px / kW - 1) * fov * float(kW) / kH, y = (1 - 2 * py / kH) * fov;
    return normalize(float3 {x, y - 0.35f, -1.0f});
}
constexpr float3 kEye {0.0f, 1.4f, 0.5f};

// Radiance along a camera ray: emitted, direct light and one diffuse bounce (with the sky).
float3 radiance(float3 d, Rng& rng)
{
    Hit const h = intersect(kEye, d);
    if (h.t >= 1e30f) return kSky;
    if (h.light) return kLightRadiance;
    float3 l = directLight(h, rng);
    float3 const w = cosineDirection(h.n, rng);
    Hit const b = intersect(h.p + h.n * 1e-3f, w);
    if (b.t >= 1e30f)
        l += h.albedo * kSky;
    else if (!b.light)
        l += h.albedo * directLight(b, rng);
    return l;
}

void forRows(std::function<void(uint32_t)> const& row)
{
    unsigned const n = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<std::thread> ts;
    for (unsigned i = 0; i < n; ++i)
        ts.emplace_back([&, i] {
            for (uint32_t y = i; y < kH; y += n) row(y);
        });
    for (auto& t : ts) t.join();
}

Image render(uint32_t spp, uint64_t seed)
{
    Image img(uint2 {kW, kH});
    forRows([&](uint32_t y) {
        for (uint32_t x = 0; x < kW; ++x) {
            Rng rng(seed * 1000003ull + uint64_t(y) * kW + x);
            float3 sum {0, 0, 0};
            for (uint32_t s = 0; s < spp; ++s)
                sum += radiance(cameraRay(x + rng.next(), y + rng.next()), rng);
            img.data[size_t(y) * kW + x] = sum * (1.0f / float(spp));
        }
    });
    return img;
}

// First-hit albedo and normal, averaged over a grid of positions in each pixel (no noise; fine enough
// that an edge pixel's share of each albedo is the colour's, which the filter divides by the albedo).
constexpr int kGuideGrid = 32;
void renderGuides(Image& albedo, Image& normal)
{
    albedo.allocate({kW, kH});
    normal.allocate({kW, kH});
    forRows([&](uint32_t y) {
        for (uint32_t x = 0; x < kW; ++x) {
            float3 a {0, 0, 0}, n {0, 0, 0};
            for (int j = 0; j < kGuideGrid; ++j)
                for (int i = 0; i < kGuideGrid; ++i) {
                    Hit const h = intersect(
                        kEye, cameraRay(x + (i + 0.5f) / kGuideGrid, y + (j + 0.5f) / kGuideGrid));
                    if (h.t < 1e30f && !h.light) {
                        a += h.albedo;
                        n += h.n;
                    } else {
                        a += {1, 1, 1};
                    }
                }
            albedo.data[size_t(y) * kW + x] = a * (1.0f / (kGuideGrid * kGuideGrid));
            normal.data[size_t(y) * kW + x] = n * (1.0f / (kGuideGrid * kGuideGrid));
        }
    });
}

float encodeSrgb(float v)
{
    v = std::clamp(v, 0.0f, 1.0f);
    return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f;
}

struct Quality {
    double psnr, ssim;
};

// PSNR over the clamped sRGB-encoded channels; SSIM on their luminance, 11 x 11 Gaussian window
// (sigma 1.5) at every position where the window fits.
Quality measure(Image const& img, Image const& ref)
{
    size_t const n = size_t(kW) * kH;
    std::vector<double> a(n), b(n);
    double se = 0;
    for (size_t i = 0; i < n; ++i) {
        float3 const x = img.data[i], y = ref.data[i];
        float const ex[3] = {encodeSrgb(x.x), encodeSrgb(x.y), encodeSrgb(x.z)};
        float const ey[3] = {encodeSrgb(y.x), encodeSrgb(y.y), encodeSrgb(y.z)};
        for (int c = 0; c < 3; ++c) se += double(ex[c] - ey[c]) * (ex[c] - ey[c]);
        a[i] = 0.2126 * ex[0] + 0.7152 * ex[1] + 0.0722 * ex[2];
        b[i] = 0.2126 * ey[0] + 0.7152 * ey[1] + 0.0722 * ey[2];
    }
    double const mse = se / (3.0 * n);
    double win[11];
    double wsum = 0;
    for (int i = 0; i < 11; ++i) wsum += win[i] = std::exp(-(i - 5) * (i - 5) / (2 * 1.5 * 1.5));
    for (double& v : win) v /= wsum;
    double const c1 = 0.01 * 0.01, c2 = 0.03 * 0.03;
    double total = 0;
    size_t count = 0;
    for (uint32_t y = 5; y + 5 < kH; ++y)
        for (uint32_t x = 5; x + 5 < kW; ++x) {
            double ma = 0, mb = 0, aa = 0, bb = 0, ab = 0;
            for (int j = 0; j < 11; ++j)
                for (int i = 0; i < 11; ++i) {
                    double const w = win[i] * win[j];
                    size_t const p = size_t(y + j - 5) * kW + x + i - 5;
                    ma += w * a[p];
                    mb += w * b[p];
                    aa += w * a[p] * a[p];
                    bb += w * b[p] * b[p];
                    ab += w * a[p] * b[p];
                }
            double const va = aa - ma * ma, vb = bb - mb * mb, cov = ab - ma * mb;
            total += ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
            ++count;
        }
    return {mse > 0 ? 10 * std::log10(1 / mse) : 200.0, total / double(count)};
}

// Applies a single-channel image filter to each channel.
Image perChannel(Image const& img, std::function<void(ImageFloat const&, ImageFloat&)> const& f)
{
    Image out(uint2 {kW, kH});
    for (int c = 0; c < 3; ++c) {
        ImageFloat src, dst;
        src.allocate({kW, kH});
        dst.allocate({kW, kH});
        for (size_t i = 0; i < size_t(kW) * kH; ++i) src.data[i] = (&img.data[i].x)[c];
        f(src, dst);
        for (size_t i = 0; i < size_t(kW) * kH; ++i) (&out.data[i].x)[c] = dst.data[i];
    }
    return out;
}

struct Scene {
    Image noisy4, noisy16, reference, albedo, normal;
    Scene()
    {
        noisy4 = render(4, 1);
        noisy16 = render(16, 2);
        reference = render(4096, 3);
        renderGuides(albedo, normal);
    }
};

Scene const& scene()
{
    static Scene const s;
    return s;
}

Image denoised(Image const& colour, bool guides)
{
    Image c = colour, a = scene().albedo, n = scene().normal, none;
    EXPECT_TRUE(denoisePixels(false, c, guides ? a : none, guides ? n : none, {kW, kH}, true));
    return c;
}

Quality bestGaussian(Image const& img)
{
    Quality best {0, 0};
    for (float sigma : {0.5f, 0.75f, 1.0f, 1.5f, 2.0f, 3.0f}) {
        uint32_t const size = 2 * uint32_t(std::ceil(3 * sigma)) + 1;
        Quality const q = measure(perChannel(img,
                                      [&](ImageFloat const& s, ImageFloat& d) {
                                          s.gaussianBlurTo(d, {size, size}, sigma);
                                      }),
            scene().reference);
        if (q.psnr > best.psnr) best = q;
    }
    return best;
}

Quality bestBilateral(Image const& img)
{
    Quality best {0, 0};
    for (float ss : {1.0f, 2.0f, 3.0f})
        for (float sr : {0.05f, 0.1f, 0.2f, 0.4f, 0.8f}) {
            Quality const q = measure(
                perChannel(img, [&](ImageFloat const& s, ImageFloat& d) { s.bilateralFilter(d, ss, sr); }),
                scene().reference);
            if (q.psnr > best.psnr) best = q;
        }
    return best;
}

} // namespace

TEST(DenoiseQuality, GuidedFilterBeatsNoiseAndPeers)
{
    for (uint32_t spp : {4u, 16u}) {
        Image const& noisy = spp == 4 ? scene().noisy4 : scene().noisy16;
        Quality const in = measure(noisy, scene().reference);
        Quality const guided = measure(denoised(noisy, true), scene().reference);
        Quality const alone = measure(denoised(noisy, false), scene().reference);
        Quality const gauss = bestGaussian(noisy), bilateral = bestBilateral(noisy);
        std::printf("%u spp: noisy %.2f dB %.4f, guided %.2f dB %.4f, colour alone %.2f dB %.3f, "
                    "Gaussian %.2f dB %.3f, bilateral %.2f dB %.3f\n",
            spp, in.psnr, in.ssim, guided.psnr, guided.ssim, alone.psnr, alone.ssim, gauss.psnr, gauss.ssim,
            bilateral.psnr, bilateral.ssim);
        if (spp != 4) continue;
        EXPECT_GE(guided.psnr, in.psnr + 5);
        EXPECT_GE(guided.ssim, in.ssim + 0.1);
        EXPECT_GT(guided.psnr, gauss.psnr);
        EXPECT_GT(guided.psnr, bilateral.psnr);
        EXPECT_GT(guided.ssim, gauss.ssim);
        EXPECT_GT(guided.ssim, bilateral.ssim);
        EXPECT_GE(alone.psnr, in.psnr + 3);
        EXPECT_GT(alone.psnr, gauss.psnr);
        EXPECT_GT(alone.psnr, bilateral.psnr);
    }
}

TEST(DenoiseQuality, ReferenceSurvivesTheFilter)
{
    for (bool guides : {true, false}) {
        Quality const q = measure(denoised(scene().reference, guides), scene().reference);
        std::printf("reference through the filter (%s): %.2f dB %.4f\n", guides ? "guided" : "colour alone",
            q.psnr, q.ssim);
        EXPECT_GT(q.psnr, 40.0) << (guides ? "guided" : "colour alone");
    }
}

// As the production pictures call it: the picture is a region of a 2048-wide tile buffer, with its
// guides at the same row length, values tone-mapped to at most 1, hdr off. On this fixture that
// gains 7.5 dB and 0.098 in SSIM.
TEST(DenoiseQuality, ProductionTilesGainOverTheNoise)
{
    constexpr uint32_t kTileW = 2048;
    auto clampOne = [](float3 v) {
        return float3 {std::min(v.x, 1.0f), std::min(v.y, 1.0f), std::min(v.z, 1.0f)};
    };
    auto tile = [&](Image const& img, bool clamp) {
        Image t({kTileW, kH});
        t.fill({0.25f, 0.25f, 0.25f});
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) t(x, y) = clamp ? clampOne(img(x, y)) : img(x, y);
        return t;
    };
    auto region = [&](Image const& t) {
        Image out({kW, kH});
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) out(x, y) = t(x, y);
        return out;
    };
    Image reference({kW, kH}), noisy({kW, kH});
    for (uint64_t i = 0; i < reference.elementCount(); ++i) {
        reference.data[i] = clampOne(scene().reference.data[i]);
        noisy.data[i] = clampOne(scene().noisy4.data[i]);
    }
    Image colour = tile(noisy, false);
    Image const albedo = tile(scene().albedo, false), normal = tile(scene().normal, false);
    ASSERT_TRUE(denoiseWithAux(false, colour, albedo, normal, {kW, kH}, false));
    Quality const in = measure(noisy, reference);
    Quality const out = measure(region(colour), reference);
    std::printf(
        "production tile: noisy %.2f dB %.3f, denoised %.2f dB %.3f\n", in.psnr, in.ssim, out.psnr, out.ssim);
    EXPECT_GE(out.psnr, in.psnr + 5);
    EXPECT_GE(out.ssim, in.ssim + 0.07);
    for (uint32_t y = 0; y < kH; ++y) ASSERT_EQ(colour(kW + 5, y).x, 0.25f); // outside the region
}
