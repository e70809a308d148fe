// What referenced files cost a render from the command line, the checks before it included: the
// peak memory of a scene of 200 references to 200 distinct small files beside that of 200
// references to one file, and a chain of references (each file referencing the next) rendered
// whole, then under address-space limits that hold it and that do not (where the run ends with the
// program's memory message).
#include "bench/TempDir.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

const char kSmall[] = "global g:\n  .states[*] = st;\nstate st:\n  .world = w;\n"
                      "xform w:\n  .children[*] = pl;\nplane pl:\n  .sizeX = 1;\n  .sizeY = 1;\n";

std::string referenceTo(const std::string& dir, const std::string& node, const std::string& file)
{
    return "xform w:\n  .children[*] = " + node + ";\nreference " + node + ":\n  .dir = \"" + dir
        + "\";\n  .file = \"" + file + "\";\n  .ext = \".qsa\";\n";
}

// A render of 32 x 32 pixels for a moment, with the statements added.
std::string mainScene(const std::string& dir, const std::string& extra)
{
    return "global g:\n  .states[*] = st;\nstate st:\n  .world = w;\n  .settings = s;\n"
           "xform w:\n  .children[*] = camXf;\n"
           "xform camXf:\n  .steps[0].xform = mat4(1 0 0 0 0 -1 0 0 0 0 -1 0 0 0 5 1);\n  .children[*] = "
           "cam;\n"
           "camera cam:\n  .resolution = vec2(32 32);\n  .lens = lens1;\n  .sensor = sens;\nthinLens lens1;\n"
           "sensor sens;\ncolorDome sky;\nbeautyPass beauty:\n  .timeLimit = 0.002;\n"
           "settings s:\n  .camera = cam;\n  .environment = sky;\n  .beautyPass = beauty;\n  .outputDir = \""
        + dir + "\";\n" + extra;
}

void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// 200 references, to as many files or all to one.
std::string manyReferences(bool distinct)
{
    const std::string dir = bench::newTempDir(distinct ? "bench-refs-distinct" : "bench-refs-one");
    std::string extra;
    for (int i = 0; i < 200; ++i) {
        const std::string file = distinct ? "s" + std::to_string(i) : "s";
        if (distinct || i == 0) write(dir + "/" + file + ".qsa", kSmall);
        extra += referenceTo(dir, "r" + std::to_string(i), file);
    }
    write(dir + "/main.qsa", mainScene(dir, extra));
    return dir + "/main.qsa";
}

std::string chainOf(int length)
{
    const std::string dir = bench::newTempDir("bench-refs-chain");
    for (int i = 0; i < length; ++i) {
        const std::string body = i + 1 == length ? std::string(kSmall)
                                                 : "global g:\n  .states[*] = st;\nstate st:\n  .world = w;\n"
                + referenceTo(dir, "r", "c" + std::to_string(i + 1));
        write(dir + "/c" + std::to_string(i) + ".qsa", body);
    }
    write(dir + "/main.qsa", mainScene(dir, referenceTo(dir, "r", "c0")));
    return dir + "/main.qsa";
}

struct Run {
    int status = -1;
    double peakMegabytes = 0;
    double seconds = 0;
    std::string output;
};

// Renders the scene with the built executable, under an address-space limit when one is given.
Run render(const std::string& scene, rlim_t addressSpace)
{
    const std::string log = scene + ".log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<std::string> args {
        "/usr/bin/prlimit", "--as=" + std::to_string(addressSpace), HV_DIDOD_EXE, "-i:" + scene};
    if (!addressSpace) args.erase(args.begin(), args.begin() + 2);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Run run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage usage {};
        wait4(pid, &status, 0, &usage);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.peakMegabytes = double(usage.ru_maxrss) / 1024.0;
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    std::stringstream text;
    text << std::ifstream(log).rdbuf();
    run.output = text.str();
    return run;
}

// Removes the scene's folder.
void removeScene(const std::string& scene)
{
    std::filesystem::remove_all(std::filesystem::path(scene).parent_path());
}

void report(benchmark::State& state, const Run& run)
{
    state.counters["peak_MB"] = run.peakMegabytes;
    state.counters["exit"] = run.status;
    state.counters["seconds"] = run.seconds;
}

void BM_TwoHundredReferencesToOneFile(benchmark::State& state)
{
    const std::string scene = manyReferences(false);
    for (auto _ : state) report(state, render(scene, 0));
    removeScene(scene);
}
BENCHMARK(BM_TwoHundredReferencesToOneFile)->Unit(benchmark::kMillisecond)->Iterations(1);

// peak_ratio: this peak over that of 200 references to one file.
void BM_TwoHundredDistinctReferencedFiles(benchmark::State& state)
{
    const std::string toOne = manyReferences(false);
    const Run one = render(toOne, 0);
    removeScene(toOne);
    const std::string scene = manyReferences(true);
    for (auto _ : state) {
        const Run run = render(scene, 0);
        report(state, run);
        state.counters["peak_ratio"] = one.peakMegabytes > 0 ? run.peakMegabytes / one.peakMegabytes : 0;
    }
    removeScene(scene);
}
BENCHMARK(BM_TwoHundredDistinctReferencedFiles)->Unit(benchmark::kMillisecond)->Iterations(1);

// A chain of references rendered whole.
void BM_ChainOfReferences(benchmark::State& state)
{
    const std::string scene = chainOf(int(state.range(0)));
    for (auto _ : state) report(state, render(scene, 0));
    removeScene(scene);
}
BENCHMARK(BM_ChainOfReferences)->Arg(1000)->Arg(3000)->Unit(benchmark::kSecond)->Iterations(1);

// The chain under an address-space limit (MB, the second argument): memory_message is 1 when the run
// ended with one of the program's memory messages. The chain of 3000 renders within 2 GB; 900 MB
// cannot hold it.
void BM_ChainOfReferencesUnderAnAddressSpaceLimit(benchmark::State& state)
{
    const std::string scene = chainOf(int(state.range(0)));
    for (auto _ : state) {
        const Run run = render(scene, rlim_t(state.range(1)) << 20);
        report(state, run);
        state.counters["memory_message"] = run.output.find("Out of memory") != std::string::npos
            || run.output.find("Not enough memory") != std::string::npos;
    }
    removeScene(scene);
}
BENCHMARK(BM_ChainOfReferencesUnderAnAddressSpaceLimit)
    ->Args({3000, 2048})
    ->Args({3000, 900})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
