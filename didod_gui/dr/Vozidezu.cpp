#include "didod_gui/dr/Vozidezu.h"

namespace hv::didod_gui::dr {

Vozidezu::Vozidezu(const hv::Args* args) : FivePanelApp(args, true)
{
    logStartupReport();
    ws::loadPreviewScene(ctx);
}

} // namespace hv::didod_gui::dr
