#include "didod/core/fft/FastFFT.h"

#include <functional>

#include "didod/core/fft/Radix2.h"

namespace hv::didod {

namespace {

bool validLength(size_t n) { return n <= 0xffffffffull && isPowerOfTwo(n); }

using Body = std::function<void(FastFFT&, unsigned first, unsigned last)>;

// One pass over `lines` lines in bands, one band per worker (workers <= lines). A thread that
// cannot be started has its band run on the calling thread; every started thread is joined.
void runBands(std::vector<FastFFT::Worker>& workers, unsigned lines, Body const& body)
{
    unsigned const threads = unsigned(workers.size());
    unsigned const per = lines / threads;
    for (unsigned k = 0; k < threads; ++k) {
        unsigned const first = k * per;
        unsigned const last = (k + 1 == threads) ? lines - 1 : std::min(first + per - 1, lines - 1);
        FastFFT& fft = workers[k].fft;
        fft.forwardFft.ClearFlag(Eigen::FFT<float>::HalfSpectrum);
        try {
            workers[k].thread = std::thread([&body, &fft, first, last] { body(fft, first, last); });
        } catch (...) { // no thread, or no memory for its record
            body(fft, first, last);
        }
    }
    for (auto& w : workers)
        if (w.thread.joinable()) w.thread.join();
}

bool sidesValid(FastFFT::Array2d const& data)
{
    return isPowerOfTwo(data.width) && isPowerOfTwo(data.height);
}

} // namespace

bool FastFFT::transform(std::vector<Complex>& out, std::vector<Complex> const& in, Edirection direction)
{
    size_t const n = in.size();
    if (out.size() != n || !validLength(n)) return false;
    if (n == 1) { // one point: both directions are the identity
        out[0] = in[0];
        return true;
    }
    if (direction == eInverse) {
        inverseFft.SetFlag(Eigen::FFT<float>::Unscaled);
        inverseFft.inv(out.data(), in.data(), Eigen::Index(n));
    } else {
        forwardFft.fwd(out.data(), in.data(), Eigen::Index(n));
        float const s = 1.0f / float(n);
        for (auto& c : out) c = Complex(c.real() * s, c.imag() * s);
    }
    return true;
}

bool FastFFT::transformReal(std::vector<Complex>& out, std::vector<float> const& in)
{
    size_t const n = in.size();
    if (out.size() != n || !validLength(n)) return false;
    if (n == 1) {
        out[0] = Complex(in[0], 0.0f);
        return true;
    }
    forwardFft.ClearFlag(Eigen::FFT<float>::HalfSpectrum);
    forwardFft.fwd(out.data(), in.data(), Eigen::Index(n));
    float const s = 1.0f / float(n);
    for (auto& c : out) c = Complex(c.real() * s, c.imag() * s);
    return true;
}

bool FastFFT::shift(std::vector<Complex>& out, std::vector<Complex> const& in)
{
    size_t const n = in.size();
    if (!validLength(n)) return false;
    for (size_t i = 0; i < n; ++i) out[i] = in[(i + n / 2) % n];
    return true;
}

void FastFFT::transformRows(
    FastFFT& fft, Array2d& data, unsigned length, unsigned first, unsigned last, Edirection direction)
{
    std::vector<Complex> in(length), out(length);
    for (uint64_t i = first; i <= last && first <= last; ++i) {
        ComplexF* row = data.data + i * data.width;
        for (unsigned x = 0; x < length; ++x) in[x] = Complex(row[x].re, row[x].im);
        fft.transform(out, in, direction);
        for (unsigned x = 0; x < length; ++x) row[x] = {out[x].real(), out[x].imag()};
    }
}

void FastFFT::transformColumns(
    FastFFT& fft, Array2d& data, unsigned length, unsigned first, unsigned last, Edirection direction)
{
    std::vector<Complex> in(length), out(length);
    uint64_t const w = data.width;
    for (uint64_t i = first; i <= last && first <= last; ++i) {
        for (unsigned y = 0; y < length; ++y) {
            ComplexF const& c = data.data[i + y * w];
            in[y] = Complex(c.re, c.im);
        }
        fft.transform(out, in, direction);
        for (unsigned y = 0; y < length; ++y) data.data[i + y * w] = {out[y].real(), out[y].imag()};
    }
}

void FastFFT::transformColumnsForward(
    FastFFT& fft, Array2d& data, unsigned length, unsigned first, unsigned last)
{
    transformColumns(fft, data, length, first, last, eForward);
}

void FastFFT::transformRowsReal(FastFFT& fft, Array2d& data, unsigned length, unsigned first, unsigned last)
{
    std::vector<float> in(length);
    std::vector<Complex> out(length);
    for (uint64_t i = first; i <= last && first <= last; ++i) {
        ComplexF* row = data.data + i * data.width;
        for (unsigned x = 0; x < length; ++x) in[x] = row[x].re;
        fft.transformReal(out, in);
        for (unsigned x = 0; x < length; ++x) row[x] = {out[x].real(), out[x].imag()};
    }
}

bool FastFFT::transform2dSerial(Array2d& data, Edirection direction)
{
    if (!sidesValid(data)) return false;
    FastFFT fft;
    transformRows(fft, data, data.width, 0, data.height - 1, direction);
    transformColumns(fft, data, data.height, 0, data.width - 1, direction);
    return true;
}

bool FastFFT::transform2dRealSerial(Array2d& data)
{
    if (!sidesValid(data)) return false;
    FastFFT fft;
    fft.forwardFft.ClearFlag(Eigen::FFT<float>::HalfSpectrum);
    transformRowsReal(fft, data, data.width, 0, data.height - 1);
    transformColumnsForward(fft, data, data.height, 0, data.width - 1);
    return true;
}

bool FastFFT::transform2d(Array2d& data, Edirection direction, unsigned threads)
{
    if (!sidesValid(data)) return false;
    threads = std::min({threads, data.width, data.height});
    if (threads <= 1) return transform2dSerial(data, direction);
    std::vector<Worker> workers(threads);
    unsigned const w = data.width, h = data.height;
    runBands(
        workers, h, [&](FastFFT& f, unsigned a, unsigned b) { transformRows(f, data, w, a, b, direction); });
    runBands(workers, w,
        [&](FastFFT& f, unsigned a, unsigned b) { transformColumns(f, data, h, a, b, direction); });
    return true;
}

bool FastFFT::transform2dReal(Array2d& data, unsigned threads)
{
    if (!sidesValid(data)) return false;
    threads = std::min({threads, data.width, data.height});
    if (threads <= 1) return transform2dRealSerial(data);
    std::vector<Worker> workers(threads);
    unsigned const w = data.width, h = data.height;
    runBands(workers, h, [&](FastFFT& f, unsigned a, unsigned b) { transformRowsReal(f, data, w, a, b); });
    runBands(
        workers, w, [&](FastFFT& f, unsigned a, unsigned b) { transformColumnsForward(f, data, h, a, b); });
    return true;
}

bool FastFFT::shift2d(Array2d& out, Array2d const& in)
{
    // Same quadrant swap as the split-array form.
    return fftShift2d(out, in);
}

} // namespace hv::didod
