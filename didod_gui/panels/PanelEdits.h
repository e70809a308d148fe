#pragma once
// The undo group of a left-button press in the panels, shared by every node editor and popup
// editor, and the end of a frame's panel edits, which the window runs after its panels: an open
// press group is closed in the first frame with the left button up, and a rename whose field
// was not drawn in the frame ends.
#include "didod_sdk/api/Handles.h"

namespace hv::didod_gui {

// Opens the group on the scene ("mouse pressed" at info level); nothing when one is open.
void openPressGroup(hv::didod_sdk::Scene scene);
// Closes an open group ("mouse released" at info level).
void closePressGroup();
bool pressGroupOpen();
// After the panels of a frame (Window::drawUi): closes an open press group when the left button
// is up and ends the node lists' renames whose fields were not drawn.
void endPanelFrame();

} // namespace hv::didod_gui
