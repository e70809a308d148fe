#pragma once
// Test solvers for render control: a SolverOld whose control thread renders nothing, records
// what it was given, and ends on a stop or abort request or after a set time.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "didod/core/observer/DidodObserver.h"
#include "didod/core/solvers/SolverOld.h"
#include "tests/didod_core/Watchdog.h"

namespace testsolvers {

using namespace std::chrono_literals;

// Who started, in order, over every solver of one test.
struct StartLog {
    std::mutex mutex;
    std::vector<std::string> names;
    void add(const std::string& n)
    {
        std::lock_guard<std::mutex> lock(mutex);
        names.push_back(n);
    }
    std::vector<std::string> get()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return names;
    }
};

class TestSolver : public hv::didod::SolverOld {
public:
    enum class Flavour { Ziziro, Legacy };

    explicit TestSolver(
        hv::didod_sdk::Node pass, Flavour f = Flavour::Ziziro, std::string label = std::string())
        : SolverOld(pass), label(label.empty() ? std::string(pass.name().c_str()) : label)
    {
        kind = f == Flavour::Ziziro ? Kind::Ziziro : Kind::Tiki;
    }
    ~TestSolver() override
    {
        if (solverThread.joinable()) solverThread.join();
    }

    bool usesQsiOld() const override { return isTiki(); }
    // Every setting is recorded and consumed here.
    bool applyOwnSetting(const hv::didod::SolverSetting& s) override
    {
        settingsSeen.push_back({s.name.c_str(), s.value.c_str()});
        return true;
    }
    void createThreads(uint32_t) override { }
    void renderThreadBody(void*) override { }
    void launch() override
    {
        notifyStart();
        if (startLog) startLog->add(label);
        starts.fetch_add(1);
        if (solverThread.joinable()) solverThread.join();
        solverThread = std::thread([this] { run(); });
    }

    // The value of the last setting of that name, or "<none>".
    std::string setting(const std::string& name) const
    {
        std::string v = "<none>";
        for (const auto& s : settingsSeen)
            if (s.first == name) v = s.second;
        return v;
    }

    std::string label;
    std::chrono::microseconds runFor = 10s; // ends by itself after this long
    bool failOnEnd = false;
    std::atomic<bool> endsOnStop {true}; // else only an abort or the time ends it (may change while it runs)
    StartLog* startLog = nullptr;
    std::atomic<int> starts {0};
    std::atomic<bool> sawStop {false}, sawAbort {false};
    std::vector<std::pair<std::string, std::string>> settingsSeen;

private:
    void run()
    {
        const auto end = std::chrono::steady_clock::now() + runFor;
        while (std::chrono::steady_clock::now() < end) {
            // The flags of this run; sawStop and sawAbort tell whether any run heard one.
            const bool stop = stopRequested, abort = abortRequested;
            if (stop) sawStop = true;
            if (abort) sawAbort = true;
            if ((stop && endsOnStop) || abort) break;
            std::this_thread::sleep_for(50us);
        }
        if (failOnEnd)
            notifyFailed();
        else
            notifyEnd();
    }
};

// Records every observer call as one line.
class RecordingObserver : public hv::didod::DidodObserver {
public:
    void onStart(hv::String p) override { add("start " + s(p)); }
    void onStatus(hv::String p, hv::String t) override { add("status " + s(p) + " " + s(t)); }
    void onError(hv::String p, hv::String t) override { add("error " + s(p) + " " + s(t)); }
    void onProgress(hv::String p, hv::didod_sdk::Progress r) override
    {
        add("progress " + s(p) + " " + s(r.info()));
        std::lock_guard<std::mutex> lock(mutex);
        progress.push_back(r.progress());
    }
    void onImage(hv::String p, hv::didod_sdk::Image) override { add("image " + s(p)); }
    void onPauseRequest(hv::String p) override { add("pause " + s(p)); }
    void onStopRequest(hv::String p) override { add("stop " + s(p)); }
    void onAbortRequest(hv::String p) override { add("abort " + s(p)); }
    void onEnd(hv::String p) override { add("end " + s(p)); }
    void onIdle() override { idles.fetch_add(1); }

    std::vector<std::string> get()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }
    size_t count(const std::string& line)
    {
        size_t n = 0;
        for (const auto& l : get()) n += l == line;
        return n;
    }

    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<double> progress;
    std::atomic<int> idles {0};

private:
    static std::string s(const hv::String& t) { return t.c_str(); }
    void add(std::string l)
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(std::move(l));
    }
};

// Waits (up to 5 s) until the condition holds.
template <class F>
bool eventually(F&& f)
{
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!f()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(100us);
    }
    return true;
}

} // namespace testsolvers
