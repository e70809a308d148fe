#pragma once
// The image library's output object as the picture writers report it.
#include <OpenImageIO/imageio.h>

#include "hv_core/text/String.h"

namespace hv::didod {

// The output's error text, cleared in the object; "<unspecified>" when it is empty and
// "OIIO returned a null pointer." without an object.
hv::String imageOutputErrorText(OIIO::ImageOutput* output);

} // namespace hv::didod
