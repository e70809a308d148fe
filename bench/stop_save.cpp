// How long a render takes from SIGTERM to its exit, its render image and picture saved: both solvers
// at 1600 x 1600 and 4000 x 4000 with 4 render threads, the signal sent once the first iteration's
// progress is out and the next one runs (a scheduler's stop mid-render). The time is the manual one
// (SIGTERM to exit); the counters say whether the picture and the render image were there at the
// exit. DIDOD_BENCH_EXE names another executable to measure (an earlier build).
#include "hv_core/os/Spawn.h"

#include <benchmark/benchmark.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string executable()
{
    const char* other = std::getenv("DIDOD_BENCH_EXE");
    return other && *other ? std::string(other) : std::string(HV_DIDOD_EXE);
}

// A plane and a sphere under a uniform sky, in a fresh folder.
std::string writeScene(const std::string& dir)
{
    fs::remove_all(dir);
    fs::create_directories(dir + "/user");
    const std::string path = dir + "/stop.qsa";
    std::ofstream(path)
        << "global g:\n  .states[*] = st;\nstate st:\n  .world = w;\n  .settings = s;\n"
           "xform w:\n  .children[*] = camXf;\n  .children[*] = planeXf;\n  .children[*] = ballXf;\n"
           "xform camXf:\n  .steps[0].xform = mat4(1 0 0 0 0 -1 0 0 0 0 -1 0 0 0 5 1);\n"
           "  .children[*] = cam;\ncamera cam:\n  .resolution = vec2(64 64);\n  .lens = lens1;\n  .sensor = "
           "sens;\n"
           "thinLens lens1;\nsensor sens;\n"
           "xform planeXf:\n  .material = ground;\n  .children[*] = pl;\n"
           "plane pl:\n  .sizeX = 100;\n  .sizeY = 100;\n"
           "lambert ground:\n  .reflectance = rgba(0.6 0.3 0.2 1);\n"
           "xform ballXf:\n  .material = ball;\n  .children[*] = sp;\nsphere sp:\n  .radius = 0.5;\n"
           "lambert ball:\n  .reflectance = rgba(0.9 0.9 0.9 1);\n"
           "colorDome sky:\n  .color = rgba(1 1 1 1);\n"
           "beautyPass beauty:\n  .timeLimit = 30;\n"
           "settings s:\n  .camera = cam;\n  .environment = sky;\n  .beautyPass = beauty;\n"
           "  .threads = 4;\n  .outputDir = \""
        << dir << "\";\n";
    return path;
}

size_t count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Reads the child's output until `done` holds for it or the child closes it; false on the latter.
template <class Done>
bool readUntil(int fd, std::string& said, Done&& done)
{
    char buffer[4096];
    while (!done(said)) {
        pollfd p {fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) < 0) return false;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) return false;
        if (n > 0) said.append(buffer, size_t(n));
    }
    return true;
}

void BM_StopToExit(benchmark::State& state, const char* solver)
{
    const int size = int(state.range(0));
    const std::string dir = (fs::temp_directory_path() / "bench_stop_save").string();
    const std::string scene = writeScene(dir);
    const std::string res = std::to_string(size) + "x" + std::to_string(size);
    const std::vector<std::string> argv {executable(), "-i:" + scene, "-res:" + res,
        std::string("-pf:with beauty: .solver = \"") + solver + "\";"};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("DIDOD_USER_DIR=" + dir + "/user");
    int picture = 0, renderImage = 0;
    for (auto _ : state) {
        fs::remove(dir + "/stop.png");
        fs::remove(dir + "/stop.qsi");
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            state.SkipWithError("no pipe");
            break;
        }
        pid_t pid = -1;
        const int started = hv::os::spawn::start(argv[0], argv, &env, pid, out[1], out[1]);
        ::close(out[1]);
        if (started != 0) {
            ::close(out[0]);
            state.SkipWithError("cannot start didod");
            break;
        }
        // dudiv: after the first iteration's report, into the next iteration; ziziro: after its third
        // report.
        std::string said;
        const bool legacy = std::string(solver) == "dudiv";
        const bool running = readUntil(out[0], said, [legacy](const std::string& s) {
            const size_t first = legacy ? s.find("Level: 1 ") : 0;
            return first != std::string::npos && count(s.substr(first), "| Bench: ") >= (legacy ? 2u : 3u);
        });
        const auto signalled = std::chrono::steady_clock::now();
        ::kill(pid, SIGTERM);
        readUntil(out[0], said, [](const std::string&) { return false; });
        int status = 0;
        hv::os::spawn::wait(pid, status);
        const auto ended = std::chrono::steady_clock::now();
        ::close(out[0]);
        if (!running) {
            state.SkipWithError("the render ended before the stop");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(ended - signalled).count());
        picture += fs::exists(dir + "/stop.png") ? 1 : 0;
        renderImage += fs::exists(dir + "/stop.qsi") ? 1 : 0;
    }
    state.counters["picture"] = picture;
    state.counters["renderImage"] = renderImage;
}
// One run at each size, timed from the signal to the exit.
void sizes(benchmark::internal::Benchmark* b)
{
    b->Arg(1600)->Arg(4000)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
}
BENCHMARK_CAPTURE(BM_StopToExit, dudiv, "dudiv")->Apply(sizes);
BENCHMARK_CAPTURE(BM_StopToExit, ziziro, "ziziro")->Apply(sizes);

} // namespace

BENCHMARK_MAIN();
