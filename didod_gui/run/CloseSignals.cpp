#include "didod_gui/run/CloseSignals.h"

#include <atomic>
#include <csignal>
#include <iterator>

#include "didod_gui/run/ChooseGuiBackend.h"
#include "didod_gui/window/UnsavedChanges.h"
#include "hv_core/base/Check.h"

namespace hv::didod_gui {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Signal dispositions belong to the process, so the guard's state does too.
struct GuardState {
    std::atomic<int> first {0};
    std::atomic<int> count {0};
    std::atomic<bool> guarded {false};
    CloseQuery earlier = nullptr;
    struct sigaction previous[std::size(kSignals)] = {};
};
GuardState g_signals;

static_assert(std::atomic<int>::is_always_lock_free, "the handler touches only lock-free atomics");

void onCloseSignal(int signal)
{
    int none = 0;
    g_signals.first.compare_exchange_strong(none, signal);
    g_signals.count.fetch_add(1);
}

} // namespace

CloseSignals::CloseSignals(CloseQuery earlier)
{
    HV_CHECK(!g_signals.guarded.exchange(true));
    g_signals.first = 0;
    g_signals.count = 0;
    g_signals.earlier = earlier;
    struct sigaction action { };
    action.sa_handler = &onCloseSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int s : kSignals) sigaddset(&action.sa_mask, s);
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &g_signals.previous[i]);
}

CloseSignals::~CloseSignals()
{
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &g_signals.previous[i], nullptr);
    g_signals.earlier = nullptr;
    g_signals.guarded = false;
}

int CloseSignals::requested()
{
    if (const int first = g_signals.first.load()) return first;
    return g_signals.earlier && g_signals.earlier() ? 1 : 0;
}

int CloseSignals::received() { return g_signals.count.load(); }

int runUntilClosed(const hv::Args& args, Window& app, CloseQuery closeRequested)
{
    const int result = chooseGuiBackend(args, app, closeRequested);
    return writeUnsavedChanges(app) == UnsavedChanges::Failed ? 1 : result;
}

} // namespace hv::didod_gui
