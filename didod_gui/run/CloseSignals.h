#pragma once
// The signals that end an application as its close box does: SIGINT, SIGTERM and SIGHUP. While a
// CloseSignals guard lives, the first of them asks the main loop to close; the ones after it are
// held, so that the edits not yet kept are written before the process goes.
#include "didod_gui/loop/Backend.h"
#include "hv_core/cli/Args.h"

namespace hv::didod_gui {

class Window;

class CloseSignals {
public:
    // Installs the handlers, keeping the dispositions they replace. earlier (may be null) answers
    // a close request made before the guard, such as a Ctrl-C caught during start-up. One guard at
    // a time.
    explicit CloseSignals(CloseQuery earlier = nullptr);
    // Puts the earlier dispositions back; signals held meanwhile are dropped.
    ~CloseSignals();
    CloseSignals(const CloseSignals&) = delete;
    CloseSignals& operator=(const CloseSignals&) = delete;

    // The first signal a guard caught, else 1 when the earlier query answers non-zero, else 0:
    // the loops' close query.
    static int requested();
    // The signals a guard caught, the first included.
    static int received();
};

// Runs the application on the back end chosen for it until its window closes, then writes its
// unsaved edits. The loop's result, or 1 when the edits could not be written.
int runUntilClosed(const hv::Args& args, Window& app, CloseQuery closeRequested);

} // namespace hv::didod_gui
