#pragma once
// The inputs that decide where a scene's pictures and render images are written. The output paths
// (Scene::outputName, outputDir and outputPath, the render image beside the picture, the renderer's
// denoised picture) are made from these inputs alone, read by these names; what may not choose the
// place of the pictures (a model file's scene text) is kept from them through this list.
#include "didod_sdk/api/Handles.h"
#include "hv_core/text/StringVector.h"

namespace hv::didod_sdk {

namespace output_place {
// settings: the folder and the name of the render's pictures
inline constexpr char kDir[] = "outputDir";
inline constexpr char kName[] = "outputName";
// a render pass: the name of its picture, and an output path node naming the picture in full
inline constexpr char kPassName[] = "outputName";
inline constexpr char kPassOverride[] = "overridePath";
// a beauty pass: the name of its denoised picture, and an output path node naming it in full
inline constexpr char kDenoisedName[] = "denoisedOutputName";
inline constexpr char kDenoisedOverride[] = "denoisedOverridePath";
} // namespace output_place

// The kinds of node that have inputs above.
hv::StringVector outputPlaceKinds();
// Those of the inputs above that the node has.
InputVector outputPlaceInputs(const Node& node);

// Sets each output-place input of the nodes that is set (connected, or holding a value other than
// its default) back to its default, and names them "kind.input", each once, in their order.
hv::StringVector clearOutputPlaces(const NodeVector& nodes);

} // namespace hv::didod_sdk
