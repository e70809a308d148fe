#pragma once
// The image-library calls whose behaviour differs between the library versions the program builds
// against (2.4 with colour management 2.1 here, 3 with 2.4 elsewhere). Nothing else depends on those
// differences:
// - processor handles point to a mutable processor in 2.4, to a const one in 3;
// - a configuration object made or reset with an empty name reads $OCIO in 2.4, and a failed reset
//   leaves its text on the object, not in the library's global error;
// - the shared image cache is a plain pointer in 2.4 and a shared handle in 3;
// - colour management 2.1 has no built-in "ocio://" configurations: naming one gives the image
//   library's own colour spaces ("linear", "default", "rgb", "RGB", "sRGB", "Rec709").
#include <memory>

#include <OpenImageIO/color.h>
#include <OpenImageIO/imagecache.h>

#include "hv_core/text/String.h"

namespace hv::didod_sdk::oiio {

using ColorProcessorHandle = OIIO::ColorProcessorHandle;

// True for a name of a built-in configuration ("ocio://", any case).
bool isBuiltinConfigName(const hv::String& name);

// True for the image library's own names of no particular colour space ("default", "rgb", "RGB"):
// aliases of "linear" among its built-in spaces, and what it finds in any text holding "rgb".
bool isGenericColorSpaceName(const hv::String& name);

// A configuration object for the name (see resetColorConfig); never null.
std::unique_ptr<OIIO::ColorConfig> newColorConfig(const hv::String& name);

// Makes the configuration use the named file, or, for an empty or built-in configuration name, the image
// library's own colour spaces whatever $OCIO holds. Answers the failure text, empty on success.
hv::String resetColorConfig(OIIO::ColorConfig& config, const hv::String& name);

// The image library's process-wide shared image cache, as a shared handle (the cache itself lives
// until the process ends).
std::shared_ptr<OIIO::ImageCache> sharedImageCache();

} // namespace hv::didod_sdk::oiio
