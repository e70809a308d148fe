#pragma once
// Reading scene text (.qsa) into a scene.
#include "hv_core/fs/File.h"
#include "hv_core/text/String.h"

namespace hv::didod_sdk {
class SceneProgress;
namespace impl {
class Scene;

bool parseQsaText(Scene* scene, const hv::String& text);
// block: the bytes the reader takes from the file at a time (0: its own size).
bool readQsaFile(Scene* scene, const hv::File& file, SceneProgress* progress, uint64_t block = 0);

} // namespace impl
} // namespace hv::didod_sdk
