#include "didod/core/solvers/ziziro/HaltonSampleTables.h"

#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <utility>

namespace hv::didod {

namespace {

constexpr std::array<uint32_t, kHaltonDimensions> makePrimes()
{
    std::array<uint32_t, kHaltonDimensions> p {};
    uint32_t n = 0;
    for (uint32_t c = 2; n < kHaltonDimensions; ++c) {
        bool prime = true;
        for (uint32_t k = 0; k < n && p[k] * p[k] <= c; ++k)
            if (c % p[k] == 0) {
                prime = false;
                break;
            }
        if (prime) p[n++] = c;
    }
    return p;
}

constexpr uint32_t digitsPerEntry(uint32_t b)
{
    if (b == 3) return 5;
    if (b <= 7) return 3;
    if (b <= 19) return 2;
    return 1;
}

constexpr std::array<HaltonDimension, kHaltonDimensions> makeLayout()
{
    std::array<uint32_t, kHaltonDimensions> const primes = makePrimes();
    std::array<HaltonDimension, kHaltonDimensions> l {};
    l[0].base = 2;
    uint32_t offset = 0;
    for (uint32_t d = 1; d < kHaltonDimensions; ++d) {
        HaltonDimension& e = l[d];
        e.base = primes[d];
        e.digitsPerEntry = digitsPerEntry(e.base);
        uint64_t s = 1;
        for (uint32_t j = 0; j < e.digitsPerEntry; ++j) s *= e.base;
        e.entries = uint32_t(s);
        // The most lookups whose digits keep the digit sum below 2^32.
        uint64_t period = 1;
        while (period * s < (uint64_t(1) << 32)) {
            period *= s;
            ++e.lookups;
        }
        e.period = period;
        e.scale = (1.0 - 0x1p-23) / double(period);
        e.offset = offset;
        offset += e.entries;
    }
    return l;
}

constexpr std::array<HaltonDimension, kHaltonDimensions> kLayout = makeLayout();

static_assert(kLayout[255].base == 1619);
static_assert(kLayout[255].offset == 191710 && kLayout[255].offset + 1619 == kHaltonTableEntries);
static_assert(kLayout[1].lookups == 4 && kLayout[3].lookups == 3 && kLayout[8].lookups == 7);
static_assert(kLayout[54].base == 257 && kLayout[54].lookups == 3);

uint64_t reverseBits64(uint64_t v)
{
    v = ((v >> 1) & 0x5555555555555555ull) | ((v & 0x5555555555555555ull) << 1);
    v = ((v >> 2) & 0x3333333333333333ull) | ((v & 0x3333333333333333ull) << 2);
    v = ((v >> 4) & 0x0f0f0f0f0f0f0f0full) | ((v & 0x0f0f0f0f0f0f0f0full) << 4);
    return __builtin_bswap64(v);
}

double radicalInverse2(uint16_t const*, uint64_t index)
{
    uint64_t const bits = (reverseBits64(index) >> 12) | 0x3ff0000000000000ull;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v - 1.0;
}

// The digit sum of one dimension with its divisors as constants, in the index's own width.
template <uint32_t D, class I>
uint32_t digitSum(uint16_t const* t, I index)
{
    constexpr HaltonDimension L = kLayout[D];
    constexpr I S = I(L.entries);
    uint32_t sum = 0;
    for (uint32_t k = 0; k < L.lookups; ++k) {
        sum = sum * uint32_t(S) + t[index % S];
        index /= S;
    }
    return sum;
}

// An index below 2^32 (the first 2^32 / stride samples of a pixel: about 34,500 at 320 x 240, 958 at
// 1920 x 1080) takes 32-bit divisions, a multiply and a shift each against the 64-bit form's multiply
// and fix-up; both give the same digits.
template <uint32_t D>
double radicalInverse(uint16_t const* tables, uint64_t index)
{
    constexpr HaltonDimension L = kLayout[D];
    uint16_t const* t = tables + L.offset;
    uint32_t const sum = index <= 0xffffffffull ? digitSum<D>(t, uint32_t(index)) : digitSum<D>(t, index);
    return double(sum) * L.scale;
}

double outOfRange(uint16_t const*, uint64_t) { return 0.0; }

using Evaluator = double (*)(uint16_t const*, uint64_t);

template <size_t... D>
constexpr std::array<Evaluator, kHaltonDimensions + 1> makeEvaluators(std::index_sequence<D...>)
{
    return {radicalInverse2, radicalInverse<D + 1>..., outOfRange};
}

constexpr std::array<Evaluator, kHaltonDimensions + 1> kEvaluators
    = makeEvaluators(std::make_index_sequence<kHaltonDimensions - 1>());

// Uniform in [0, n) from a 64-bit generator, by rejection below the threshold 2^64 mod n.
uint64_t drawBelow(std::mt19937_64& g, uint64_t n)
{
    uint64_t const threshold = (0 - n) % n;
    for (;;) {
        uint64_t const r = g();
        if (r >= threshold) return r % n;
    }
}

uint64_t inverseModulo(uint64_t a, uint64_t m)
{
    if (m <= 1) return 0;
    int64_t t = 0, nt = 1, r = int64_t(m), nr = int64_t(a % m);
    while (nr != 0) {
        int64_t const q = r / nr;
        std::swap(t, nt);
        nt -= q * t;
        std::swap(r, nr);
        nr -= q * r;
    }
    if (t < 0) t += int64_t(m);
    return uint64_t(t);
}

} // namespace

HaltonDimension const& haltonDimension(uint32_t dimension)
{
    return kLayout[dimension < kHaltonDimensions ? dimension : 0];
}

double scrambledRadicalInverse(uint16_t const* tables, uint32_t dimension, uint64_t index)
{
    return kEvaluators[dimension < kHaltonDimensions ? dimension : kHaltonDimensions](tables, index);
}

bool HaltonSampleTables::drawPermutations(HaltonPermutations& out, uint64_t seed)
{
    if (!out.allocate(kHaltonPermutationEntries)) return false;
    std::mt19937_64 generator(seed);
    for (uint32_t b = 1; b < kHaltonPermutationBases; ++b) {
        uint16_t* p = out.data + permutationOffset(b);
        for (uint32_t i = 0; i < b; ++i) p[i] = uint16_t(i);
        if (b < 4) continue;
        for (uint32_t i = b - 1; i > 0; --i) std::swap(p[i], p[drawBelow(generator, uint64_t(i) + 1)]);
    }
    return true;
}

void HaltonSampleTables::fillTables(uint16_t* tables, HaltonPermutations const& permutations)
{
    for (uint32_t d = 1; d < kHaltonDimensions; ++d) {
        HaltonDimension const& L = kLayout[d];
        uint16_t const* perm = permutations.data + permutationOffset(L.base);
        uint16_t* t = tables + L.offset;
        for (uint32_t i = 0; i < L.entries; ++i) {
            uint32_t entry = 0, rest = i;
            for (uint32_t j = 0; j < L.digitsPerEntry; ++j) {
                entry = entry * L.base + perm[rest % L.base];
                rest /= L.base;
            }
            t[i] = uint16_t(entry);
        }
    }
}

bool HaltonSampleTables::buildTables(uint16_t* tables, uint64_t seed)
{
    HaltonPermutations permutations;
    if (!drawPermutations(permutations, seed)) return false;
    fillTables(tables, permutations);
    return true;
}

bool HaltonSampleTables::setResolution(uint32_t width, uint32_t height)
{
    uint64_t s2 = 1, s3 = 1;
    int32_t e2 = 0, e3 = 0;
    while (s2 < width) {
        s2 *= 2;
        ++e2;
    }
    while (s3 < height) {
        s3 *= 3;
        ++e3;
    }
    if ((unsigned __int128)s2 * s3 > 0xffffffffull) return false; // the stride must fit in 32 bits
    exponent2 = e2;
    exponent3 = e3;
    scale2 = float(s2);
    scale3 = float(s3);
    stride = uint32_t(s2 * s3);
    multiplier2 = uint32_t(s3 * inverseModulo(s3 % s2, s2));
    multiplier3 = uint32_t(s2 * inverseModulo(s2 % s3, s3));
    return true;
}

uint16_t const* HaltonSampleTables::fixedSeedTables()
{
    static std::mutex mutex;
    static std::unique_ptr<uint16_t[]> tables;
    std::lock_guard<std::mutex> lock(mutex);
    if (!tables) {
        std::unique_ptr<uint16_t[]> built(new (std::nothrow) uint16_t[kHaltonTableEntries]);
        if (built && buildTables(built.get(), kHaltonSeed)) tables = std::move(built);
    }
    return tables.get();
}

bool HaltonSampleTables::prepare(uint32_t width, uint32_t height)
{
    if (!setResolution(width, height)) return false;
    uint16_t const* fixed = fixedSeedTables();
    if (!fixed) return false;
    std::memcpy(digitTables, fixed, sizeof digitTables);
    return true;
}

uint32_t HaltonSampleTables::reversedColumn(uint32_t x) const
{
    if (exponent2 == 0) return 0;
    uint64_t const r = reverseBits64(x) >> 32; // the 32-bit reversal of x
    return uint32_t(r >> (32 - exponent2));
}

uint32_t HaltonSampleTables::reversedRow(uint32_t y) const
{
    uint32_t r = 0;
    for (int32_t k = 0; k < exponent3; ++k) {
        r = r * 3 + y % 3;
        y /= 3;
    }
    return r;
}

uint64_t HaltonSampleTables::sampleIndex(uint32_t x, uint32_t y, uint64_t s) const
{
    uint64_t const r = uint64_t(reversedColumn(x)) * multiplier2 + uint64_t(reversedRow(y)) * multiplier3;
    return s * stride + r % stride;
}

} // namespace hv::didod
