#pragma once
// The end of a frame's panel edits, which the window runs after its panels: the context's open
// field group (AppCtx::openFieldGroup) is closed in the first frame whose active item is another,
// its open press group (AppCtx::openPressGroup) in the first frame with the left button up, and
// every panel of the context ends its frame (a node list's rename whose field was not drawn ends).
namespace hv::didod_gui {

class AppCtx;

void endPanelFrame(AppCtx& ctx);

} // namespace hv::didod_gui
