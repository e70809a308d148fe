// The USD import entry and driver: the path checks, the stage layer's diagnostics, the package
// step, the stage, the first pass and the pre texts, the root transform with the stage's axis
// and units, the prototypes and the prim tree, the placement in the world with the defaults
// and the post texts, and the asset-path step.
#include "didod_sdk/api/FilesRead.h"
#include "didod_sdk/import/ImportShared.h"
#include "didod_sdk/import/usd/ImportUsd.h"
#include "didod_sdk/import/usd/ImporterUsd.h"
#include "didod_sdk/graph/Transform.h"
#include "didod_sdk/usd/DiagnosticsDelegate.h"
#include "didod_sdk/util/XformParts.h"
#include "didod_sdk/usdstage/Stop.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/StopRequest.h"
#include "hv_core/sys/Time.h"

#include <cmath>
#include <limits>

namespace hv::didod_sdk {

namespace {

// The delegate registered with the stage layer's diagnostic manager while it lives.
class DelegateRegistration {
public:
    explicit DelegateRegistration(DiagnosticsDelegate& d) : m_delegate(d)
    {
        hvusd::TfDiagnosticMgr::GetInstance().AddDelegate(&m_delegate);
    }
    ~DelegateRegistration() { hvusd::TfDiagnosticMgr::GetInstance().RemoveDelegate(&m_delegate); }
    DelegateRegistration(const DelegateRegistration&) = delete;
    DelegateRegistration& operator=(const DelegateRegistration&) = delete;

private:
    DiagnosticsDelegate& m_delegate;
};

// The stage and its transform cache for the walk: on leaving, the stage is unloaded and the
// cache deleted.
struct UsdStageScope {
    hvusd::UsdStageRefPtr stage;
    std::unique_ptr<hvusd::UsdGeomXformCache> xformCache;
    UsdStageScope(hvusd::UsdStageRefPtr s, hvusd::UsdGeomXformCache* cache)
        : stage(std::move(s)), xformCache(cache)
    { }
    ~UsdStageScope()
    {
        if (stage) stage->Unload(hvusd::SdfPath::AbsoluteRootPath());
    }
    UsdStageScope(const UsdStageScope&) = delete;
    UsdStageScope& operator=(const UsdStageScope&) = delete;
};

hv::math::Mat4d rootTransform(bool yUp, double m)
{
    hv::math::Mat4d r = impl::identityMat4();
    if (yUp) {
        const double c = std::cos(90.0 * 3.14159265358979323846 / 180.0);
        r = hv::math::Mat4d {{1, 0, 0, 0, 0, c, 1, 0, 0, -1, c, 0, 0, 0, 0, 1}};
    }
    const hv::math::Mat4d s {{m, 0, 0, 0, 0, m, 0, 0, 0, 0, m, 0, 0, 0, 0, 1}};
    return impl::multiply(s, r);
}

} // namespace

int importUsd(const hv::String& path, Scene scene, Node& root, SceneProgress* progress, bool merge)
{
    ImporterUsd importer(path, scene, root, progress, merge);
    return importer.import();
}

void ImporterUsd::placeInWorld()
{
    Node world = targetScene.world(true);
    rootNode->parentTo(world);
    const hv::math::Mat4d w = world["steps"][0ul]["xform"].asMat4(false, nullptr);
    Input rootXform = (*rootNode)["steps"][0ul]["xform"];
    rootXform = impl::multiply(rootXform.asMat4(false, nullptr), invertMatrix(w));
}

bool ImporterUsd::openStage(DiagnosticsDelegate& delegate, hv::String& stagePath)
{
    if (inputPath.isEmpty()) {
        hv::logError("USD: %s", "Path is empty.");
        return false;
    }
    if (!inputFile.isFile()) {
        hv::logError("USD: Path does not exist: %s", inputFile.normalized().buf());
        return false;
    }
    stagePath = inputFile.canonical();
    if (inputFile.hasExt("usdz") && !extractPackage(stagePath)) return false;

    reportProgress("USD: open model", 0.0);
    // The layers' readers and the composition look at the program's stop as they go.
    hvusd::SetStopQuery(&hv::os::stopAsked);
    stage = hvusd::UsdStage::Open(
        std::string(stagePath.buf()), hvusd::UsdStage::LoadAll, std::string(packageLayerFolder.buf()));
    if (importStopped(stagePath)) return false;
    if (!stage) {
        hv::logError("USD: %s", hv::String::format("Failed to create stage for %s.", stagePath.buf()).buf());
        logDiagnostics(delegate);
        return false;
    }
    if (!stage->GetPseudoRoot().IsValid()) {
        hv::logError("USD: %s",
            hv::String::format("Stage opened but no pseudoroot found for %s.", stagePath.buf()).buf());
        logDiagnostics(delegate);
        return false;
    }
    logDiagnostics(delegate);
    for (const auto& layer : stage->GetUsedLayers())
        if (layer) hv::didod_sdk::noteFileOpened(hv::String(layer->GetIdentifier().c_str()));
    return true;
}

void ImporterUsd::readStage(const std::vector<hvusd::UsdPrim>& prototypes, const hvusd::UsdPrim& pseudoRoot)
{
    xformCache = new hvusd::UsdGeomXformCache();
    {
        UsdStageScope scope(stage, xformCache);
        reportProgress("USD: flatten model", 0.0);
        // A stop before or after the flattening reads no prim (the scope deletes the cache).
        const auto stopped = [this] {
            if (!hv::os::stopAsked()) return false;
            xformCache = nullptr;
            return true;
        };
        if (stopped()) return;
        stage->Flatten(true);
        if (stopped()) return;

        timeCode = hvusd::UsdTimeCode::EarliestTime();
        metersPerUnit = 1.0;
        upAxis = "Z";
        blenderGenerated = false;
        defaultPrim = hvusd::UsdPrim();

        const hv::String fileName = inputFile.file(true);
        *rootNode = targetScene.createNode("xform", fileName.toSimpleCID("unnamed"), fileName);
        namePrefix = rootNode->id();
        // Read once the prefix is known: the render camera's names are matched with the
        // prefixed names of the camera prims.
        readRenderSettings();

        upAxis = hv::String(hvusd::UsdGeomGetStageUpAxis(stage).GetText()).trim();
        metersPerUnit = hvusd::UsdGeomGetStageMetersPerUnit(stage);
        defaultPrim = stage->GetDefaultPrim();
        if (defaultPrim.IsValid()) {
            const hvusd::VtValue v = defaultPrim.GetCustomDataByKey(hvusd::TfToken("Blender:generated"));
            const hvusd::VtValue flag = hvusd::VtValue::Cast<int>(v);
            if (flag.IsHolding<int>()) blenderGenerated = flag.UncheckedGet<int>() == 1;
        }
        (*rootNode)["steps"][0ul]["xform"] = rootTransform(upAxisIsY(), metersPerUnit);

        if (!prototypes.empty()) {
            Node group = targetScene.createNode("xform", namePrefix + "_prototypes", "Prototypes");
            group["visibility"] = "hidden";
            for (const hvusd::UsdPrim& p : prototypes) {
                Node node = targetScene.createNode("xform", usdNodeName(p), hv::String());
                node.parentTo(group);
                prototypeNodes.set(hv::String(p.GetPath().GetText()), node);
                readPrim(InheritedMaterial(), node, p);
            }
        }
        readPrim(InheritedMaterial(), *rootNode, pseudoRoot);
    }
    xformCache = nullptr;
}

int ImporterUsd::import()
{
    ImportSwitches off(targetScene);
    hvusd::TfDiagnosticMgr::GetInstance().SetQuiet(!usdDebugEnabled());
    DiagnosticsDelegate delegate;
    DelegateRegistration registration(delegate);
    hv::String stagePath;
    if (!openStage(delegate, stagePath)) return 1;
    const hvusd::UsdPrim pseudoRoot = stage->GetPseudoRoot();
    hv::sys::Time timer;
    reportProgress("USD: Analyze model", 0.0);

    const std::vector<hvusd::UsdPrim> prototypes = stage->GetPrototypes();
    for (const hvusd::UsdPrim& p : prototypes) gatherPrePostData(p);
    gatherPrePostData(pseudoRoot);
    if (importStopped(stagePath)) return 1;

    definitionsScene.loadDefs(hv::String());
    scratchScene = definitionsScene.clone();
    scratchScene.settings(true)["beautyPass"]
        = scratchScene.createNode("beautyPass", hv::String(), hv::String());

    // File nodes are recorded and repaired in the target scene in both modes, so that the
    // file nodes a merged import creates are repaired too.
    const Scene preScene = importMode ? scratchScene : targetScene;
    const NodeVector fileNodesBefore = targetScene.nodes(hv::String("inputPath"), true);
    applyPrePostData(preScene, true, preTexts);
    if (!importMode)
        targetScene.settings(true)["beautyPass"]
            = targetScene.createNode("beautyPass", hv::String(), hv::String());

    readStage(prototypes, pseudoRoot);
    if (importStopped(stagePath)) return 1;

    if (!importMode) {
        placeInWorld();
        addBeautyPass();
        addDefaultLights();
        addDefaultCamera();
        applyPrePostData(targetScene, false, postTexts);
    }
    logDiagnostics(delegate);
    repairAssetPaths(targetScene, fileNodesBefore, stagePath);
    hv::logInfo("USD: Read %s in %s.", stagePath.buf(), timer.elapsedToString().buf());
    return 0;
}

} // namespace hv::didod_sdk
