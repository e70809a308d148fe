#pragma once
// Refreshing the colour-space choices of a scene's node definitions from the colour
// configuration its settings name.
#include "didod_sdk/interfaces/AttrDecls.h"
#include "hv_core/text/String.h"

namespace hv::didod_sdk::impl {

class Scene;

// The provider function that lists the colour spaces of a definition's "colorSpace" input:
// "settings_", "fileTexture_" or "renderPass_colorSpace_enumValues" by the definition's kind
// (bases count), else "ocioDisplay_colorSpace_enumValues".
hv::String colorSpaceProviderName(interfaces::INode* definition);

// Loads the configuration that the scene's settings name and gives every "colorSpace" input of
// the scene's definitions the names its provider lists; answers the configuration's message.
// The configuration is loaded and the providers called under one process-wide mutex; the
// items are replaced after it is released.
hv::String refreshColorSpaces(const Scene& scene);

} // namespace hv::didod_sdk::impl
