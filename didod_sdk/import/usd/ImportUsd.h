#pragma once
// The USD importer's entry: reads a USD file or package (or an Alembic file) into the scene
// and hands back its root transform; 0 on success, 1 on failure.
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/scene/SceneObserver.h"

namespace hv::didod_sdk {

int importUsd(const hv::String& path, Scene scene, Node& root, SceneProgress* progress, bool merge);

} // namespace hv::didod_sdk
