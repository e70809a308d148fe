#include "didod_gui/run/CloseSignals.h"

#include <atomic>
#include <csignal>
#include <iterator>

#include "didod_gui/run/ChooseGuiBackend.h"
#include "didod_gui/window/UnsavedChanges.h"
#include "hv_core/base/Check.h"

namespace hv::didod_gui {

namespace {

// Signal dispositions belong to the process, so the guard's state does too.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
std::atomic<int> g_first {0};
std::atomic<int> g_count {0};
std::atomic<bool> g_guarded {false};
CloseQuery g_earlier = nullptr;
struct sigaction g_previous[std::size(kSignals)];

static_assert(std::atomic<int>::is_always_lock_free, "the handler touches only lock-free atomics");

void onCloseSignal(int signal)
{
    int none = 0;
    g_first.compare_exchange_strong(none, signal);
    g_count.fetch_add(1);
}

} // namespace

CloseSignals::CloseSignals(CloseQuery earlier)
{
    HV_CHECK(!g_guarded.exchange(true));
    g_first = 0;
    g_count = 0;
    g_earlier = earlier;
    struct sigaction action { };
    action.sa_handler = &onCloseSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int s : kSignals) sigaddset(&action.sa_mask, s);
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &g_previous[i]);
}

CloseSignals::~CloseSignals()
{
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
    g_earlier = nullptr;
    g_guarded = false;
}

int CloseSignals::requested()
{
    if (const int first = g_first.load()) return first;
    return g_earlier && g_earlier() ? 1 : 0;
}

int CloseSignals::received() { return g_count.load(); }

int runUntilClosed(const hv::Args& args, Window& app, CloseQuery closeRequested)
{
    const int result = chooseGuiBackend(args, app, closeRequested);
    return writeUnsavedChanges(app) == UnsavedChanges::Failed ? 1 : result;
}

} // namespace hv::didod_gui
