// Compares linear float pictures of the peer measurement.
//   peer_compare rmse REFERENCE PICTURE   relative RMSE: RMS of the RGB differences / mean of the
//                                         reference, over the pixels away from the emitter (those
//                                         of the reference at least 0.05 x its brightest, and 3
//                                         pixels around them, are left out: the antialiasing noise
//                                         of an edge 100 x brighter than the scene would swamp it);
//                                         "all" over every pixel. A SCALE multiplies PICTURE
//                                         (to compare with the other renderer's reference)
//   peer_compare stats PICTURE            mean luminance of the emitter's pixels (at least 0.9 x the
//                                         brightest) and of the others, and their ratio
//   peer_compare regions REFERENCE PICTURE [SCALE]
//                                         the same relative RMSE apart over the grey pixels of the
//                                         reference and over its red and green ones (told apart by
//                                         their colour), and per region the ratio of the means
//                                         (picture over reference): a systematic difference of a
//                                         region shows in its ratio, the noise in its RMSE;
//                                         "grey_block" is the grey RMSE of the 2 x 2 blocks' means
//                                         times 2: the same as "grey" for pixels whose errors are
//                                         independent, more where a filter kernel spreads each
//                                         sample over neighbours (their errors correlate)
#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/ErrorTime.h"

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<float> rgb;
};

bool read(const char* path, Picture& p)
{
    auto in = OIIO::ImageInput::open(path);
    if (!in) {
        std::fprintf(stderr, "peer_compare: cannot open %s: %s\n", path, OIIO::geterror().c_str());
        return false;
    }
    const OIIO::ImageSpec& spec = in->spec();
    if (spec.nchannels < 3) {
        std::fprintf(stderr, "peer_compare: %s has %d channels, not RGB\n", path, spec.nchannels);
        return false;
    }
    p.width = spec.width;
    p.height = spec.height;
    p.rgb.resize(size_t(p.width) * p.height * 3);
    if (!in->read_image(0, 0, 0, 3, OIIO::TypeDesc::FLOAT, p.rgb.data())) {
        std::fprintf(stderr, "peer_compare: cannot read %s: %s\n", path, in->geterror().c_str());
        return false;
    }
    return true;
}

double luminance(const float* c) { return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]; }

// The reference's pixels at least 0.05 x its brightest and 3 pixels around them.
std::vector<char> nearEmitter(const Picture& ref)
{
    std::vector<double> y(size_t(ref.width) * ref.height);
    for (size_t i = 0; i < y.size(); ++i) y[i] = luminance(&ref.rgb[3 * i]);
    return bench::nearBrightest(y, ref.width, ref.height);
}

// 0 grey (largest channel at most 1.6 x the smallest), 1 red, 2 green (a channel over twice each
// other), 3 neither (colour bleeding, black).
int regionOf(const float* c)
{
    double const r = c[0], g = c[1], b = c[2];
    double const lo = std::fmin(r, std::fmin(g, b)), hi = std::fmax(r, std::fmax(g, b));
    if (!(hi > 0)) return 3;
    if (hi <= 1.6 * lo) return 0;
    if (r > 2 * g && r > 2 * b) return 1;
    if (g > 2 * r && g > 2 * b) return 2;
    return 3;
}

int printRegions(const Picture& ref, const Picture& img, const std::vector<char>& near)
{
    char const* const names[3] = {"grey", "red", "green"};
    double sum[3] = {0, 0, 0}, sumImg[3] = {0, 0, 0}, sq[3] = {0, 0, 0}, n[3] = {0, 0, 0};
    for (size_t p = 0; p < near.size(); ++p) {
        int const k = near[p] ? 3 : regionOf(&ref.rgb[3 * p]);
        if (k == 3) continue;
        for (size_t c = 3 * p; c < 3 * p + 3; ++c) {
            double const d = double(img.rgb[c]) - ref.rgb[c];
            sum[k] += ref.rgb[c];
            sumImg[k] += img.rgb[c];
            sq[k] += d * d;
            n[k] += 1;
        }
    }
    for (int k = 0; k < 3; ++k) {
        if (!(sum[k] > 0) || !std::isfinite(sq[k])) {
            std::fprintf(stderr, "peer_compare: no %s pixels, or a picture is not finite\n", names[k]);
            return 1;
        }
        std::printf("%s %.9g %s_ratio %.9g %s_pixels %.0f ", names[k],
            std::sqrt(sq[k] / n[k]) / (sum[k] / n[k]), names[k], sumImg[k] / sum[k], names[k], n[k] / 3);
    }
    // 2 x 2 blocks of grey pixels: the mean error of each block, per channel.
    double blockSq = 0, blockN = 0;
    for (int y = 0; y + 1 < ref.height; y += 2)
        for (int x = 0; x + 1 < ref.width; x += 2) {
            size_t const at[4] = {size_t(y) * ref.width + x, size_t(y) * ref.width + x + 1,
                size_t(y + 1) * ref.width + x, size_t(y + 1) * ref.width + x + 1};
            bool grey = true;
            for (size_t p : at) grey = grey && !near[p] && regionOf(&ref.rgb[3 * p]) == 0;
            if (!grey) continue;
            for (int c = 0; c < 3; ++c) {
                double d = 0;
                for (size_t p : at) d += double(img.rgb[3 * p + c]) - ref.rgb[3 * p + c];
                blockSq += (d / 4) * (d / 4);
                blockN += 1;
            }
        }
    if (!(blockN > 0)) {
        std::fprintf(stderr, "peer_compare: no 2 x 2 block of grey pixels\n");
        return 1;
    }
    std::printf(
        "grey_block %.9g grey_blocks %.0f\n", 2 * std::sqrt(blockSq / blockN) / (sum[0] / n[0]), blockN / 3);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string const mode = argc > 1 ? argv[1] : "";
    if ((mode == "rmse" || mode == "regions") && (argc == 4 || argc == 5)) {
        Picture ref, img;
        if (!read(argv[2], ref) || !read(argv[3], img)) return 1;
        char* end = nullptr;
        double const scale = argc == 5 ? std::strtod(argv[4], &end) : 1.0;
        if (argc == 5 && (end == argv[4] || *end != '\0' || !(scale > 0) || !std::isfinite(scale))) {
            std::fprintf(stderr, "peer_compare: bad scale '%s'\n", argv[4]);
            return 2;
        }
        for (float& v : img.rgb) v = float(v * scale);
        if (ref.width != img.width || ref.height != img.height) {
            std::fprintf(
                stderr, "peer_compare: %dx%d against %dx%d\n", ref.width, ref.height, img.width, img.height);
            return 1;
        }
        std::vector<char> const near = nearEmitter(ref);
        if (mode == "regions") return printRegions(ref, img, near);
        double sum[2] = {0, 0}, sq[2] = {0, 0}, n[2] = {0, 0}; // away from the emitter, all
        for (size_t i = 0; i < ref.rgb.size(); ++i) {
            double const d = double(img.rgb[i]) - ref.rgb[i];
            for (int k = near[i / 3] ? 1 : 0; k < 2; ++k) {
                sum[k] += ref.rgb[i];
                sq[k] += d * d;
                n[k] += 1;
            }
        }
        if (!(sum[0] > 0) || !std::isfinite(sq[1])) {
            std::fprintf(stderr, "peer_compare: the reference is black or a picture is not finite\n");
            return 1;
        }
        std::printf("rmse %.9g all %.9g pixels %.0f\n", std::sqrt(sq[0] / n[0]) / (sum[0] / n[0]),
            std::sqrt(sq[1] / n[1]) / (sum[1] / n[1]), n[0] / 3);
        return 0;
    }
    if (mode == "stats" && argc == 3) {
        Picture img;
        if (!read(argv[2], img)) return 1;
        size_t const pixels = size_t(img.width) * img.height;
        double top = 0;
        for (size_t i = 0; i < pixels; ++i) top = std::fmax(top, luminance(&img.rgb[3 * i]));
        double light = 0, rest = 0;
        size_t nLight = 0;
        for (size_t i = 0; i < pixels; ++i) {
            double const y = luminance(&img.rgb[3 * i]);
            if (y >= 0.9 * top) {
                light += y;
                ++nLight;
            } else {
                rest += y;
            }
        }
        if (nLight == 0 || nLight == pixels || !(top > 0)) {
            std::fprintf(stderr, "peer_compare: no emitter pixels told apart in %s\n", argv[2]);
            return 1;
        }
        light /= double(nLight);
        rest /= double(pixels - nLight);
        std::printf("light %.9g pixels %zu rest %.9g ratio %.9g\n", light, nLight, rest, rest / light);
        return 0;
    }
    std::fprintf(
        stderr, "usage: peer_compare rmse|regions REFERENCE PICTURE [SCALE] | peer_compare stats PICTURE\n");
    return 2;
}
