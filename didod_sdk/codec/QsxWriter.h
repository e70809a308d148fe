#pragma once
// Writing and reading binary scenes (.qsx).
#include "hv_core/fs/File.h"

namespace hv::didod_sdk {
class SceneProgress;
namespace impl {
class Scene;
class Input;
class WrittenValues;

// The file is open for binary writing; it is closed. The values, when given, are written in place of
// their inputs' own. False when a write or the close failed; failure, when given, then receives the
// file's reason (empty when the system gave none).
bool writeQsxFile(const Scene* scene, hv::File& file, bool writeDefaults,
    const WrittenValues* values = nullptr, hv::String* failure = nullptr);
bool writeQsxInput(hv::File& file, const Input* input, bool force, unsigned depth = 0,
    const WrittenValues* values = nullptr);
// The file is open for binary reading just after the magic.
bool readQsxFile(Scene* scene, hv::File& file, SceneProgress* progress);

} // namespace impl
} // namespace hv::didod_sdk
