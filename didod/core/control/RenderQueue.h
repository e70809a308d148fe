#pragma once
// Runs the solvers of one render one after another on a worker thread of its own, passes a
// pending stop or abort on to the solver running at that moment, and publishes its state. A stop
// or an abort ends the run: no later solver starts (after a stop, a warning names their passes).
// Stopping joins the worker from a joiner thread, so a stop blocks only a caller that waits.
//
// Between its checks of the running solver the worker waits on a condition variable that
// every request and every end of the solver signal (the solver's end listener), so a request
// reaches the solver and an end reaches Idle at once; the pause backs off from 10 us to 50 ms
// only as a safety net. A caller that waits for Idle sleeps until the worker signals it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "didod_sdk/color/ColorConfig.h"

namespace hv::didod {

class Scene;
class SolverOld;

enum class RenderQueueState : uint8_t {
    Running = 0,  // the worker runs the list and no request has been passed on
    Stopping = 1, // a stop has been passed on to a solver of this run
    Aborting = 2, // an abort has been passed on to a solver of this run
    Idle = 3,     // no run, or the run has finished
};

class RenderQueue {
public:
    // The shortest and longest pause between two checks of the running solver.
    static constexpr int64_t kFirstPollNs = 10'000;
    static constexpr int64_t kLongestPollNs = 50'000'000;

    RenderQueue() = default;
    RenderQueue(const RenderQueue&) = delete;
    RenderQueue& operator=(const RenderQueue&) = delete;
    // Asks the run to stop (no abort) and joins the joiner, then the worker.
    ~RenderQueue();

    // Runs first (when not null; put in front unless it is in the list already), then the
    // list, after the previous run has finished. True when the run was started (it may have
    // ended already); false with nothing to run or when the worker cannot be made.
    bool start(SolverOld* first, const std::vector<SolverOld*>& solvers, Scene* scene, uint64_t sceneHash);
    // Asks the run to stop, or to abort; with wait, returns once the queue is Idle.
    void stop(bool wait, bool abort);

    RenderQueueState state() const { return m_state.load(); }
    bool isRunning() const { return state() == RenderQueueState::Running; }
    bool isStopping() const { return state() == RenderQueueState::Stopping; }
    bool isAborting() const { return state() == RenderQueueState::Aborting; }
    bool isIdle() const { return state() == RenderQueueState::Idle; }
    bool hasFailed() const { return m_failed.load(); }
    // Records a render refused before it reached the queue: nothing rendered, and failed when it
    // ran out of memory or threads (a refused input is not the render's failure).
    void refuse(bool failed)
    {
        m_rendered.store(false);
        m_failed.store(failed);
    }
    // True when a solver of the run ended with samples to save (SolverOld::rendered).
    bool hasRendered() const { return m_rendered.load(); }

private:
    void runSolverList(std::vector<SolverOld*> list);
    void setState(RenderQueueState s);
    // Wakes the worker's pause between two checks.
    void wakeWorker();
    // Blocks until the state is Idle.
    void waitForIdle();

    Scene* m_scene = nullptr;
    // The run's hold on the scene's colour configuration, given back at the run's end.
    hv::didod_sdk::ColorConfigHold m_colourHold;
    uint64_t m_sceneHash = 0;
    std::atomic<RenderQueueState> m_state {RenderQueueState::Idle};
    std::atomic<bool> m_stopRequested {false};
    std::atomic<bool> m_abortRequested {false};
    std::atomic<bool> m_failed {false};
    std::atomic<bool> m_rendered {false};
    std::mutex m_mutex; // serialises start, stop and destruction (the two thread objects)
    std::thread m_worker;
    std::thread m_joiner;

    // The worker's pause and the Idle signal.
    std::mutex m_signalMutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    uint64_t m_wakeCount = 0; // guarded by m_signalMutex
};

} // namespace hv::didod
