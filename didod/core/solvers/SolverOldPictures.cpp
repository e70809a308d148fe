// Pictures, picture requests and picking of the solver base.
#include "didod/core/camera/Camera.h"
#include "didod/core/raytrace/Instance.h"
#include "didod/core/raytrace/Ray.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/solvers/SolverOld.h"
#include "didod_sdk/api/AcceptedNodes.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/Failures.h"

#include <algorithm>
#include <cmath>

namespace hv::didod {

namespace {
bool isBeauty(const hv::didod_sdk::Node& pass) { return !pass.isNullHandle() && pass.isTypeOf("beautyPass"); }
} // namespace

void SolverOld::updateImage(bool final, bool denoise) { updatePicture(final, denoise); }

bool SolverOld::updatePicture(bool final, bool denoise)
{
    if (qsiOld) {
        qsiOld->readLensEffects(scene);
        qsiOld->setIterations(passes);
    }
    // A picture a stop or an abort cut short is half made: nobody sees it.
    if (!generateImage(final, denoise) && pictureGivenUp()) return false;
    notifyImage();
    publishedLevel = uint32_t(std::max(std::trunc(samplesToLevel(double(passes))), 0.0));
    return true;
}

bool SolverOld::generateImage(bool final, bool denoise)
{
    if (!qsiOld) return false;
    const hv::didod_sdk::Scene sdk = renderScene ? renderScene->sdkScene : scene;
    const hv::didod_sdk::Node settingsNode = sdk.settings(false);
    const bool useGpu = !settingsNode.isNullHandle() && settingsNode.input("useGpu").asBool(false, nullptr);
    Tonemapping* tonemapping = nullptr;
    if (camera) {
        const hv::didod_sdk::Node cameraNode = camera->cameraPath.leaf();
        if (!cameraNode.isNullHandle())
            camera->sensor.readTonemapping(hv::didod_sdk::acceptedNode(cameraNode, "sensor"));
        tonemapping = camera->sensor.tonemapping;
    }
    qsiOld->updateFromScene(sdk);
    return qsiOld->generateImage(
        useGpu, outputColorSpace(), tonemapping, final, denoise, denoiserTextureStrength());
}

bool SolverOld::denoiseWanted(bool final) const
{
    if (interactive) {
        const hv::didod_sdk::Node settingsNode = scene.settings(false);
        return !settingsNode.isNullHandle() && settingsNode.input("iprDenoise").asBool(true, nullptr);
    }
    if (!isBeauty(passNode)) return false;
    const hv::String mode = passNode.input("denoiseImage").asString(false, nullptr);
    if (mode.compareNoCase("never") == 0) return false;
    if (mode.compareNoCase("atEachUpdate") == 0) return true;
    return final;
}

double SolverOld::denoiserTextureStrength() const
{
    if (!isBeauty(passNode)) return 1.0;
    const double v = passNode.input("denoiserTextureStrength").asReal(true, nullptr);
    if (!(v > 1.0)) return 0.01;
    return std::min(0.01 * v, 1.0);
}

hv::String SolverOld::outputColorSpace() const { return scene.colorSpace(); }

hv::didod_sdk::Image SolverOld::currentImage() const
{
    if (!qsiOld) return hv::didod_sdk::Image();
    const uint2 res = cameraResolution();
    const uint4 r = cameraRegion();
    hv::didod_sdk::Region region;
    if (!(r.x == 0 && r.y == 0 && r.z == res.x && r.w == res.y))
        region = {int(r.z), int(r.w), int(r.x), int(r.y)};
    return qsiOld->makeSdkImage(region);
}

void SolverOld::notifyImage()
{
    std::lock_guard<std::recursive_mutex> lock(imageMutex);
    notifyImage(currentImage());
}

void SolverOld::notifyImage(const hv::didod_sdk::Image& picture)
{
    std::lock_guard<std::recursive_mutex> lock(imageMutex);
    if (!picture.isValid()) return;
    const hv::String name = passName();
    forEachObserver([&](DidodObserver* o) { o->onImage(name, picture); });
    WriteRequest request;
    if (takeWriteRequest(request))
        writeImage(passNode, request.path, request.depth, request.colorSpace, nullptr);
}

bool SolverOld::takeWriteRequest(WriteRequest& out)
{
    std::lock_guard<std::recursive_mutex> lock(imageMutex);
    if (writeRequestPath.isEmpty() && !writeRequestPending) return false;
    out = {writeRequestNode, writeRequestPath, writeRequestDepth, writeRequestColorSpace};
    writeRequestNode = hv::didod_sdk::Node();
    writeRequestPath = hv::String();
    writeRequestPending = false;
    return true;
}

bool SolverOld::takeImageRequest()
{
    std::lock_guard<std::recursive_mutex> lock(imageMutex);
    const bool pending = imageRequested;
    imageRequested = false;
    return pending;
}

bool SolverOld::writeImage(hv::didod_sdk::Node pass, hv::String path, uint64_t depth, hv::String colorSpace,
    const hv::didod_sdk::Image* picture)
{
    if (!qsiOld) return false;
    return qsiOld->writeImage(pass, path, depth, colorSpace, picture);
}

hv::didod_sdk::Image SolverOld::generateSdkImage()
{
    if (!finished) {
        hv::logError("Cannot generate image before rendering has finished.");
        return hv::didod_sdk::Image();
    }
    if (qsiOld) qsiOld->setIterations(passes);
    if (!generateImage(true, denoiseWanted(true)) && qsiOld->pictureMissesRows()) {
        hv::os::logOutOfMemory(LogType::Error, "the picture cannot be made: some of its rows find no memory");
        return hv::didod_sdk::Image();
    }
    return currentImage();
}

void SolverOld::requestImage()
{
    // Held through the picture: a restart's init waits for it, so the scene, camera and render
    // image it reads stay those of the render that finished.
    std::lock_guard<std::recursive_mutex> lock(imageMutex);
    if (!finished) {
        imageRequested = true;
        return;
    }
    updateImage(true, denoiseWanted(true));
}

void SolverOld::queueWriteImage(
    hv::didod_sdk::Node node, hv::String path, uint64_t depth, hv::String colorSpace)
{
    std::lock_guard<std::recursive_mutex> lock(imageMutex);
    if (!finished) {
        writeRequestPending = true;
        writeRequestNode = node;
        writeRequestPath = path;
        writeRequestDepth = depth;
        writeRequestColorSpace = colorSpace;
        return;
    }
    writeImage(node, path, depth, colorSpace, nullptr);
}

// ---- Picking --------------------------------------------------------------------------------

bool SolverOld::pickHit(RayHit& hit, uint64_t pixel, Scene*& picked) const
{
    // A run's start sets both under the lock, perhaps while a pick is made.
    Camera* cam = nullptr;
    Scene* rs = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(imageMutex);
        cam = camera;
        rs = renderScene;
    }
    picked = rs;
    if (!cam || !rs) return false;
    const uint32_t x = uint32_t(pixel), y = uint32_t(pixel >> 32);
    const uint2 res = cam->sensor.resolution;
    if (x >= res.x || y >= res.y) return false;
    float3 origin, direction;
    float weights[8] = {};
    const float wavelengths[8] = {550.0f, 550.0f, 550.0f, 550.0f, 550.0f, 550.0f, 550.0f, 550.0f};
    const double pdf = cam->generateRay(origin, direction, weights, wavelengths, 0,
        float2 {float(x) + 0.5f, float(y) + 0.5f}, float2 {0.5f, 0.5f});
    if (!(pdf > 0.0) || !(weights[0] >= 1e-6f)) return false;
    hit.element = UINT32_MAX;
    hit.t = 1e24;
    const Ray ray {cameramath::widen(origin), cameramath::widen(direction)};
    rs->spacePartition.intersectRay(hit, ray, false, 0.0f);
    return true;
}

namespace {
bool isHit(bool picked, const RayHit& hit) { return picked && hit.element != UINT32_MAX; }
} // namespace

float SolverOld::pickCameraDistance(uint64_t pixel) const
{
    RayHit hit;
    hit.element = hit.instance = UINT32_MAX;
    Scene* picked = nullptr;
    return isHit(pickHit(hit, pixel, picked), hit) ? float(hit.t) : -1.0f;
}

Instance* SolverOld::pickInstance(uint64_t pixel) const
{
    Instance* instance = nullptr;
    Material* material = nullptr;
    pickInstanceAndMaterial(instance, material, pixel);
    return instance;
}

Material* SolverOld::pickMaterial(uint64_t pixel) const
{
    Instance* instance = nullptr;
    Material* material = nullptr;
    pickInstanceAndMaterial(instance, material, pixel);
    return material;
}

void SolverOld::pickInstanceAndMaterial(Instance*& instance, Material*& material, uint64_t pixel) const
{
    instance = nullptr;
    material = nullptr;
    RayHit hit;
    hit.element = hit.instance = UINT32_MAX;
    Scene* picked = nullptr;
    if (!isHit(pickHit(hit, pixel, picked), hit) || hit.instance >= picked->instances.size) return;
    instance = picked->instances[hit.instance];
    if (!instance) return;
    material = hit.element < instance->elementMaterials.size ? instance->elementMaterials[hit.element]
                                                             : instance->material;
}

} // namespace hv::didod
