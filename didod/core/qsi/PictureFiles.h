#pragma once
// Picture files of a finished render: the format follows the path's extension, each format takes
// its own bit depths, the picture is stamped with the software, file name and time, converted into
// the resolved colour space and written through the image library. The file is written under a
// temporary name beside the target and moved over it once complete, so a failed write leaves the
// previous picture. A relative path (a bare file name included) is taken from the current
// directory. Failures log one error line and answer false; forced depths are warnings.
#include <cstdint>

#include "didod/core/base/Types.h"
#include "didod/core/base/Vector.h"
#include "hv_core/text/String.h"

namespace hv::didod_sdk {
class Node;
}

namespace hv::didod {

class QsiOld;
namespace qsi {
class Qsi;
}

// The engine's render image. colorSpace is read ("auto" or empty: from the file name, else "sRGB"
// for PNG, JPG, BMP and TGA and "linear" otherwise) and overwritten with the resolved name. A null
// picture is the render image's own. A beauty pass with an alpha accumulator writes colour times
// alpha; its pictures carry an alpha channel of the coverage at every depth with alpha mode
// "embedded" and none otherwise; other passes' 8-bit pictures are RGBA with alpha 255. A picture
// of a beauty pass names the camera's tone mapper in "didod:toneMapping" and "ImageDescription",
// with the values' encoding (in a DPX file a short line, its field being 31 characters).
bool writeOutputImage(qsi::Qsi& qsi, didod_sdk::Node const& pass, hv::String path, uint64_t bitDepth,
    hv::String& colorSpace, Vector2d<float3, true> const* picture = nullptr);

// The legacy render image: the same, its coverage from its alpha sums (a beauty pass whose alpha is
// "embedded"; every pixel covered without them); its default colour space is "sRGB" up to 16
// bits and, above, as for writeOutputImage; an EXR file is linear at every depth. A null picture is the legacy image's colour picture.
bool writeOutputImageOld(QsiOld& qsi, didod_sdk::Node const& pass, hv::String path, uint64_t bitDepth,
    hv::String& colorSpace, Vector2d<float3, true> const* picture = nullptr);

// Whether the writers write pictures of the kind of that extension, with its dot (".exr", any
// case), and the list of the kinds ("the kinds written are .png, ... and .hdr").
bool isWrittenPictureKind(hv::String const& ext);
hv::String writtenPictureKindsText();

// The picture's path with the suffix after its name, before its extension.
hv::String picturePathWithSuffix(const hv::String& picture, const hv::String& suffix);
// The suffix of the unprocessed picture the legacy solver writes beside a post-processed one.
inline constexpr char kUnprocessedSuffix[] = "_nopost";

// The lock file beside a render image that a render holds while it writes the render image.
inline hv::String renderImageLockPath(const hv::String& renderImage) { return renderImage + ".lock"; }

// The denoised companion of a pass's picture: the pass's denoisedOverridePath, else its
// denoisedOutputName in the picture's folder, else "<picture>_denoised" beside the picture.
hv::String denoisedPicturePath(const hv::didod_sdk::Node& pass, const hv::String& picture);

// Whether a render of the beauty pass saves pictures (its own, the denoised and unprocessed ones,
// those of the extra passes rendered with it): false when its "saveImage" is negative (never); a
// null pass or one without the input saves them.
bool passSavesPictures(const hv::didod_sdk::Node& beautyPass);

} // namespace hv::didod
