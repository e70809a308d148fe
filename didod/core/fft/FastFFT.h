#pragma once
// The renderer's FFT: 1-D complex and real-input transforms through Eigen's FFT module, threaded
// 2-D transforms of power-of-two complex arrays (rows, then columns), and FFT shifts.
// Forward transforms are divided by the number of points along each axis; inverse transforms are
// not scaled. One FastFFT caches its plans and serves one thread at a time.

#include <complex>
#include <thread>
#include <vector>

#include <unsupported/Eigen/FFT>

#include "didod/core/base/Vector.h"

namespace hv::didod {

class FastFFT {
public:
    enum Edirection { eForward = 0, eInverse = 1 };

    using Complex = std::complex<float>;
    using Array2d = Vector2d<ComplexF, true>;

    Eigen::FFT<float> forwardFft;
    Eigen::FFT<float> inverseFft;

    // One per thread of a threaded 2-D call; its plans serve the row pass and the column pass.
    struct Worker;

    // False, with out unchanged, unless out and in have the same non-zero power-of-two size.
    bool transform(std::vector<Complex>& out, std::vector<Complex> const& in, Edirection direction);
    bool transformReal(std::vector<Complex>& out, std::vector<float> const& in);
    bool shift(std::vector<Complex>& out, std::vector<Complex> const& in);

    // In place. Threads are clamped to the smaller side; 0 and 1 run on the calling thread. A worker
    // thread that cannot be started has its band run on the calling thread.
    static bool transform2d(Array2d& data, Edirection direction, unsigned threads);
    static bool transform2dSerial(Array2d& data, Edirection direction);
    static bool transform2dReal(Array2d& data, unsigned threads);
    static bool transform2dRealSerial(Array2d& data);
    static bool shift2d(Array2d& out, Array2d const& in);

    static void transformRows(
        FastFFT& fft, Array2d& data, unsigned length, unsigned first, unsigned last, Edirection direction);
    static void transformColumns(
        FastFFT& fft, Array2d& data, unsigned length, unsigned first, unsigned last, Edirection direction);
    static void transformColumnsForward(
        FastFFT& fft, Array2d& data, unsigned length, unsigned first, unsigned last);
    static void transformRowsReal(
        FastFFT& fft, Array2d& data, unsigned length, unsigned first, unsigned last);
};

struct FastFFT::Worker {
    FastFFT fft;
    std::thread thread;
};

} // namespace hv::didod
