// A command-line render keeps its results when its console goes away (a closed pipe) and when it
// is asked to end (SIGTERM, SIGHUP, Ctrl-C; once, or twice in a moment): the picture and the render
// image are written and the render image's lock file is removed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "didod/core/qsi/QsiOld.h"
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"

using namespace didod_cli_test;

namespace {

namespace fs = std::filesystem;

// A plane under a white sky in the solver given, picture and render image named out.*; a short
// render, or (untilStopped) one that runs for minutes unless it is stopped.
struct Render {
    TempDir dir;
    std::string scene, picture, qsi;
    std::vector<std::string> args;
    Render(const std::string& solver, bool untilStopped)
    {
        SceneSpec spec;
        spec.solver = solver;
        spec.outputDir = dir.path();
        spec.width = spec.height = 32;
        spec.minutes = untilStopped ? 2.0 : 0.0;
        // The picture and the render image are saved at the render's end only (saveImage and saveQsi 0).
        if (solver == "dudiv")
            spec.extra
                = std::string("with beauty:\n  .targetLevel = ") + (untilStopped ? "30u" : "2u") + ";\n";
        else
            spec.extra = untilStopped ? "with beauty:\n  .targetNoise = 0;\n  .targetLevel = 100;\n"
                                      : "with beauty:\n  .samplesLimit = 0.016;\n";
        scene = dir.write("scene.qsa", sceneText(spec));
        picture = dir.file("out.png");
        qsi = dir.file("out.qsi");
        args = {"-i:" + scene, "-o:" + picture};
    }
    // The picture, and for the legacy solver a render image that reads back with samples, are
    // there; no lock file is left.
    void expectSaved(const std::string& solver, const std::string& console) const
    {
        EXPECT_TRUE(fs::is_regular_file(picture) && fs::file_size(picture) > 0) << console;
        if (solver == "dudiv") {
            hv::didod::QsiOld q;
            hv::didod::QsiHeader header;
            hv::String error;
            EXPECT_TRUE(q.loadWithCreate(header, qsi.c_str(), &error)) << error.buf() << "\n" << console;
            EXPECT_GT(q.header.iterations, 0u);
        }
        EXPECT_FALSE(fs::exists(qsi + ".lock")) << console;
    }
};

// The console shows a progress line of the render.
bool renderProgressed(const std::string& out)
{
    // A progress line with a speed figure: samples have been taken (a stop before the first one has
    // nothing to save, however loaded the machine is).
    const size_t start = out.find("Start rendering 'beauty'");
    for (size_t at = start; at != std::string::npos; at += 9) {
        at = out.find(" | Bench: ", at);
        if (at == std::string::npos) return false;
        const char digit = at + 10 < out.size() ? out[at + 10] : '0';
        if (digit >= '1' && digit <= '9') return true;
    }
    return false;
}

// The run's engine refused to start: this build carries no path-tracing solver.
bool lacksSolver(const std::string& solver, const DidodRun& run)
{
    return solver == "ziziro" && run.status == 2;
}

} // namespace

// The reader of the console goes before the render begins (standard output alone, and both streams
// as "2>&1"): the messages are dropped, the render ends as it would, with its own exit code.
TEST(CliRenderSurvival, AClosedConsoleDoesNotEndTheRender)
{
    struct Case {
        const char* solver;
        bool errorToo;
    } cases[] = {{"ziziro", false}, {"ziziro", true}, {"dudiv", false}, {"dudiv", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.solver) + (c.errorToo ? ", 2>&1" : ", standard output"));
        Render r(c.solver, false);
        DidodEnv env;
        env.outputClosed = true;
        env.errorToOutput = c.errorToo;
        DidodRun run = runDidod(r.args, env);
        if (lacksSolver(c.solver, run)) continue;
        EXPECT_EQ(run.status, 0) << run.err;
        r.expectSaved(c.solver, run.err);
    }
}

// Started with its standard streams closed (a daemon, a cron job), the render still saves its picture
// and render image whole, and no file it writes holds a line of the console: not the lock file (seen
// through a second link made to it beforehand), the render image or the picture.
TEST(CliRenderSurvival, StandardStreamsClosedFromTheStartTakeNoFile)
{
    for (const char* closed : {"<&- >&- 2>&-", ">&- 2>&-"}) {
        SCOPED_TRACE(closed);
        Render r("dudiv", false);
        std::ofstream(r.qsi + ".lock").flush();
        fs::create_hard_link(r.qsi + ".lock", r.dir.file("seen.lock"));
        DidodEnv env;
        env.closedStreams = closed;
        const DidodRun run = runDidod(r.args, env);
        EXPECT_EQ(run.status, 0);
        r.expectSaved("dudiv", run.both);
        for (const auto& entry : fs::directory_iterator(r.dir.path())) {
            const std::string bytes = fileBytes(entry.path().string());
            for (const char* console : {"[INFO]", "[WARN]", "[ERROR]", "Rendering "})
                EXPECT_FALSE(contains(bytes, console)) << entry.path() << " holds " << console;
        }
    }
}

// SIGTERM and SIGHUP after the first progress line stop the render as Ctrl-C does: the notice, what
// was rendered saved, no lock file; the exit code is that of a program the signal ends (128 + its
// number), and 0 after one Ctrl-C.
TEST(CliRenderSurvival, TermAndHupStopTheRenderAndSaveIt)
{
    const std::string sent = "received, stopping render. Send it again to abort immediately.";
    struct Case {
        const char* solver;
        int signal;
        std::string notice;
        int status;
    } cases[] = {
        {"ziziro", SIGTERM, "SIGTERM " + sent, 143},
        {"ziziro", SIGHUP, "SIGHUP " + sent, 129},
        {"ziziro", SIGINT, "CTRL-C received, stopping render. Press CTRL+C again to abort immediately.", 0},
        {"dudiv", SIGTERM, "SIGTERM " + sent, 143},
        {"dudiv", SIGHUP, "SIGHUP " + sent, 129},
        {"dudiv", SIGINT, "CTRL-C received, stopping render. Press CTRL+C again to abort immediately.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.solver) + " " + strsignal(c.signal));
        Render r(c.solver, true);
        int signalled = 0;
        DidodRun run = runDidod(r.args, {}, [&](pid_t pid, const std::string& out) {
            if (signalled == 0 && renderProgressed(out)) {
                stopDidod(pid, c.signal);
                ++signalled;
            }
        });
        if (lacksSolver(c.solver, run)) continue;
        EXPECT_EQ(signalled, 1) << run.both;
        EXPECT_EQ(run.status, c.status) << run.both;
        EXPECT_TRUE(contains(run.out, c.notice)) << run.both;
        EXPECT_TRUE(contains(run.out, "Done.")) << run.both;
        EXPECT_FALSE(contains(run.out, "nothing was rendered")) << run.both;
        r.expectSaved(c.solver, run.both);
    }
}

// A second signal more than the grace after the first (the program held meanwhile, so that its stop
// cannot end first) ends the process at once, as the signal alone ends a program, in either solver;
// also an interrupt that the parent ignored (a shell's background job), which the program took over.
// The render image's lock file goes.
TEST(CliRenderSurvival, ASecondSignalAfterTheGraceEndsAtOnceAndLeavesNoLockFile)
{
    struct Case {
        const char* solver;
        int signal;
        bool ignoredByParent;
    } cases[] = {
        {"dudiv", SIGTERM, false},
        {"dudiv", SIGHUP, false},
        {"dudiv", SIGINT, false},
        {"dudiv", SIGINT, true},
        {"ziziro", SIGTERM, false},
        {"ziziro", SIGINT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            std::string(c.solver) + " " + strsignal(c.signal) + (c.ignoredByParent ? ", ignored" : ""));
        Render r(c.solver, true);
        DidodEnv env;
        if (c.ignoredByParent) env.ignoredSignals = {"INT"};
        int sent = 0;
        DidodRun run = runDidod(r.args, env, [&](pid_t pid, const std::string& out) {
            if (sent == 0 && renderProgressed(out)) {
                stopDidod(pid, c.signal);
                ++sent;
            } else if (sent == 1 && contains(out, "received, stopping render.")) {
                kill(pid, SIGSTOP);
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                stopDidod(pid, c.signal);
                kill(pid, SIGCONT);
                ++sent;
            }
        });
        if (lacksSolver(c.solver, run)) continue;
        EXPECT_EQ(sent, 2) << run.both;
        EXPECT_EQ(run.status, 128 + c.signal) << run.both;
        EXPECT_FALSE(contains(run.out, "Done.")) << run.both;
        EXPECT_FALSE(contains(run.out, "Ended at")) << run.both;
        EXPECT_FALSE(fs::exists(r.qsi + ".lock")) << run.both;
    }
}

// Two signals within the grace (a user and a scheduler, in either order) are one stop, which saves.
// The exit code is the later signal's, except that Ctrl-C never takes the place of another kind: a
// stop in which SIGTERM or SIGHUP took part never ends 0, so that a farm does not count the cut-short
// frame as finished.
TEST(CliRenderSurvival, TwoSignalsWithinTheGraceAreOneStopThatNeverEndsZeroAfterATermOrHup)
{
    struct Case {
        const char* solver;
        int first, second;
        int status;
    } cases[] = {
        {"dudiv", SIGINT, SIGTERM, 143},
        {"ziziro", SIGINT, SIGTERM, 143},
        {"dudiv", SIGTERM, SIGINT, 143},
        {"ziziro", SIGTERM, SIGINT, 143},
        {"dudiv", SIGHUP, SIGINT, 129},
        {"dudiv", SIGTERM, SIGHUP, 129},
        {"ziziro", SIGINT, SIGINT, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.solver) + " " + sigabbrev_np(c.first) + " then " + sigabbrev_np(c.second));
        Render r(c.solver, true);
        int sent = 0;
        DidodRun run = runDidod(r.args, {}, [&](pid_t pid, const std::string& out) {
            if (sent == 0 && renderProgressed(out)) {
                stopDidod(pid, c.first);
                ++sent;
            } else if (sent == 1 && contains(out, "received, stopping render.")) {
                stopDidod(pid, c.second);
                ++sent;
            }
        });
        if (lacksSolver(c.solver, run)) continue;
        EXPECT_EQ(sent, 2) << run.both;
        EXPECT_EQ(run.status, c.status) << run.both;
        EXPECT_TRUE(contains(run.out, "Done.")) << run.both;
        r.expectSaved(c.solver, run.both);
    }
}

namespace {

// The whole seconds of each "Elapsed: Ns" figure in the text.
std::vector<int> elapsedFigures(const std::string& text)
{
    std::vector<int> figures;
    const std::string key = "Elapsed: ";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1))
        figures.push_back(std::atoi(text.c_str() + at + key.size()));
    return figures;
}

// The line with which the console says that the render's sampling has ended: its first save (dudiv's
// render image) or its post-processing (ziziro).
bool endsTheSampling(const std::string& line)
{
    return contains(line, "Saved ") || contains(line, "Post-process");
}

// A render of the solver given that only its time limit ends (no samples limit, no noise or level
// target: the verdict does not hang on the machine's speed), with the wall seconds from the console's
// "Start rendering" to the end of its sampling and to its "Ended at its time limit" (after the save,
// which takes what share of the processors the machine leaves it).
struct TimedRender {
    DidodRun run;
    double sampledSeconds = 0.0, endedSeconds = 0.0;
};

TimedRender renderToTimeLimit(const TempDir& dir, const std::string& solver, double limitSeconds,
    const DidodEnv& env = {}, const OutputWatch& watch = {})
{
    SceneSpec spec;
    spec.solver = solver;
    spec.outputDir = dir.path();
    spec.width = spec.height = 32;
    spec.minutes = limitSeconds / 60.0;
    spec.extra = "with s:\n  .threads = 4;\nwith beauty:\n  .samplesLimit = 0;\n  .targetNoise = 0;\n"
                 "  .targetLevel = 100;\n";
    const std::string scene = dir.write("scene.qsa", sceneText(spec));
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> started, sampled, ended;
    TimedRender r;
    r.run
        = runDidod({"-i:" + scene, "-o:" + dir.file("out.png")}, env, [&](pid_t pid, const std::string& out) {
              const size_t start = out.find("Start rendering 'beauty'");
              if (!started && start != std::string::npos) started = Clock::now();
              if (started && !sampled && endsTheSampling(out.substr(start))) sampled = Clock::now();
              if (started && !ended && contains(out, "Ended at its time limit")) ended = Clock::now();
              if (watch) watch(pid, out);
          });
    if (started && sampled && ended) {
        r.sampledSeconds = std::chrono::duration<double>(*sampled - *started).count();
        r.endedSeconds = std::chrono::duration<double>(*ended - *started).count();
    }
    return r;
}

// A busy loop at real-time priority on one processor for the seconds given: a process of normal
// priority pinned there is runnable but gets only what the system keeps back for such processes (a
// few hundredths of each second, in one piece), as on a machine a farm has filled.
class ProcessorHog {
public:
    ProcessorHog(int processor, unsigned seconds)
    {
        m_pid = fork();
        if (m_pid != 0) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(processor, &one);
        sched_param priority {};
        priority.sched_priority = 1;
        if (sched_setaffinity(0, sizeof one, &one) != 0 || sched_setscheduler(0, SCHED_FIFO, &priority) != 0)
            _exit(1);
        alarm(seconds);
        for (;;) { }
    }
    ~ProcessorHog() { end(); }
    // True once the loop runs at its priority; false where the system refused it (no privilege).
    bool running() const
    {
        for (int i = 0; i < 200 && m_pid > 0; ++i) {
            if (sched_getscheduler(m_pid) == SCHED_FIFO) return true;
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    void end()
    {
        if (m_pid <= 0) return;
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
};

// The seconds of the day of a console line's "[HH:MM:SS]" stamp (the time it was written), or -1.
int stampSeconds(const std::string& line)
{
    for (size_t at = line.find('['); at != std::string::npos; at = line.find('[', at + 1)) {
        int h = 0, m = 0, sec = 0;
        char close = 0;
        if (std::sscanf(line.c_str() + at, "[%2d:%2d:%2d%c", &h, &m, &sec, &close) == 4 && close == ']')
            return (h * 60 + m) * 60 + sec;
    }
    return -1;
}

// The most the "Elapsed" figures of the render's progress lines fell behind the time their stamps
// show since its first one, over the lines before the end of its sampling (the lines after it may
// show the figure that the render ended at, however long the save took). Both are the program's own,
// taken as it writes the line, so the time the test takes to read it does not count; the rounding
// down of both to whole seconds leaves a right clock under two seconds behind (and a line written
// in the loop's hold may wait a while after its figure was taken).
int elapsedLag(const std::string& out)
{
    int first = -1, worst = 0;
    size_t from = out.find("Start rendering 'beauty'");
    for (size_t end; from != std::string::npos && (end = out.find('\n', from)) != std::string::npos;
         from = end + 1) {
        const std::string line = out.substr(from, end - from);
        if (endsTheSampling(line)) break;
        const std::vector<int> figures = elapsedFigures(line);
        const int stamp = stampSeconds(line);
        if (figures.empty() || stamp < 0) continue;
        if (first < 0) first = stamp;
        worst = std::max(worst, (stamp - first + 86400) % 86400 - figures.front());
    }
    return first < 0 ? -1 : worst;
}

// The last processor this process may run on.
int lastProcessor()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    int last = 0;
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &set)) last = i;
    return last;
}

} // namespace

// A render suspended (SIGSTOP, as Ctrl-Z or a scheduler's suspend gives it) for longer than its whole
// time limit renders on when it is continued: the time limit counts the time it ran, so no figure of
// its progress after the continue shows the suspension, and it ends at its time limit: its wall time
// is the limit and the suspension, within a tenth of the limit and the start's and the save's time.
TEST(CliRenderSurvival, TimeSuspendedDoesNotCountAgainstTheTimeLimit)
{
    constexpr int kLimitSeconds = 3, kSuspendedSeconds = 4;
    for (const char* solver : {"dudiv", "ziziro"}) {
        SCOPED_TRACE(solver);
        TempDir dir;
        size_t continuedAt = std::string::npos;
        const TimedRender r
            = renderToTimeLimit(dir, solver, kLimitSeconds, {}, [&](pid_t pid, const std::string& out) {
                  if (continuedAt != std::string::npos || !renderProgressed(out)) return;
                  kill(pid, SIGSTOP);
                  std::this_thread::sleep_for(std::chrono::seconds(kSuspendedSeconds));
                  continuedAt = out.size();
                  kill(pid, SIGCONT);
              });
        if (lacksSolver(solver, r.run)) continue;
        ASSERT_NE(continuedAt, std::string::npos) << r.run.both;
        EXPECT_EQ(r.run.status, 0) << r.run.both;
        EXPECT_TRUE(contains(r.run.out, "Ended at its time limit")) << r.run.both;
        const std::vector<int> after
            = elapsedFigures(r.run.both.substr(std::min(continuedAt, r.run.both.size())));
        EXPECT_FALSE(after.empty()) << r.run.both;
        for (int seconds : after) EXPECT_LT(seconds, kSuspendedSeconds) << r.run.both;
        // ziziro ends at the cycle's end nearest its limit, which may come a half cycle before it (a
        // cycle of a loaded machine's first seconds lasts up to about two); a suspension counted would
        // end the render at its continue, which the progress figures after it show.
        EXPECT_GT(r.endedSeconds, 0.5 * kLimitSeconds + kSuspendedSeconds) << r.run.both;
        EXPECT_LT(r.sampledSeconds, 1.1 * kLimitSeconds + kSuspendedSeconds + 2.0) << r.run.both;
    }
}

// A render pinned to a processor that a busy loop of real-time priority holds for the first 5 s of
// its 6 s limit (its threads runnable but not running most of each second, for up to a second at
// once) counts every second: it ends at its time limit, and its progress figures keep up with the
// times their lines were written, never falling behind by the 3-4 s of a clock that took the waits
// for suspensions (it would stand at 1-2 s when the loop ends). When it ends in wall time depends on how much of the processor the
// machine leaves it for its last cycle and its save.
TEST(CliRenderSurvival, TimeStarvedCountsAgainstTheTimeLimit)
{
    constexpr int kLimitSeconds = 6, kStarvedSeconds = 5;
    const char* const taskset = "/usr/bin/taskset";
    if (!fs::exists(taskset)) GTEST_SKIP() << "no " << taskset;
    const int processor = lastProcessor();
    DidodEnv env;
    env.launcher = {taskset, "-c", std::to_string(processor)};
    for (const char* solver : {"dudiv", "ziziro"}) {
        SCOPED_TRACE(solver);
        TempDir dir;
        std::unique_ptr<ProcessorHog> hog;
        bool refused = false;
        const TimedRender r
            = renderToTimeLimit(dir, solver, kLimitSeconds, env, [&](pid_t, const std::string& out) {
                  if (!hog && contains(out, "Start rendering 'beauty'")) {
                      hog = std::make_unique<ProcessorHog>(processor, kStarvedSeconds);
                      refused = !hog->running();
                  }
                  if (hog && contains(out, "Ended at its time limit")) hog->end();
              });
        if (hog) hog->end();
        if (refused) GTEST_SKIP() << "the system refused a loop of real-time priority";
        if (lacksSolver(solver, r.run)) continue;
        EXPECT_EQ(r.run.status, 0) << r.run.both;
        EXPECT_TRUE(contains(r.run.out, "Ended at its time limit")) << r.run.both;
        EXPECT_GT(r.endedSeconds, 0.75 * kLimitSeconds) << r.run.both;
        const int lag = elapsedLag(r.run.out);
        EXPECT_GE(lag, 0) << r.run.both;
        EXPECT_LE(lag, 2) << "the clock fell behind the wall time\n" << r.run.both;
    }
}

// A scheduler cancelling `timeout 600 didod ...` signals timeout, which passes the signal to the
// render and then to its process group: the render sees it twice, close together, and that is one
// stop, which saves. Several runs in each solver, as the two arrive with varying delays.
TEST(CliRenderSurvival, ATermPassedOnTwiceByTimeoutIsOneStop)
{
    DidodEnv env;
    env.launcher = {"/usr/bin/timeout", "600"};
    if (!fs::exists(env.launcher[0])) GTEST_SKIP() << "no " << env.launcher[0];
    for (const char* solver : {"ziziro", "dudiv"})
        for (int attempt = 0; attempt < 6; ++attempt) {
            SCOPED_TRACE(std::string(solver) + " run " + std::to_string(attempt + 1));
            Render r(solver, true);
            bool signalled = false;
            DidodRun run = runDidod(r.args, env, [&](pid_t timeoutPid, const std::string& out) {
                if (!signalled && renderProgressed(out)) {
                    kill(timeoutPid, SIGTERM);
                    signalled = true;
                }
            });
            if (lacksSolver(solver, run)) break;
            EXPECT_TRUE(signalled) << run.both;
            EXPECT_EQ(run.status, 128 + SIGTERM) << run.both;
            EXPECT_TRUE(contains(run.out, "Done.")) << run.both;
            r.expectSaved(solver, run.both);
        }
}
