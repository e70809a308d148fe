// The import dispatch: USD and Alembic files go to the USD importer, every other kind to the
// model importer.
#include "didod_sdk/files/SceneFileIO.h"
#include "didod_sdk/import/model/ImporterAssimp.h"
#include "didod_sdk/import/usd/ImportUsd.h"
#include "didod_sdk/scene/Scene.h"

namespace hv::didod_sdk {

int importFile(const hv::String& path, Scene scene, Node& out, SceneProgress* progress, bool merge)
{
    if (impl::isUsdFile(path)) return importUsd(path, scene, out, progress, merge);
    ImporterAssimp importer(path, scene, out, progress, merge);
    return importer.import();
}

} // namespace hv::didod_sdk
