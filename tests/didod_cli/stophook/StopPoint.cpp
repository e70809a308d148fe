#include "tests/didod_cli/stophook/StopPoint.h"

#include <time.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <vector>

#include "didod/core/control/SolverFactory.h"
#include "didod/core/observer/DidodObserver.h"
#include "didod/core/solvers/legacy/Tiki.h"
#include "didod/core/solvers/ziziro/ZiziroCpuDummy.h"
#include "hv_core/os/StopRequest.h"

namespace didod_cli_test {

namespace {

using hv::didod::SolverOld;
using hv::didod::ziziro::cpu::Phase;
using hv::didod::ziziro::cpu::Solver;
using hv::didod::ziziro::cpu::Thread;

StopPoint g_point;
void (*g_send)() = nullptr;
std::atomic<bool> g_sent {false};
std::atomic<uint32_t> g_claims {0};
hv::didod::LegacySolverFactory g_legacy = nullptr;
hv::didod::ZiziroSolverFactory g_ziziro = nullptr;

// Waits, a millisecond at a time, until done() holds; gives up after the milliseconds given (two
// minutes). True when done() held.
template <class Done>
bool holdUntil(Done done, int mostMs = 120000)
{
    for (int waited = 0; waited < mostMs; ++waited) {
        if (done()) return true;
        timespec pause {0, 1'000'000};
        ::nanosleep(&pause, nullptr);
    }
    return done();
}

bool timeLimitPassed(SolverOld& owner) { return owner.renderTimer.seconds() >= owner.settings.renderSeconds; }

// The sender once; a late point first waits for the time limit to pass (the owner's thread alone
// changes the render timer, and not while the point holds it).
void sendOnce(SolverOld& owner)
{
    if (g_point.late) holdUntil([&] { return owner.renderTimer.seconds() >= owner.settings.renderSeconds; });
    if (!g_sent.exchange(true) && g_send) g_send();
}

// The claim hook: the claim-th claim of the cycle sends the stop; from then on every render thread
// that claims waits until the stop has reached its solver, so that no sample starts after the point.
void claimHook(Solver& s, Thread&)
{
    SolverOld& owner = *s.adapter;
    if (g_sent.load()) {
        holdUntil([&] { return bool(owner.stopRequested) || bool(owner.abortRequested); });
        return;
    }
    if (owner.passName().buf() != g_point.pass) return;
    uint32_t const cycle
        = s.phaseTracker.phase == Phase::NAVIGATION ? 0 : s.phaseTracker.productionIterations + 1;
    if (cycle != g_point.cycle || g_claims.fetch_add(1) + 1 != g_point.claim) return;
    if (g_point.event == StopPoint::Event::Hold) {
        holdUntil([&] { return timeLimitPassed(owner); });
        if (!holdUntil([&] { return bool(owner.stopRequested); }, 30000))
            std::fprintf(stderr, "stop hook: the cycle ran on past the time limit\n");
        return;
    }
    sendOnce(owner);
    holdUntil([&] { return bool(owner.stopRequested) || bool(owner.abortRequested); });
}

// The sample hook: the point's sample of the start (over every render thread) sends the stop, and
// the thread holds until the stop has reached its solver, so that the iteration ends there.
void sampleHook(hv::didod::Tiki& solver, hv::didod::TikiThread&)
{
    if (g_sent.load() || solver.passName().buf() != g_point.pass
        || g_claims.fetch_add(1) + 1 != g_point.claim)
        return;
    sendOnce(solver);
    holdUntil([&] { return bool(solver.stopRequested) || bool(solver.abortRequested); });
}

// Start and end of the pass, as its observer hears them.
class PassWatch final : public hv::didod::DidodObserver {
public:
    explicit PassWatch(SolverOld* solver) : m_solver(solver) { }
    void onStart(hv::String pass) override
    {
        if (g_point.event != StopPoint::Event::Start || pass.buf() != g_point.pass) return;
        sendOnce(*m_solver);
        holdUntil([&] { return bool(m_solver->stopRequested); });
    }
    void onEnd(hv::String pass) override
    {
        if (g_point.event != StopPoint::Event::End || pass.buf() != g_point.pass) return;
        sendOnce(*m_solver);
        holdUntil([] { return hv::os::stopSignal() != 0; });
    }
    void onProgress(hv::String pass, hv::didod_sdk::Progress) override
    {
        if (g_point.event != StopPoint::Event::Progress || g_sent.load() || pass.buf() != g_point.pass
            || !m_solver->renderTimer.running())
            return;
        sendOnce(*m_solver);
        holdUntil([&] { return bool(m_solver->stopRequested); });
    }

private:
    SolverOld* m_solver;
};

// The watches made, freed by removeStopPoint (the solvers they watch have gone by then); the list
// itself is never freed, so that no watch goes before the program's solvers at its end.
std::mutex g_watchesMutex;
std::vector<PassWatch*>* g_watches = new std::vector<PassWatch*>;

SolverOld* watched(SolverOld* solver)
{
    if (!solver) return solver;
    auto* watch = new PassWatch(solver);
    {
        std::lock_guard<std::mutex> lock(g_watchesMutex);
        g_watches->push_back(watch);
    }
    solver->subscribe(watch);
    return solver;
}

SolverOld* legacyWithStop(const hv::didod_sdk::Node& pass)
{
    SolverOld* made = g_legacy(pass);
    if (made && made->isTiki() && g_point.event == StopPoint::Event::Sample)
        static_cast<hv::didod::Tiki*>(made)->sampleHook = sampleHook;
    return watched(made);
}

SolverOld* ziziroWithStop(
    bool interactive, const hv::didod_sdk::Node& settings, const hv::didod_sdk::Node& pass)
{
    SolverOld* made = g_ziziro(interactive, settings, pass);
    if (made && (g_point.event == StopPoint::Event::Claim || g_point.event == StopPoint::Event::Hold))
        static_cast<hv::didod::ziziro::cpu::ZiziroCpuDummy*>(made)->solver->claimHook = claimHook;
    return watched(made);
}

} // namespace

bool parseStopPoint(const std::string& text, StopPoint& point)
{
    std::istringstream in(text);
    std::string event;
    in >> event >> point.pass;
    if (event == "claim" || event == "hold") {
        point.event = event == "claim" ? StopPoint::Event::Claim : StopPoint::Event::Hold;
        in >> point.cycle >> point.claim;
    } else if (event == "sample") {
        point.event = StopPoint::Event::Sample;
        in >> point.claim;
    } else if (event == "start") {
        point.event = StopPoint::Event::Start;
    } else if (event == "end") {
        point.event = StopPoint::Event::End;
    } else if (event == "progress") {
        point.event = StopPoint::Event::Progress;
    } else {
        return false;
    }
    if (in.fail() || point.pass.empty()) return false;
    std::string late;
    in >> late;
    point.late = late == "late";
    return late.empty() || point.late;
}

void installStopPoint(const StopPoint& point, void (*send)())
{
    g_point = point;
    g_send = send;
    g_sent = false;
    g_claims = 0;
    // Each install wraps the factories of before it once: a second install only changes the point.
    if (!g_legacy) g_legacy = hv::didod::setLegacySolverFactory(legacyWithStop);
    if (!g_ziziro) g_ziziro = hv::didod::setZiziroSolverFactory(ziziroWithStop);
}

void removeStopPoint()
{
    if (g_legacy) hv::didod::setLegacySolverFactory(g_legacy);
    if (g_ziziro) hv::didod::setZiziroSolverFactory(g_ziziro);
    g_legacy = nullptr;
    g_ziziro = nullptr;
    g_send = nullptr;
    std::lock_guard<std::mutex> lock(g_watchesMutex);
    for (PassWatch* watch : *g_watches) delete watch;
    g_watches->clear();
}

bool stopPointReached() { return g_sent.load(); }

} // namespace didod_cli_test
