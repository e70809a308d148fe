#pragma once
// The image application: the frame and scene context of the node-editing application with a
// console, a node list, a node editor, a viewport and a histogram (the last two placeholders).
// The command line's "darkroom" mode constructs it and runs it in a main loop:
//     hv::didod_gui::dr::Vozidezu app(&args);
//     return hv::didod_gui::runUntilClosed(args, app, closeQuery);
#include "didod_gui/ws/PanelApp.h"
#include "hv_core/cli/Args.h"

namespace hv::didod_gui::dr {

class Vozidezu : public ws::FivePanelApp {
public:
    // Logs the start-up report and loads the preview scene (an empty scene when it cannot be
    // had: the reason is in the log).
    explicit Vozidezu(const hv::Args* args);

    hv::String title() override { return "Didod Vozidezu"; }
    hv::String prefsFileName() override { return "darkroom.ini"; }
};

} // namespace hv::didod_gui::dr
