// The scene's read, write, import and input-path calls, handle and implementation: the scene
// file layer carries them out.
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/files/SceneFileIO.h"
#include "didod_sdk/scene/Scene.h"

namespace hv::didod_sdk {

// The scene handle's file calls: the scene file layer answers the node that the read or import gives.
Node Scene::read(hv::String path, bool fragment, SceneProgress* progress)
{
    return m_impl ? files::readScene(*this, path, fragment, progress) : Node();
}
Node Scene::import(hv::String path, SceneProgress* progress, bool uniqueNames)
{
    return m_impl ? files::importScene(*this, path, progress, uniqueNames) : Node();
}
bool Scene::writeCopy(hv::String path, SceneProgress* progress)
{
    return m_impl && files::writeScene(*this, path, progress, true);
}

} // namespace hv::didod_sdk

namespace hv::didod_sdk::impl {

// Reading, writing and import by file kind live in the scene file layer.
bool Scene::read(hv::String path, bool merge, SceneProgress* progress)
{
    return !files::readScene(hv::didod_sdk::Scene(this), path, merge, progress).isNullHandle();
}

bool Scene::import(hv::String path, SceneProgress* progress, bool flag)
{
    return !files::importScene(hv::didod_sdk::Scene(this), path, progress, flag).isNullHandle();
}

bool Scene::write(hv::String path, SceneProgress* progress)
{
    return files::writeScene(hv::didod_sdk::Scene(this), path, progress, false);
}

bool Scene::resolveInputPaths(bool update)
{
    return files::resolveInputPaths(hv::didod_sdk::Scene(this), update);
}

} // namespace hv::didod_sdk::impl
