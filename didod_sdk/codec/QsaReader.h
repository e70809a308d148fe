#pragma once
// Reading scene text (.qsa) into a scene.
#include "hv_core/fs/File.h"
#include "hv_core/text/String.h"

namespace hv::didod_sdk {
class SceneProgress;
namespace impl {
class Scene;

bool parseQsaText(Scene* scene, const hv::String& text);
bool readQsaFile(Scene* scene, const hv::File& file, SceneProgress* progress);

} // namespace impl
} // namespace hv::didod_sdk
