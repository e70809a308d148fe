// Render-image files of a 1920 x 1080 legacy render image: write (its time over a plain fwrite timed
// beside it, its processor time, the file's size beside that of one-piece streams, and the
// machine's load) and read against zlib at its default level with fwrite (fread and inflate) of the
// same buffers, plain uncompressed writes and reads, and a read and an inflate into freshly
// allocated buffers beside; guarded sample deposits against plain adds of the same samples
// (immediate ones, and a render thread's queue); the direct picture generation against a parallel
// copy of the same bytes on the same pool; a merge of three files against reading the three alone.
// The deposits and the direct generation time their baseline in the same iterations and print the
// ratio to it ("ratio", "baseline_ms").
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "didod/core/qsi/QsiOld.h"
#include "didod/core/tonemap/Tonemapping.h"
#include "didod_sdk/api/Handles.h"
#include "hv_core/fs/Deflate.h"
#include "hv_core/fs/File.h"
#include "hv_core/os/LargePages.h"
#include "hv_core/text/StringVector.h"

using namespace hv::didod;

namespace {

constexpr uint2 kSize {1920, 1080};

std::string scratch(char const* name) { return std::string("/tmp/didod-bench-qsi-") + name; }

// One image with varied sums and counts, made once.
QsiOld& image()
{
    static QsiOld* q = [] {
        auto* made = new QsiOld;
        made->create(kSize, nullptr, 50.0f);
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> d(0.0f, 40.0f);
        for (uint64_t i = 0; i < made->colourSum.elementCount(); ++i)
            made->colourSum[i] = {d(rng), d(rng), d(rng)};
        for (uint64_t i = 0; i < made->cellSum.elementCount(); ++i) made->cellSum[i] = d(rng);
        for (uint64_t i = 0; i < made->albedoSum.elementCount(); ++i)
            made->albedoSum[i] = half3(float3 {d(rng), d(rng), d(rng)});
        for (uint64_t i = 0; i < made->normalSum.elementCount(); ++i)
            made->normalSum[i] = half4(float4 {d(rng), d(rng), d(rng), 1.0f});
        for (uint64_t i = 0; i < made->sampleCounts.elementCount(); ++i)
            made->sampleCounts[i] = 100 + uint32_t(d(rng));
        made->header.sceneHash = 1;
        made->header.iterations = 140; // no pixel holds more
        return made;
    }();
    return *q;
}

struct Buffer {
    void const* data;
    size_t bytes;
};

// The buffers of the file, counts as the 16-bit rows the file stores.
std::vector<Buffer> buffersOf(QsiOld& q, std::vector<uint16_t>& counts)
{
    counts.resize(q.sampleCounts.elementCount());
    for (size_t i = 0; i < counts.size(); ++i) counts[i] = uint16_t(q.sampleCounts[i]);
    std::vector<Buffer> b {{q.colourSum.data, q.colourSum.elementCount() * sizeof(float3)},
        {q.cellSum.data, q.cellSum.elementCount() * sizeof(float)},
        {q.albedoSum.data, q.albedoSum.elementCount() * sizeof(half3)},
        {q.normalSum.data, q.normalSum.elementCount() * sizeof(half4)}};
    for (uint32_t y = 0; y < kSize.y; ++y) b.push_back({counts.data() + size_t(y) * kSize.x, kSize.x * 2});
    return b;
}

double fileMegabytes(std::string const& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0.0;
    std::fseek(f, 0, SEEK_END);
    double const mb = double(std::ftell(f)) / 1048576.0;
    std::fclose(f);
    return mb;
}

void plainWrite(std::vector<Buffer> const& buffers)
{
    FILE* f = std::fopen(scratch("p.bin").c_str(), "wb");
    for (Buffer const& b : buffers) std::fwrite(b.data, 1, b.bytes, f);
    std::fclose(f);
}

double secondsOf(auto&& work)
{
    auto const t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The megabytes of the file's streams if each buffer were deflated as one piece (on one thread).
double onePieceMegabytes(std::vector<Buffer> const& buffers)
{
    uint64_t bytes = 0;
    for (Buffer const& b : buffers)
        bytes
            += hv::deflatePiece(static_cast<unsigned char const*>(b.data), b.bytes, 0, UINT64_MAX).z.size + 4;
    return double(bytes) / 1048576.0;
}

// Processor seconds of the whole process (all its threads) so far.
double processorSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
        + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// Counters: the file's size beside the streams' size were each buffer one piece, the write's time
// over a plain fwrite of the same buffers timed beside each write (goal: at most 4x on 8 cores),
// the processor seconds of one write and of one fwrite (all threads), and the machine's load
// (one-minute average) at the end.
void BM_QsiWrite(benchmark::State& state)
{
    QsiOld& q = image();
    std::vector<uint16_t> counts;
    std::vector<Buffer> const buffers = buffersOf(q, counts);
    std::string const name = scratch("w.qsi");
    hv::String const path(name.c_str());
    double written = 0.0, plain = 0.0, writeCpu = 0.0, plainCpu = 0.0;
    for (auto _ : state) {
        double const c0 = processorSeconds();
        written
            += secondsOf([&] { benchmark::DoNotOptimize(q.write(hv::didod_sdk::Node(), path, nullptr)); });
        double const c1 = processorSeconds();
        state.PauseTiming();
        plain += secondsOf([&] { plainWrite(buffers); });
        plainCpu += processorSeconds() - c1;
        writeCpu += c1 - c0;
        state.ResumeTiming();
    }
    double const n = double(state.iterations());
    state.counters["file MB"] = fileMegabytes(name);
    state.counters["cpu s"] = writeCpu / n;
    state.counters["fwrite cpu s"] = plainCpu / n;
    state.counters["one-piece MB"] = onePieceMegabytes(buffers);
    state.counters["x fwrite"] = plain > 0.0 ? written / plain : 0.0;
    double load = 0.0;
    state.counters["load"] = getloadavg(&load, 1) == 1 ? load : -1.0;
}

// Each buffer deflated at zlib's default level and written with its length.
void writeZlibFile(std::string const& path, std::vector<Buffer> const& buffers, std::vector<Bytef>& z)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    for (Buffer const& b : buffers) {
        uLongf n = compressBound(uLong(b.bytes));
        z.resize(n);
        compress2(z.data(), &n, static_cast<Bytef const*>(b.data), uLong(b.bytes), Z_DEFAULT_COMPRESSION);
        std::fwrite(&n, sizeof n, 1, f);
        std::fwrite(z.data(), 1, n, f);
    }
    std::fclose(f);
}

void BM_ZlibFwrite(benchmark::State& state)
{
    std::vector<uint16_t> counts;
    std::vector<Buffer> const buffers = buffersOf(image(), counts);
    std::vector<Bytef> z;
    for (auto _ : state) writeZlibFile(scratch("z.bin"), buffers, z);
    state.counters["file MB"] = fileMegabytes(scratch("z.bin"));
}

void BM_PlainFwrite(benchmark::State& state)
{
    std::vector<uint16_t> counts;
    std::vector<Buffer> const buffers = buffersOf(image(), counts);
    for (auto _ : state) plainWrite(buffers);
    state.counters["file MB"] = fileMegabytes(scratch("p.bin"));
}

// Loads into an image loaded once before, so that each reads into the set the one before kept, as
// InflateOnly inflates into buffers it touched before; QsiReadFresh frees that set before each load.
void qsiRead(benchmark::State& state, bool fresh)
{
    QsiOld& q = image();
    hv::String const path(scratch("r.qsi").c_str());
    q.write(hv::didod_sdk::Node(), path, nullptr);
    QsiOld target;
    target.create(kSize, nullptr, 0.0f);
    QsiHeader h;
    target.load(h, path, 1, false, nullptr);
    for (auto _ : state) {
        if (fresh) {
            state.PauseTiming();
            target.releaseSpare();
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(target.load(h, path, 1, false, nullptr));
    }
}

void BM_QsiRead(benchmark::State& state) { qsiRead(state, false); }
void BM_QsiReadFresh(benchmark::State& state) { qsiRead(state, true); }

// Reads what writeZlibFile wrote with fread, inflating buffer i into into(i).
template <class Into>
void inflateFile(
    std::string const& path, std::vector<Buffer> const& buffers, std::vector<Bytef>& z, Into into)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    for (size_t i = 0; i < buffers.size(); ++i) {
        uLongf n = 0;
        if (std::fread(&n, sizeof n, 1, f) != 1) break;
        z.resize(n);
        if (std::fread(z.data(), 1, n, f) != n) break;
        uLongf raw = uLongf(buffers[i].bytes);
        uncompress(static_cast<Bytef*>(into(i)), &raw, z.data(), n);
    }
    std::fclose(f);
}

void BM_InflateOnly(benchmark::State& state)
{
    std::vector<uint16_t> counts;
    std::vector<Buffer> const buffers = buffersOf(image(), counts);
    std::vector<Bytef> z;
    writeZlibFile(scratch("i.bin"), buffers, z);
    std::vector<std::vector<Bytef>> out(buffers.size());
    for (size_t i = 0; i < buffers.size(); ++i) out[i].resize(buffers[i].bytes);
    for (auto _ : state) inflateFile(scratch("i.bin"), buffers, z, [&](size_t i) { return out[i].data(); });
}

// InflateOnly into destination buffers allocated afresh for each read (as a reader that keeps
// its previous buffers until the new ones are complete must), the previous set freed after.
void BM_InflateFresh(benchmark::State& state)
{
    std::vector<uint16_t> counts;
    std::vector<Buffer> const buffers = buffersOf(image(), counts);
    std::vector<Bytef> z;
    writeZlibFile(scratch("i.bin"), buffers, z);
    std::vector<void*> live(buffers.size(), nullptr);
    for (auto _ : state) {
        std::vector<void*> next(buffers.size(), nullptr);
        inflateFile(scratch("i.bin"), buffers, z,
            [&](size_t i) { return next[i] = hv::allocateLargePages(buffers[i].bytes); });
        for (size_t i = 0; i < buffers.size(); ++i) hv::freeLargePages(live[i], buffers[i].bytes);
        live = next;
    }
    for (size_t i = 0; i < buffers.size(); ++i) hv::freeLargePages(live[i], buffers[i].bytes);
}

void BM_PlainFread(benchmark::State& state)
{
    std::vector<uint16_t> counts;
    std::vector<Buffer> const buffers = buffersOf(image(), counts);
    {
        FILE* f = std::fopen(scratch("p.bin").c_str(), "wb");
        for (Buffer const& b : buffers) std::fwrite(b.data, 1, b.bytes, f);
        std::fclose(f);
    }
    std::vector<std::vector<unsigned char>> out(buffers.size());
    for (size_t i = 0; i < buffers.size(); ++i) out[i].resize(buffers[i].bytes);
    for (auto _ : state) {
        FILE* f = std::fopen(scratch("p.bin").c_str(), "rb");
        for (size_t i = 0; i < buffers.size(); ++i)
            if (std::fread(out[i].data(), 1, out[i].size(), f) != out[i].size()) break;
        std::fclose(f);
    }
}

struct Samples {
    std::vector<float> x, y, c;
    Samples()
    {
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> px(0.0f, float(kSize.x)), py(0.0f, float(kSize.y)),
            v(0.0f, 1.0f);
        for (int i = 0; i < 1 << 20; ++i) {
            x.push_back(px(rng));
            y.push_back(py(rng));
            c.push_back(v(rng));
        }
    }
};

Samples const& samples()
{
    static Samples s;
    return s;
}

void BM_DepositSample(benchmark::State& state)
{
    QsiOld& q = image();
    Samples const& s = samples();
    for (auto _ : state)
        for (size_t i = 0; i < s.x.size(); ++i) depositSample(q, s.c[i], s.c[i], s.c[i], s.x[i], s.y[i]);
    state.SetItemsProcessed(int64_t(state.iterations() * s.x.size()));
}

void depositAll(QsiOld& q, Samples const& s)
{
    for (size_t i = 0; i < s.x.size(); ++i) {
        auto const px = uint32_t(s.x[i]), py = uint32_t(s.y[i]);
        depositSampleAt(q, {px, py}, s.c[i], s.c[i], s.c[i], s.x[i] - float(px), s.y[i] - float(py));
    }
}

// As a render thread deposits: through its queue, flushed at the end.
void depositQueued(QsiOld& q, Samples const& s)
{
    SampleDeposits deposits;
    for (size_t i = 0; i < s.x.size(); ++i) {
        auto const px = uint32_t(s.x[i]), py = uint32_t(s.y[i]);
        deposits.add(q, {px, py}, s.c[i], s.c[i], s.c[i], s.x[i] - float(px), s.y[i] - float(py));
    }
}

void plainAdds(QsiOld& q, Samples const& s)
{
    for (size_t i = 0; i < s.x.size(); ++i) {
        auto const px = uint32_t(s.x[i]), py = uint32_t(s.y[i]);
        auto const cx = uint32_t(2.0f * s.x[i]), cy = uint32_t(2.0f * s.y[i]);
        q.cellSum.data[uint64_t(cy) * q.cellSum.width + cx] += 3.0f * s.c[i];
        float3& c = q.colourSum.data[uint64_t(py) * q.colourSum.width + px];
        c.x += s.c[i];
        c.y += s.c[i];
        c.z += s.c[i];
    }
}

// Times work beside the baseline in each iteration (alternating, so that both see the same load):
// the benchmark's time is work's; "ratio" is work over the baseline, "baseline_ms" the baseline's.
template <class Work, class Baseline>
void besideBaseline(benchmark::State& state, Work work, Baseline baseline)
{
    double base = 0.0, spent = 0.0;
    for (auto _ : state) {
        base += secondsOf(baseline);
        double const t = secondsOf(work);
        spent += t;
        state.SetIterationTime(t);
    }
    state.counters["baseline_ms"] = 1e3 * base / double(state.iterations());
    state.counters["ratio"] = base > 0.0 ? spent / base : 0.0;
}

void BM_DepositSampleAt(benchmark::State& state)
{
    QsiOld& q = image();
    Samples const& s = samples();
    besideBaseline(
        state, [&] { depositAll(q, s); }, [&] { plainAdds(q, s); });
    state.SetItemsProcessed(int64_t(state.iterations() * s.x.size()));
}

void BM_SampleDepositsQueued(benchmark::State& state)
{
    QsiOld& q = image();
    Samples const& s = samples();
    besideBaseline(
        state, [&] { depositQueued(q, s); }, [&] { plainAdds(q, s); });
    state.SetItemsProcessed(int64_t(state.iterations() * s.x.size()));
}

void BM_PlainAdds(benchmark::State& state)
{
    QsiOld& q = image();
    Samples const& s = samples();
    for (auto _ : state) plainAdds(q, s);
    state.SetItemsProcessed(int64_t(state.iterations() * s.x.size()));
}

// The direct path's pool and regions, only copying.
class CopyPool : public ThreadPoolImageOld<ThreadImageOld> {
public:
    ~CopyPool() override { stop(); }
    void process(ThreadImageOld& w) override
    {
        forEachPixel(
            w, [&](uint32_t x, uint32_t y) { (*to)(x, y) = from->data[uint64_t(y) * from->width + x]; });
    }
    Vector2d<float3, true> const* from = nullptr;
    Vector2d<float3, true>* to = nullptr;
};

QsiOld& directImage()
{
    static QsiOld* q = [] {
        auto* made = new QsiOld;
        made->resize(kSize);
        made->tristimulusSum.fill({0.3f, 0.4f, 0.2f});
        made->header.iterations = 10;
        return made;
    }();
    return *q;
}

// The copy on the direct path's pool: the same workers and bands.
void parallelCopy(CopyPool& pool, QsiOld& q)
{
    pool.from = &q.tristimulusSum;
    pool.to = &q.picture;
    uint32_t const n = legacyProcessorCount();
    pool.create(n);
    for (uint32_t k = 0; k < n; ++k) {
        uint32_t first = 0, end = 0;
        rowBand(k, n, kSize.y, first, end);
        pool.workers[k].setRegion(kSize.x, first, end);
    }
    pool.launch();
    pool.dispatch();
    pool.waitIdle();
    pool.waitParked();
}

void BM_DirectGeneration(benchmark::State& state)
{
    QsiOld& q = directImage();
    Reinhard tonemapper;
    CopyPool pool;
    besideBaseline(
        state, [&] { benchmark::DoNotOptimize(q.generateImage(false, "linear", tonemapper, false, false)); },
        [&] { parallelCopy(pool, q); });
}

void BM_DirectParallelCopy(benchmark::State& state)
{
    QsiOld& q = directImage();
    CopyPool pool;
    for (auto _ : state) parallelCopy(pool, q);
}

hv::StringVector threeFiles()
{
    hv::StringVector list;
    QsiOld& q = image();
    for (int i = 0; i < 3; ++i) {
        std::string const p = scratch(("m" + std::to_string(i) + ".qsi").c_str());
        q.hostIds.allocate(1);
        q.hostSeconds.allocate(1);
        q.hostIds[0] = uint64_t(i + 1);
        q.hostSeconds[0] = 1;
        q.write(hv::didod_sdk::Node(), hv::String(p.c_str()), nullptr);
        list.push_back(hv::String(p.c_str()));
    }
    return list;
}

void BM_MergeThree(benchmark::State& state)
{
    hv::StringVector const list = threeFiles();
    for (auto _ : state) {
        QsiOld merged;
        benchmark::DoNotOptimize(merged.merge(list, false, false, nullptr));
    }
}

void BM_ReadThree(benchmark::State& state)
{
    hv::StringVector const list = threeFiles();
    for (auto _ : state) {
        for (unsigned long i = 0; i < list.size(); ++i) {
            QsiOld one;
            QsiHeader h;
            benchmark::DoNotOptimize(one.loadWithCreate(h, list[i], nullptr));
        }
    }
}

} // namespace

BENCHMARK(BM_QsiWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibFwrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFwrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QsiRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QsiReadFresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateFresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DepositSample)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DepositSampleAt)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SampleDepositsQueued)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_PlainAdds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectGeneration)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_DirectParallelCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeThree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadThree)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
