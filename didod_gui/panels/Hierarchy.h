#pragma once
// The hierarchy panel: the node list's filter field and the Back and Next buttons of the
// selection history above an empty list frame that fills the rest of the panel.
#include "didod_gui/app/AppCtx.h"
#include "didod_gui/window/Panel.h"
#include "hv_core/text/String.h"

namespace hv::didod_gui {

class Hierarchy : public Panel {
public:
    Hierarchy(hv::String name, hv::String title, AppCtx* ctx);

    // Window padding (4 s, 4 s).
    int pushStyle() override;
    void drawContents() override;

    char filter[1024] = {};
    SelectionList matchedEntries;
};

} // namespace hv::didod_gui
