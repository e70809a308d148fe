#include "didod/core/solvers/legacy/LdsSystemTiki2.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "didod/core/data/CompressedTables.h"
#include "hv_core/fs/Blob.h"
#include "hv_core/fs/File.h"
#include "hv_core/random/PcgRng.h"
#include "hv_core/os/Failures.h"

namespace hv::didod {

namespace {

constexpr uint64_t kMultiplier = 6364136223846793005ull;
constexpr uint64_t kSystemIncrement = 0x233436EF27A1ull;

// Standard PCG32 seeding: the seed as initial state on the given (odd) increment.
void seedPcg(uint64_t& state, uint64_t& increment, uint64_t seed, uint64_t inc)
{
    increment = inc;
    state = (seed + inc) * kMultiplier + inc;
}

// Decodes the 64 blocks of the resource into the table; false when one does not inflate to a set.
bool decodeSets(const hv::ds::Vector<unsigned char>& data, Vector<float2>& table)
{
    constexpr uint64_t kCells = 2ull * LdsSystemTiki2::kPointsPerSet;
    constexpr uint64_t kBlockBytes = kCells * sizeof(uint16_t);
    uint64_t at = 0;
    for (uint32_t set = 0; set < LdsSystemTiki2::kSets; ++set) {
        if (!data.data || at + 21 > data.size) return false;
        hv::Compression compression {};
        unsigned long payload = 0, raw = 0;
        unsigned char* bytes = nullptr;
        if (!hv::File::decodeRawFileBlock(data.data + at, compression, payload, raw, bytes)) return false;
        const uint64_t start = uint64_t(bytes - data.data);
        if (raw != kBlockBytes || start + payload > data.size) return false;
        const hv::ds::Vector<unsigned char> cells = hv::decompress(bytes, payload, false, raw);
        if (cells.size != kBlockBytes) return false;
        at = start + payload;
        float2* out = table.data + uint64_t(set) * LdsSystemTiki2::kPointsPerSet;
        for (uint32_t k = 0; k < LdsSystemTiki2::kPointsPerSet; ++k) {
            uint16_t xy[2];
            std::memcpy(xy, cells.data + 4ull * k, sizeof xy);
            if (xy[0] > 63 || xy[1] > 63) return false;
            out[k] = {float(xy[0]) * LdsSystemTiki2::kCell, float(xy[1]) * LdsSystemTiki2::kCell};
        }
    }
    return true;
}

} // namespace

namespace {

// The sampler's refusal for want of memory: what it needs (`bytes`) and what is left ("no memory for
// its point sets, 2 MB (... MB are left ...)").
hv::String refusal(const char* what, uint64_t bytes)
{
    char needed[160], text[320];
    std::snprintf(needed, sizeof needed, "%s, %llu MB", what,
        static_cast<unsigned long long>((bytes + (1ull << 20) - 1) >> 20));
    return hv::String(hv::os::noMemoryText(text, sizeof text, needed));
}

} // namespace

bool LdsSystemTiki2::init(uint32_t w, uint32_t h, uint32_t s)
{
    return init(w, h, s, legacySamplerPointSetData());
}

bool LdsSystemTiki2::init(uint32_t w, uint32_t h, uint32_t s, const hv::ds::Vector<unsigned char>& resource)
{
    seed = s;
    failure = hv::String();
    pixelValues.release();
    width = height = pixelCount = 0;
    const uint64_t n = uint64_t(w) * h;
    if (n == 0 || n >= (1ull << 32)) {
        failure = hv::String::format("it cannot cover an image of %u x %u pixels", w, h);
        return false;
    }
    if (!pixelValues.allocate(n)) {
        failure
            = refusal(hv::String::format("its values of %u x %u pixels", w, h).buf(), n * sizeof(uint32_t));
        return false;
    }
    width = w;
    height = h;
    pixelCount = uint32_t(n);
    seedPcg(rngState, rngIncrement, s, kSystemIncrement);
    for (uint32_t i = 0; i < pixelCount; ++i) pixelValues[i] = hv::PcgRng::step(rngState, rngIncrement);
    for (uint32_t j = 0, left = pixelCount; left > 1; ++j, --left) {
        const uint32_t r = hv::PcgRng::stepBelow(rngState, rngIncrement, left);
        std::swap(pixelValues[j], pixelValues[j + r]);
    }
    if (table.size != uint64_t(kSets) * kPointsPerSet) {
        table.release();
        if (!table.allocate(uint64_t(kSets) * kPointsPerSet)) {
            failure = refusal("its point sets", uint64_t(kSets) * kPointsPerSet * sizeof(float2));
            return false;
        }
    }
    if (!decodeSets(resource, table)) {
        table.release();
        failure = "its point sets cannot be decoded";
        return false;
    }
    return true;
}

// ---- Sampler ------------------------------------------------------------------------------------

void LdsSystemTiki2::Sampler::bind(LdsSystemTiki2* s, uint32_t threadIndex)
{
    system = s;
    lightPathCount = 0xFFFFFFFFu;
    seedPcg(rngState, rngIncrement, s ? s->seed : 0u, 2ull * threadIndex + 1);
}

uint32_t LdsSystemTiki2::Sampler::step() { return hv::PcgRng::step(rngState, rngIncrement); }

uint32_t LdsSystemTiki2::Sampler::nextUIntBelow(uint32_t n)
{
    return hv::PcgRng::stepBelow(rngState, rngIncrement, n);
}

float LdsSystemTiki2::Sampler::draw1D()
{
    const uint32_t u = step();
    const uint32_t k = hashStep();
    float v;
    if (pendingHalf != 0) {
        v = system->table[uint64_t(pendingHalf & 63u) * kPointsPerSet + k].y;
        pendingHalf = 0;
    } else {
        v = system->table[uint64_t(nextSet & 63u) * kPointsPerSet + k].x;
        pendingHalf = uint16_t(nextSet | 0x8000u);
        ++nextSet;
    }
    return std::fma(float(u), 3.6379786e-12f, v);
}

float2 LdsSystemTiki2::Sampler::draw2D()
{
    const uint32_t u1 = step(), u2 = step();
    const uint32_t k = hashStep();
    const float2 p = system->table[uint64_t(nextSet & 63u) * kPointsPerSet + k];
    ++nextSet;
    return {std::fma(float(u1), 3.6379786e-12f, p.x), std::fma(float(u2), 3.6379786e-12f, p.y)};
}

double LdsSystemTiki2::Sampler::nextDouble() { return tableMode ? double(draw1D()) : toDouble(step()); }

double2 LdsSystemTiki2::Sampler::nextDouble2()
{
    if (tableMode) {
        const float2 p = draw2D();
        return {double(p.x), double(p.y)};
    }
    return pcgPairLaterFirst<double2>(rngState, rngIncrement, toDouble);
}

float LdsSystemTiki2::Sampler::nextFloat() { return tableMode ? draw1D() : float(toDouble(step())); }

float2 LdsSystemTiki2::Sampler::nextFloat2()
{
    if (tableMode) {
        const float first = draw1D();
        return {draw1D(), first};
    }
    return pcgPairLaterFirst<float2>(rngState, rngIncrement, toFloat);
}

uint32_t LdsSystemTiki2::Sampler::pointIndex(uint32_t index, uint32_t key)
{
    // Bit j is flipped by the top bit of a hash (the first steps of a 32-bit integer mixer) of the
    // key and the node of the binary tree that the bits above j reach (heap numbering: the root 1,
    // then 2 and 3, ...).
    index &= 0xFFFu;
    uint32_t flips = 0;
    for (uint32_t level = 0; level < 12; ++level) {
        const uint32_t j = 11 - level;
        uint32_t h = key ^ (((1u << level) | (index >> (j + 1))) * 0x9E3779B9u);
        h ^= h >> 16;
        h *= 0x7FEB352Du;
        h ^= h >> 15;
        h *= 0x846CA68Bu;
        flips |= (h >> 31) << j;
    }
    return index ^ flips;
}

uint64_t LdsSystemTiki2::Sampler::radicalInverse(uint64_t i)
{
    i = (i << 32) | (i >> 32);
    i = ((i & 0x0000FFFF0000FFFFull) << 16) | ((i & 0xFFFF0000FFFF0000ull) >> 16);
    i = ((i & 0x00FF00FF00FF00FFull) << 8) | ((i & 0xFF00FF00FF00FF00ull) >> 8);
    i = ((i & 0x0F0F0F0F0F0F0F0Full) << 4) | ((i & 0xF0F0F0F0F0F0F0F0ull) >> 4);
    i = ((i & 0x3333333333333333ull) << 2) | ((i & 0xCCCCCCCCCCCCCCCCull) >> 2);
    i = ((i & 0x5555555555555555ull) << 1) | ((i & 0xAAAAAAAAAAAAAAAAull) >> 1);
    return i;
}

uint64_t LdsSystemTiki2::Sampler::sobolSecond(uint64_t i)
{
    uint64_t r = 0;
    for (uint64_t v = 1ull << 63; i != 0; i >>= 1, v ^= v >> 1)
        if (i & 1u) r ^= v;
    return r;
}

void LdsSystemTiki2::Sampler::startPixel(uint32_t x, uint32_t y, uint32_t index)
{
    tableMode = true;
    uint32_t& stored = system->pixelValues[uint64_t(x) + uint64_t(y) * system->width];
    uint32_t c;
    if ((index & 0xFFFu) != 0) {
        c = stored;
    } else {
        c = step();
        stored = c;
    }
    sampleIndex = index;
    pendingHalf = 0;
    hash = c >> 5;
    nextSet = uint16_t(c & 0x1Fu);
    const double2 p = nextDouble2();
    pixelSample = {float(p.x * 0.9999999403953552), float(p.y * 0.9999999403953552)};
    lensSample = nextDouble2();
    firstLobeSample = nextDouble();
    const uint32_t h = hash;
    hash = h * 0x815C6C71u;
    const uint64_t sx = (uint64_t(h * 0xB5262C85u) << 32) | uint64_t(h * 0x5139FD19u);
    const uint64_t sy = (uint64_t(h * 0x6956C9FDu) << 32) | uint64_t(h * 0x815C6C71u);
    constexpr double k2m64 = 5.421010862427522e-20;
    firstDirectionSample
        = {double(radicalInverse(sampleIndex) ^ sx) * k2m64, double(sobolSecond(sampleIndex) ^ sy) * k2m64};
}

void LdsSystemTiki2::Sampler::startLightPath()
{
    tableMode = false;
    ++lightPathCount;
    uint32_t u = step();
    if ((lightPathCount & 0xFFFu) == 0) u = step();
    lightPickSample = toDouble(u);
    lightPositionSample = nextDouble2();
    lightDirectionSample = nextDouble2();
    lightBounceSample = pcgPairLaterFirst<double2>(rngState, rngIncrement, toDouble);
}

} // namespace hv::didod
