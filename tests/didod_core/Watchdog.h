#pragma once
// Runs a test body on its own thread; a body that hangs fails the test and ends the process, so
// that a hang can never block the test run. A hang is told from a process starved of the processor
// (a loaded machine, a low priority) by the process's threads, not by the wall clock alone: the body
// hangs when for the limit its threads have used (almost) no processor time while none of them
// waited for a processor (a deadlock), or when one thread alone has used the limit in processor
// time, or all of them together the limit on every processor (a busy loop).

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/CheckedBuild.h"

namespace watchdog {

struct ThreadTime {
    long tid = 0;
    char state = 'S';       // as in /proc: R runs or waits for a processor, D waits for a device
    double processor = 0.0; // seconds used since the thread started
};

// One look at the process: a steady clock and its threads (the watching thread left out).
struct Reading {
    double wall = 0.0;
    std::vector<ThreadTime> threads;
};
using Reader = std::function<Reading()>;

// The share of the wall time below which the threads count as making no progress (the checker's
// background thread and the like use a little while the body is blocked).
constexpr double kIdleShare = 0.1;

// The verdict over a series of readings.
class HangJudge {
public:
    HangJudge(double limit, unsigned processors) : limit_(limit), processors_(std::max(1u, processors)) { }

    // Empty while the body may still be working; else why it is taken for hung.
    std::string observe(Reading const& r)
    {
        double progress = 0.0, total = 0.0, busiest = 0.0;
        bool waiting = false;
        std::map<long, double> now;
        for (ThreadTime const& t : r.threads) {
            now[t.tid] = t.processor;
            waiting = waiting || t.state == 'R' || t.state == 'D';
            if (!started_) {
                start_[t.tid] = t.processor; // threads older than the body count from here
                continue;
            }
            auto const before = last_.find(t.tid);
            progress += t.processor - (before != last_.end() ? before->second : startOf(t.tid));
            double const used = t.processor - startOf(t.tid);
            total += used;
            busiest = std::max(busiest, used);
        }
        if (!started_) {
            started_ = true;
            wall_ = r.wall;
            last_ = std::move(now);
            return {};
        }
        double const interval = r.wall - wall_;
        wall_ = r.wall;
        last_ = std::move(now);
        used_ = std::max(used_, total);
        if (progress >= kIdleShare * interval)
            stalled_ = 0.0;
        else if (!waiting)
            stalled_ += interval; // blocked, and not for want of a processor
        char text[160] = "";
        if (stalled_ >= limit_)
            std::snprintf(text, sizeof text, "its threads have been blocked for %.0f s", stalled_);
        else if (busiest >= limit_)
            std::snprintf(text, sizeof text, "one thread has used %.0f s of processor time", busiest);
        else if (used_ >= limit_ * processors_)
            std::snprintf(text, sizeof text, "its threads have used %.0f s of processor time", used_);
        return text;
    }

private:
    double startOf(long tid) const
    {
        auto const s = start_.find(tid);
        return s != start_.end() ? s->second : 0.0; // a thread started since counts from 0
    }

    double limit_;
    unsigned processors_;
    bool started_ = false;
    double wall_ = 0.0;
    double stalled_ = 0.0; // wall time since the last progress in which no thread was runnable
    double used_ = 0.0;    // processor time of the threads since the start (the most seen)
    std::map<long, double> start_, last_;
};

// The threads of this process in /proc/self/task but the calling one, on the steady clock.
inline Reader processReader()
{
    long const self = long(syscall(SYS_gettid));
    double const tick = 1.0 / double(sysconf(_SC_CLK_TCK));
    return [self, tick] {
        Reading r;
        r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        DIR* dir = opendir("/proc/self/task");
        if (!dir) return r; // no threads seen: the wall clock alone decides
        while (dirent const* e = readdir(dir)) {
            long const tid = std::atol(e->d_name);
            if (tid <= 0 || tid == self) continue;
            std::string const path = std::string("/proc/self/task/") + e->d_name + "/stat";
            std::FILE* f = std::fopen(path.c_str(), "r");
            if (!f) continue; // the thread has ended
            char line[1024];
            size_t const n = std::fread(line, 1, sizeof line - 1, f);
            std::fclose(f);
            line[n] = '\0';
            // After the name in parentheses: state, then ten fields, then user and system ticks.
            char const* p = std::strrchr(line, ')');
            char state = 0;
            unsigned long user = 0, system = 0;
            if (p
                && std::sscanf(
                       p + 1, " %c %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %lu %lu", &state, &user, &system)
                    == 3)
                r.threads.push_back({tid, state, double(user + system) * tick});
        }
        closedir(dir);
        return r;
    };
}

} // namespace watchdog

// `read` and `poll` stand in for the process's own readings in the watchdog's tests.
template <class F>
void runWithWatchdog(int seconds, F&& body, watchdog::Reader read = nullptr,
    std::chrono::milliseconds poll = std::chrono::milliseconds(250))
{
    if (!read) {
        read = watchdog::processReader();
        seconds *= checkedbuild::kSlowdown; // the process's own time runs slower in checked builds
    }
    watchdog::HangJudge judge(seconds, std::thread::hardware_concurrency());
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread worker([&] {
        body();
        done.set_value();
    });
    judge.observe(read());
    while (finished.wait_for(poll) != std::future_status::ready) {
        std::string const why = judge.observe(read());
        if (why.empty()) continue;
        ADD_FAILURE() << "watchdog: the test body hangs (limit " << seconds << " s): " << why;
        std::fprintf(stderr, "watchdog: hang detected (%s), ending the test process\n", why.c_str());
        std::fflush(nullptr);
        std::_Exit(3);
    }
    worker.join();
}
