#include "didod_sdk/scene/DefinitionsScene.h"

#include <mutex>

namespace hv::didod_sdk {

namespace {
std::mutex g_definitionsMutex;
} // namespace

Scene cloneOfDefinitionsScene()
{
    std::lock_guard<std::mutex> lock(g_definitionsMutex);
    static Scene& definitions = *new Scene();
    if (definitions.defCount() == 0) {
        definitions.disableEvents();
        definitions.disableUndo();
        definitions.loadDefs(hv::String(""));
    }
    return definitions.clone();
}

} // namespace hv::didod_sdk
