#include "didod/core/control/RenderQueue.h"

#include <algorithm>
#include <chrono>

#include "didod/core/pool/ThreadStart.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/solvers/SolverOld.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/StopRequest.h"

namespace hv::didod {

RenderQueue::~RenderQueue()
{
    m_stopRequested.store(true);
    wakeWorker();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_joiner.joinable()) m_joiner.join();
    if (m_worker.joinable()) m_worker.join();
}

void RenderQueue::setState(RenderQueueState s)
{
    {
        std::lock_guard<std::mutex> lock(m_signalMutex);
        m_state.store(s);
    }
    if (s == RenderQueueState::Idle) m_idle.notify_all();
}

void RenderQueue::wakeWorker()
{
    {
        std::lock_guard<std::mutex> lock(m_signalMutex);
        ++m_wakeCount;
    }
    m_wake.notify_all();
}

void RenderQueue::waitForIdle()
{
    std::unique_lock<std::mutex> lock(m_signalMutex);
    m_idle.wait(lock, [this] { return m_state.load() == RenderQueueState::Idle; });
}

namespace {

// Logs why the worker of a render could not be started (memory: the exception being handled ran
// memory or the system's threads out), without an exception of its own.
void logWorkerRefused(bool memory) noexcept
{
    char why[512];
    exceptionText(std::current_exception(), why, sizeof why);
    try {
        if (memory)
            logError("%s", controlThreadRefused().c_str());
        else
            logError("The render queue cannot start: %s", why);
        return;
    } catch (...) { }
    logExceptionText(why);
}

} // namespace

bool RenderQueue::start(
    SolverOld* first, const std::vector<SolverOld*>& solvers, Scene* scene, uint64_t sceneHash)
{
    // The run holds the render's colour configuration to its end; taken before an earlier run of
    // the scene gives its hold back, so that no other render's configuration comes in between.
    hv::didod_sdk::ColorConfigHold hold;
    hv::String refusal;
    if (scene && !hold.take(scene->colourConfig, refusal)) {
        logError("%s", refusal.c_str());
        return false;
    }
    // A worker still running passes an abort on to its solver and starts no further one.
    m_abortRequested.store(true);
    wakeWorker();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_joiner.joinable()) m_joiner.join();
    if (m_worker.joinable()) m_worker.join();

    m_scene = scene;
    m_colourHold = std::move(hold);
    m_sceneHash = sceneHash;
    m_stopRequested.store(false);
    m_abortRequested.store(false);
    m_failed.store(false);
    m_rendered.store(false);
    setState(RenderQueueState::Idle);

    std::vector<SolverOld*> list(solvers);
    if (!first && list.empty()) {
        m_colourHold.release();
        return false;
    }
    if (first && std::find(list.begin(), list.end(), first) == list.end()) list.insert(list.begin(), first);

    setState(RenderQueueState::Running);
    try {
        // What escapes the run (memory run out) fails it and leaves the queue Idle: a caller waiting
        // for the render's end is never left waiting.
        m_worker = std::thread([this, list = std::move(list)]() mutable {
            char why[512];
            if (runCatching([&] { runSolverList(std::move(list)); }, why, sizeof why)) return;
            logExceptionText(why);
            m_failed.store(true);
            m_colourHold.release();
            setState(RenderQueueState::Idle);
        });
    } catch (...) {
        // The system refused the thread, or its record found no memory: the queue is Idle again at
        // once (nothing waits for a worker that never ran), and a refusal for memory fails the render.
        const bool memory = hv::os::isOutOfMemory(std::current_exception());
        if (memory) m_failed.store(true);
        m_colourHold.release();
        setState(RenderQueueState::Idle);
        logWorkerRefused(memory);
        return false;
    }
    // The run has started: a run that already ended (a solver failing at once, a tiny render on a
    // loaded machine) is still a start, and its failure is reported by hasFailed.
    return true;
}

void RenderQueue::stop(bool wait, bool abort)
{
    if (abort) m_abortRequested.store(true);
    m_stopRequested.store(true);
    wakeWorker();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_joiner.joinable()) m_joiner.join();
        if (m_worker.joinable()) {
            // No joiner to be had: the next start, stop or the destructor joins the worker.
            tryStartThread(m_joiner, [this] {
                if (m_worker.joinable()) m_worker.join();
            });
        }
    }
    if (wait) waitForIdle();
}

namespace {

// The line that names the passes a stop left out: "Pass not rendered, as the render was stopped:
// 'second'." or "Passes not rendered, ...: 'second', 'third'.".
void logPassesNotRendered(const std::vector<SolverOld*>& left)
{
    if (left.empty()) return;
    hv::String names;
    for (const SolverOld* solver : left)
        names = names + (names.isEmpty() ? "'" : ", '") + solver->passName() + "'";
    logWarning("%s not rendered, as the render was stopped: %s.", left.size() == 1 ? "Pass" : "Passes",
        names.c_str());
}

// Starts the solver. One whose start throws (memory or a thread run out) has failed: its reason goes
// to the observers (to the log when even that cannot be had) and it is finished, so that nothing
// waits for its end. False then.
bool startSolver(SolverOld* solver, Scene* scene, uint64_t sceneHash) noexcept
{
    char why[512];
    if (runCatching([&] { solver->start(scene, sceneHash); }, why, sizeof why)) return true;
    solver->reportFailure(why);
    solver->notifyFailed();
    return false;
}

} // namespace

void RenderQueue::runSolverList(std::vector<SolverOld*> list)
{
    setState(RenderQueueState::Running);
    // The passes a stop reached before their first sample: they saved nothing.
    std::vector<SolverOld*> unrendered;
    for (size_t next = 0; next < list.size(); ++next) {
        SolverOld* solver = list[next];
        // A failure ends the run, and so does an abort: an aborted render renders nothing more. A stop
        // ends the render too: the solver it reached saves what it has and no later pass starts. A
        // stop signal the program has taken counts before the stop reaches the queue.
        if (m_failed.load() || m_abortRequested.load() || state() == RenderQueueState::Aborting) break;
        if (next > 0 && (m_stopRequested.load() || hv::os::stopSignal() != 0)) {
            unrendered.insert(unrendered.end(), list.begin() + long(next), list.end());
            break;
        }
        // Every end of the solver (also interactive and failed ones) wakes the worker.
        solver->setEndListener([this] { wakeWorker(); });
        if (!startSolver(solver, m_scene, m_sceneHash)) {
            solver->setEndListener(nullptr);
            m_failed.store(true);
            break;
        }
        int64_t pauseNs = kFirstPollNs;
        for (;;) {
            // The wake count is read before `finished`: an end after the test is never missed.
            uint64_t seen;
            {
                std::lock_guard<std::mutex> lock(m_signalMutex);
                seen = m_wakeCount;
            }
            // Acquire: what the solver wrote before its end (`failed` among it) is seen after.
            if (solver->finished.acquire()) break;
            const RenderQueueState s = state();
            if (m_abortRequested.load() && s != RenderQueueState::Aborting) {
                setState(RenderQueueState::Aborting);
                solver->abortRequest();
            } else if (m_stopRequested.load() && s == RenderQueueState::Running) {
                setState(RenderQueueState::Stopping);
                solver->stopRequest();
            }
            std::unique_lock<std::mutex> lock(m_signalMutex);
            if (m_wake.wait_for(lock, std::chrono::nanoseconds(pauseNs), [&] { return m_wakeCount != seen; }))
                pauseNs = kFirstPollNs;
            else
                pauseNs = std::min(pauseNs * 2, kLongestPollNs);
        }
        solver->setEndListener(nullptr);
        if (solver->failed) m_failed.store(true);
        if (solver->rendered) m_rendered.store(true);
        if (!solver->rendered && !solver->failed && solver->stopRequested && !solver->abortRequested)
            unrendered.push_back(solver);
    }
    // One pass alone says it rendered nothing through the render's own end.
    if (list.size() > 1) logPassesNotRendered(unrendered);
    m_colourHold.release();
    setState(RenderQueueState::Idle);
}

} // namespace hv::didod
