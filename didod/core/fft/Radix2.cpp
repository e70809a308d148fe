#include "didod/core/fft/Radix2.h"

#include <cmath>
#include <utility>

namespace hv::didod {

namespace {

template <class T>
bool radix2(T* re, T* im, uint64_t count, bool inverse)
{
    if (count > 0xffffffffull || !isPowerOfTwo(count)) return false;
    uint32_t const n = uint32_t(count);
    uint32_t m = 0;
    while ((1u << m) < n) ++m;
    if (n > 1) {
        uint32_t j = 0;
        for (uint32_t i = 1; i + 1 < n; ++i) {
            uint32_t k = n / 2;
            while (k <= j) {
                j -= k;
                k /= 2;
            }
            j += k;
            if (i < j) {
                std::swap(re[i], re[j]);
                std::swap(im[i], im[j]);
            }
        }
        T c1 = T(-1), c2 = T(0);
        uint32_t l1 = 1;
        for (uint32_t stage = 0; stage < m; ++stage) {
            uint32_t const l2 = l1 * 2;
            T u1 = T(1), u2 = T(0);
            for (uint32_t jj = 0; jj < l1; ++jj) {
                for (uint32_t i = jj; i < n; i += l2) {
                    uint32_t const i1 = i + l1;
                    T const t1 = u1 * re[i1] - u2 * im[i1];
                    T const t2 = u1 * im[i1] + u2 * re[i1];
                    re[i1] = re[i] - t1;
                    im[i1] = im[i] - t2;
                    re[i] = re[i] + t1;
                    im[i] = im[i] + t2;
                }
                T const z = u1 * c1 - u2 * c2;
                u2 = u1 * c2 + u2 * c1;
                u1 = z;
            }
            c2 = std::sqrt((T(1) - c1) / T(2));
            if (!inverse) c2 = -c2;
            c1 = std::sqrt((T(1) + c1) / T(2));
            l1 = l2;
        }
    }
    if (!inverse) {
        T const s = T(1) / T(n);
        for (uint32_t i = 0; i < n; ++i) {
            re[i] = re[i] * s;
            im[i] = im[i] * s;
        }
    }
    return true;
}

template <class T>
bool shift1d(
    Vector<T, true>& outRe, Vector<T, true>& outIm, Vector<T, true> const& inRe, Vector<T, true> const& inIm)
{
    uint64_t const n = inRe.size;
    if (n != inIm.size || n > 0xffffffffull || !isPowerOfTwo(n)) return false;
    for (uint64_t k = 0; k < n; ++k) {
        outRe[k] = inRe[k];
        outIm[k] = inIm[k];
    }
    uint64_t const h = n / 2;
    for (uint64_t k = 0; k < h; ++k) {
        outRe[h + k] = inRe[k];
        outIm[h + k] = inIm[k];
        outRe[k] = inRe[h + k];
        outIm[k] = inIm[h + k];
    }
    return true;
}

} // namespace

bool fftRadix2(Vector<double, true>& re, Vector<double, true>& im, bool inverse)
{
    return re.size == im.size && radix2(re.data, im.data, re.size, inverse);
}

bool fftRadix2(Vector<float, true>& re, Vector<float, true>& im, bool inverse)
{
    return re.size == im.size && radix2(re.data, im.data, re.size, inverse);
}

bool fftShift(Vector<double, true>& outRe, Vector<double, true>& outIm, Vector<double, true> const& inRe,
    Vector<double, true> const& inIm)
{
    return shift1d(outRe, outIm, inRe, inIm);
}

bool fftShift(Vector<float, true>& outRe, Vector<float, true>& outIm, Vector<float, true> const& inRe,
    Vector<float, true> const& inIm)
{
    return shift1d(outRe, outIm, inRe, inIm);
}

bool fftShift2d(Vector2d<ComplexF, true>& out, Vector2d<ComplexF, true> const& in)
{
    if (!isPowerOfTwo(in.width) || !isPowerOfTwo(in.height)) return false;
    shiftQuadrants(out.data, out.width, in.data, in.width, in.height);
    return true;
}

bool fft2dPow2(Vector2d<ComplexF, true>& data, int inverse)
{
    uint32_t const w = data.width, h = data.height;
    if (!isPowerOfTwo(w) || !isPowerOfTwo(h)) return false;
    // Scratch for the longer side, so that nothing can fail once the rows are transformed.
    Vector<float, true> re(w > h ? w : h), im(w > h ? w : h);
    if (!re.data || !im.data) return false;
    bool const inv = inverse != 0;
    for (uint32_t y = 0; y < h; ++y) {
        ComplexF* row = data.data + uint64_t(y) * w;
        for (uint32_t x = 0; x < w; ++x) {
            re[x] = row[x].re;
            im[x] = row[x].im;
        }
        radix2(re.data, im.data, w, inv);
        for (uint32_t x = 0; x < w; ++x) row[x] = {re[x], im[x]};
    }
    for (uint32_t x = 0; x < w; ++x) {
        for (uint32_t y = 0; y < h; ++y) {
            re[y] = data(x, y).re;
            im[y] = data(x, y).im;
        }
        radix2(re.data, im.data, h, inv);
        for (uint32_t y = 0; y < h; ++y) data(x, y) = {re[y], im[y]};
    }
    return true;
}

} // namespace hv::didod
