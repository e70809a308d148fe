// Binary and text scene files: saving and loading 10,000 small nodes and one mesh of one
// million triangles, against a plain fread of the same file ("x_fread", in processor time);
// writing the small nodes alone as text into memory; the memory a load of many small nodes holds
// per node; loading the text of a million small nodes cut inside its last node, for the memory a
// node takes while the text is read.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/PeakMemory.h"
#include "didod_sdk/node/Input.h"
#include "didod_sdk/codec/QsaReader.h"
#include "didod_sdk/codec/QsaWriter.h"
#include "didod_sdk/codec/QsxFormat.h"
#include "didod_sdk/codec/QsxWriter.h"
#include "didod_sdk/node/Node.h"
#include "didod_sdk/scene/Scene.h"
#include "bench/PeakMemory.h"
#include "hv_core/log/Log.h"
#include "hv_core/text/StringIO.h"

namespace {

using hv::didod_sdk::AttrType;
using hv::didod_sdk::impl::Input;
using hv::didod_sdk::impl::Node;
using hv::didod_sdk::impl::Scene;

const char* kDefs = R"({"libInfo": {"prefix": "b", "version": "1", "sdkVersion": "1"},
  "node": {"inputs": {"name": {"type": "string"}}},
  "small": {"inputs": {"r": {"type": "real"}, "c": {"type": "rgba"}, "s": {"type": "string"}},
            "outputs": {"out": {"type": "real"}}},
  "mesh": {"inputs": {"points": {"type": "vec3f[]"}, "triangles": {"type": "vec3i[]"}}}})";

void quiet(void*, hv::LogType, const char*) { }

Scene* newScene()
{
    auto* scene = static_cast<Scene*>(impl_createScene());
    scene->incRef();
    scene->parseDefs(hv::String(kDefs));
    return scene;
}

// 10,000 small nodes, each with two values set; with links, every second one is connected to the
// one before.
void addSmallNodes(Scene* scene, bool links)
{
    Node* previous = nullptr;
    for (int i = 0; i < 10000; ++i) {
        auto* n = static_cast<Node*>(
            scene->createNode(hv::String("small"), hv::String::format("n%d", i), hv::String()));
        n->input(hv::String("r"))->setReal(i * 0.25);
        n->input(hv::String("s"))->setString(hv::String::format("node %d", i));
        if (links && previous && i % 2)
            n->input(hv::String("r"))->connect(previous->output(hv::String("out")));
        previous = n;
    }
}

struct Fixture {
    Scene* scene = nullptr;
    Scene* meshOnly = nullptr;
    Scene* smallOnly = nullptr;
    std::string meshQsx;
    std::string qsx;
    std::string qsa;
    std::string cutQsa; // kCutNodes small nodes, the last one cut
    Fixture()
    {
        hv::subscribeLog(nullptr, &quiet);
        scene = newScene();
        addSmallNodes(scene, false);
        smallOnly = newScene();
        addSmallNodes(smallOnly, true);
        const unsigned long triangles = 1000000, points = 500002;
        std::vector<float> p(points * 3);
        for (unsigned long i = 0; i < p.size(); ++i) p[i] = float(i) * 0.001f;
        std::vector<int> t(triangles * 3);
        for (unsigned long i = 0; i < triangles; ++i) {
            t[3 * i] = int(i / 2);
            t[3 * i + 1] = int(i / 2 + 1);
            t[3 * i + 2] = int(i / 2 + 2);
        }
        meshOnly = newScene();
        for (Scene* target : {scene, meshOnly}) {
            auto* mesh = static_cast<Node*>(
                target->createNode(hv::String("mesh"), hv::String("mesh1"), hv::String()));
            mesh->input(hv::String("points"))
                ->setBuffer(hv::BufRef {p.data(), hv::DataType::Vec3f, points, 0, 0, false});
            mesh->input(hv::String("triangles"))
                ->setBuffer(hv::BufRef {t.data(), hv::DataType::Vec3i, triangles, 0, 0, false});
        }
        qsx = "/tmp/didod_bench_codecs_" + std::to_string(::getpid()) + ".qsx";
        qsa = "/tmp/didod_bench_codecs_" + std::to_string(::getpid()) + ".qsa";
        save(scene, qsx);
        meshQsx = qsx + ".mesh";
        save(meshOnly, meshQsx);
        hv::File f;
        f.open(hv::String(qsa.c_str()), hv::File::Write, hv::File::Text);
        hv::didod_sdk::impl::writeQsaFile(scene, f, false, nullptr);
        f.close();
        cutQsa = qsa + ".cut";
        writeCutText(cutQsa);
    }
    static constexpr int kCutNodes = 1000000;
    // The text the writer gives for small nodes with two values set, every second one linked to
    // the one before; it ends inside the string of its last node.
    static void writeCutText(const std::string& path)
    {
        FILE* out = std::fopen(path.c_str(), "wb");
        if (!out) return;
        std::fputs("# didod scene\n# version: 20260424\n\n", out);
        for (int i = 0; i < kCutNodes; ++i) {
            std::fprintf(out, "small n%d:\n  .r                       = %gf;\n", i, i * 0.25);
            if (i % 2) std::fprintf(out, "  .r                      |= n%d.out;\n", i - 1);
            if (i + 1 < kCutNodes)
                std::fprintf(out, "  .s                       = \"node %d\";\n\n", i);
            else
                std::fputs("  .s                       = \"no", out);
        }
        std::fclose(out);
    }
    ~Fixture()
    {
        std::remove(qsx.c_str());
        std::remove(qsa.c_str());
        std::remove(cutQsa.c_str());
        std::remove(meshQsx.c_str());
        scene->decRef();
        meshOnly->decRef();
        smallOnly->decRef();
    }
    static bool save(const Scene* scene, const std::string& path)
    {
        hv::File f;
        return f.open(hv::String(path.c_str()), hv::File::Write, hv::File::Binary)
            && hv::didod_sdk::impl::writeQsxFile(scene, f, false);
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

long fileSize(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return 0;
    std::fseek(f, 0, SEEK_END);
    long n = std::ftell(f);
    std::fclose(f);
    return n;
}

void BM_SaveQsx(benchmark::State& state)
{
    Fixture& f = fixture();
    const std::string path = f.qsx + ".save";
    for (auto _ : state) benchmark::DoNotOptimize(Fixture::save(f.scene, path));
    state.SetBytesProcessed(int64_t(state.iterations()) * fileSize(path));
    std::remove(path.c_str());
}

// Processor seconds of the process, user and system: the ratios below hold on a loaded machine.
double processorSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Processor seconds of one fread of each file, set by its fread benchmark (registered before the
// loads): the loads report their processor time as a multiple of it ("x_fread").
double& freadSeconds(const std::string& path)
{
    static std::map<std::string, double> seconds;
    return seconds[path];
}

void reportRatio(benchmark::State& state, double seconds, const std::string& path)
{
    const double base = freadSeconds(path);
    if (base > 0 && state.iterations())
        state.counters["x_fread"] = seconds / double(state.iterations()) / base;
}

// Processor seconds of one binary load of the full scene (BM_LoadQsx, registered before the text loads).
double& qsxLoadSeconds()
{
    static double seconds = 0;
    return seconds;
}

// asRead: as a scene file is opened, the scene marked as reading (names are taken as written) and
// its name index built once at the end.
// Answers the seconds of one load.
double loadQsx(benchmark::State& state, const std::string& path, bool asRead)
{
    double seconds = 0;
    for (auto _ : state) {
        const double start = processorSeconds();
        Scene* s = newScene();
        if (asRead) s->setReading(true);
        hv::File in;
        in.open(hv::String(path.c_str()), hv::File::Read, hv::File::Binary);
        bool ok = hv::didod_sdk::impl::readQsxMagic(in) && hv::didod_sdk::impl::readQsxFile(s, in, nullptr);
        in.close();
        if (asRead) {
            s->setReading(false);
            s->indexNodeNames();
        }
        benchmark::DoNotOptimize(ok);
        seconds += processorSeconds() - start;
        state.PauseTiming();
        s->decRef();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * fileSize(path));
    reportRatio(state, seconds, path);
    return state.iterations() ? seconds / double(state.iterations()) : 0.0;
}

void fread(benchmark::State& state, const std::string& path)
{
    const long n = fileSize(path);
    const double start = processorSeconds();
    for (auto _ : state) {
        std::vector<char> bytes(static_cast<size_t>(n));
        FILE* in = std::fopen(path.c_str(), "rb");
        size_t got = std::fread(bytes.data(), 1, bytes.size(), in);
        std::fclose(in);
        benchmark::DoNotOptimize(got);
    }
    const double seconds = processorSeconds() - start;
    if (state.iterations()) freadSeconds(path) = seconds / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * n);
}

void BM_FreadQsx(benchmark::State& state) { fread(state, fixture().qsx); }
void BM_LoadQsx(benchmark::State& state) { qsxLoadSeconds() = loadQsx(state, fixture().qsx, false); }
void BM_LoadQsxAsRead(benchmark::State& state) { loadQsx(state, fixture().qsx, true); }
// The mesh alone: the bulk buffer path without the cost of creating 10,000 nodes.
void BM_FreadQsxMeshOnly(benchmark::State& state) { fread(state, fixture().meshQsx); }
void BM_LoadQsxMeshOnly(benchmark::State& state) { loadQsx(state, fixture().meshQsx, false); }

// Loads a text file as a scene file is opened, reporting bytes_per_second of text (processor time,
// as every rate here), its time as a multiple of the binary load (x_qsx_load), and the memory
// the load took over what the process held before it, per node read ("bytes_per_node": the peak
// resident size during the load, the scene's and the reader's memory together).
void loadQsa(benchmark::State& state, const std::string& path, bool expectOk)
{
    double seconds = 0, perNode = 0;
    for (auto _ : state) {
        const double before = bench::residentMegabytes();
        bench::resetPeak();
        const double start = processorSeconds();
        Scene* s = newScene();
        hv::File in;
        in.open(hv::String(path.c_str()), hv::File::Read, hv::File::Text);
        const bool ok = hv::didod_sdk::impl::readQsaFile(s, in, nullptr);
        in.close();
        seconds += processorSeconds() - start;
        state.PauseTiming();
        const double peak = bench::peakMegabytes();
        if (ok != expectOk) state.SkipWithError("unexpected load result");
        if (s->nodeCount()) perNode = (peak - before) * 1024.0 * 1024.0 / double(s->nodeCount());
        s->decRef();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * fileSize(path));
    reportRatio(state, seconds, path);
    state.counters["bytes_per_node"] = perNode;
    if (path == fixture().qsa && qsxLoadSeconds() > 0 && state.iterations())
        state.counters["x_qsx_load"] = seconds / double(state.iterations()) / qsxLoadSeconds();
}

void BM_LoadQsa(benchmark::State& state) { loadQsa(state, fixture().qsa, true); }
// A million small nodes cut inside the last: the parse error comes once all the others are read.
void BM_LoadQsaSmallNodesCut(benchmark::State& state) { loadQsa(state, fixture().cutQsa, false); }

void BM_FreadQsa(benchmark::State& state) { fread(state, fixture().qsa); }

// Many small nodes, each with one value set (about 50 bytes of text a node), in a text and a
// binary file, each cut in the middle of its last node as a file that ends early is: what the
// scene holds per node when the read stops at the damage, from the allocator's in-use bytes
// ("bytes_per_node"), and the growth of the peak resident size during the read over the same
// count ("peak_bytes_per_node").
constexpr int kManyNodes = 200000;

struct ManyNodes {
    std::string qsx, qsa;
    ManyNodes()
    {
        hv::subscribeLog(nullptr, &quiet);
        Scene* scene = newScene();
        for (int i = 0; i < kManyNodes; ++i) {
            auto* n = static_cast<Node*>(
                scene->createNode(hv::String("small"), hv::String::format("n%d", i), hv::String()));
            n->input(hv::String("r"))->setReal(i * 0.25);
        }
        const std::string base = "/tmp/didod_bench_codecs_many_" + std::to_string(::getpid());
        qsx = base + ".qsx";
        qsa = base + ".qsa";
        Fixture::save(scene, qsx);
        hv::File f;
        f.open(hv::String(qsa.c_str()), hv::File::Write, hv::File::Text);
        hv::didod_sdk::impl::writeQsaFile(scene, f, false, nullptr);
        f.close();
        scene->decRef();
        // The last node loses the second half of its bytes, end record included.
        for (const std::string* path : {&qsx, &qsa}) {
            const long n = fileSize(*path);
            const long cut = n - (n / kManyNodes) / 2 - 16;
            if (::truncate(path->c_str(), cut) != 0) std::perror("truncate");
        }
    }
    ~ManyNodes()
    {
        std::remove(qsx.c_str());
        std::remove(qsa.c_str());
    }
};

ManyNodes& manyNodes()
{
    static ManyNodes m;
    return m;
}

void loadManyNodes(benchmark::State& state, const std::string& path, bool binary)
{
    double perNode = 0, peakPerNode = 0, seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Scene* s = newScene();
        s->setReading(true);
        malloc_trim(0);
        bench::resetPeak();
        const double peakBefore = bench::peakMegabytes();
        const size_t before = mallinfo2().uordblks;
        state.ResumeTiming();
        const double start = processorSeconds();
        hv::File in;
        in.open(hv::String(path.c_str()), hv::File::Read, binary ? hv::File::Binary : hv::File::Text);
        bool ok = binary
            ? hv::didod_sdk::impl::readQsxMagic(in) && hv::didod_sdk::impl::readQsxFile(s, in, nullptr)
            : hv::didod_sdk::impl::readQsaFile(s, in, nullptr);
        in.close();
        benchmark::DoNotOptimize(ok);
        seconds += processorSeconds() - start;
        state.PauseTiming();
        const double nodes = double(s->nodeCount() > 0 ? s->nodeCount() : 1);
        perNode = double(mallinfo2().uordblks - before) / nodes;
        peakPerNode = (bench::peakMegabytes() - peakBefore) * 1024.0 * 1024.0 / nodes;
        state.counters["nodes"] = nodes;
        s->setReading(false);
        s->decRef();
        state.ResumeTiming();
    }
    state.counters["bytes_per_node"] = perNode;
    state.counters["peak_bytes_per_node"] = peakPerNode;
    state.SetBytesProcessed(int64_t(state.iterations()) * fileSize(path));
    reportRatio(state, seconds, path);
}

void BM_FreadQsxManyNodes(benchmark::State& state) { fread(state, manyNodes().qsx); }
void BM_LoadQsxManyNodes(benchmark::State& state) { loadManyNodes(state, manyNodes().qsx, true); }
void BM_FreadQsaManyNodes(benchmark::State& state) { fread(state, manyNodes().qsa); }
void BM_LoadQsaManyNodes(benchmark::State& state) { loadManyNodes(state, manyNodes().qsa, false); }

// The text of the small nodes into memory: the line building of the writer; the argument says
// whether inputs at their defaults are written too.
void BM_WriteQsaText(benchmark::State& state)
{
    Fixture& f = fixture();
    unsigned long bytes = 0;
    for (auto _ : state) {
        hv::StringIO text;
        hv::didod_sdk::impl::writeQsaScene(f.smallOnly, text, state.range(0) != 0, nullptr);
        bytes = text.len();
        benchmark::DoNotOptimize(text.buf());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

} // namespace

BENCHMARK(BM_FreadQsx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveQsx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadQsx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadQsxAsRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreadQsxMeshOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadQsxMeshOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreadQsa)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadQsa)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FreadQsxManyNodes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadQsxManyNodes)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_FreadQsaManyNodes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadQsaManyNodes)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LoadQsaSmallNodesCut)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_WriteQsaText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
