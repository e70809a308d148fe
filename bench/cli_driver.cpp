// The command-line driver's own cost: a version request (process start to exit), and a run on a
// tiny scene up to the engine's refusal to start (start-up, definitions, load, overrides, the
// engine's creation and its release at exit), beside a whole render of the same scene.
#include "hv_core/os/Spawn.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string scratch()
{
    static std::string dir = [] {
        std::string d = (std::filesystem::temp_directory_path() / "bench_cli_driver").string();
        std::filesystem::create_directories(d + "/user");
        return d;
    }();
    return dir;
}

// A plane under a uniform sky at 32 x 32; without passes the engine refuses to start it.
std::string writeScene(const char* name, bool pass)
{
    std::string path = scratch() + "/" + name;
    std::ofstream out(path);
    out << "global g:\n  .states[*] = st;\nstate st:\n  .world = w;\n  .settings = s;\n"
           "xform w:\n  .children[*] = camXf;\n  .children[*] = planeXf;\n"
           "xform camXf:\n  .steps[0].xform = mat4(1 0 0 0 0 -1 0 0 0 0 -1 0 0 0 5 1);\n  .children[*] = "
           "cam;\n"
           "camera cam:\n  .resolution = vec2(32 32);\n"
           "xform planeXf:\n  .children[*] = pl;\nplane pl:\n  .sizeX = 100;\n  .sizeY = 100;\n"
           "colorDome sky;\nbeautyPass beauty:\n  .timeLimit = 0.01;\n"
           "settings s:\n  .camera = cam;\n  .environment = sky;\n  .outputDir = \""
        << scratch() << "\";\n";
    if (pass) out << "  .beautyPass = beauty;\n";
    return path;
}

void runDidod(benchmark::State& state, const std::vector<std::string>& args)
{
    std::vector<std::string> argv {HV_DIDOD_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("DIDOD_USER_DIR=" + scratch() + "/user");
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    for (auto _ : state) {
        pid_t pid = -1;
        if (hv::os::spawn::start(argv[0], argv, &env, pid, null, null) != 0) {
            state.SkipWithError("cannot start didod");
            break;
        }
        int status = 0;
        hv::os::spawn::wait(pid, status);
        benchmark::DoNotOptimize(status);
    }
    close(null);
}

void BM_VersionRequest(benchmark::State& state) { runDidod(state, {"-v"}); }
BENCHMARK(BM_VersionRequest)->Unit(benchmark::kMillisecond);

void BM_DriverAroundARefusedStart(benchmark::State& state)
{
    runDidod(state, {"-i:" + writeScene("refused.qsa", false)});
}
BENCHMARK(BM_DriverAroundARefusedStart)->Unit(benchmark::kMillisecond);

// A whole render of the scene (a refused start where the program has no path-tracing solver).
void BM_TinyRender(benchmark::State& state) { runDidod(state, {"-i:" + writeScene("render.qsa", true)}); }
BENCHMARK(BM_TinyRender)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
