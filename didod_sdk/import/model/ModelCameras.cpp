// The model's cameras, and what a model read into a scene of its own gets besides: a beauty
// pass when there is none, a sky dome when nothing emits light, and a camera that frames the
// scene when it has none.
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "didod_sdk/graph/Transform.h"
#include "didod_sdk/import/model/AssimpValues.h"
#include "didod_sdk/import/ImportShared.h"
#include "didod_sdk/import/model/ImporterAssimp.h"
#include "hv_core/log/Log.h"
#include "hv_core/math/Constants.h"

namespace hv::didod_sdk {

namespace {

Input lensStep(const Node& lens) { return lens["steps"][0ul]; }

double translationLength(const hv::math::Mat4d& m)
{
    return std::sqrt(m(3, 0) * m(3, 0) + m(3, 1) * m(3, 1) + m(3, 2) * m(3, 2));
}

aiVector3D unit(const aiVector3D& v)
{
    const double n = std::sqrt(
        static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y + static_cast<double>(v.z) * v.z);
    return std::isfinite(n) && n > 1e-12 ? v / static_cast<ai_real>(n) : aiVector3D(0, 0, 0);
}

// The camera's own frame in its node: the renderer's camera looks along its +z with +y
// pointing down the picture, a model camera along its look-at vector with its up vector up
// (Collada and Blender look along -z with +y up, FBX along +x), from its position.
hv::math::Mat4d cameraFrame(const aiCamera& camera)
{
    aiVector3D forward = unit(camera.mLookAt), up = unit(camera.mUp);
    aiVector3D right = unit(forward ^ up);
    if (right.SquareLength() == 0) {
        forward = aiVector3D(0, 0, -1);
        up = aiVector3D(0, 1, 0);
        right = aiVector3D(1, 0, 0);
    }
    const aiVector3D down = forward ^ right;
    const aiVector3D& p = camera.mPosition;
    return hv::math::Mat4d {{right.x, right.y, right.z, 0, down.x, down.y, down.z, 0, forward.x, forward.y,
        forward.z, 0, p.x, p.y, p.z, 1}};
}

} // namespace

hv::math::Mat4d ImporterAssimp::worldTransform(const aiNode* node) const
{
    std::vector<const aiNode*> chain;
    for (const aiNode* n = node; n && n != aiScene->mRootNode; n = n->mParent) chain.push_back(n);
    hv::math::Mat4d m = toSdkMatrix(aiScene->mRootNode->mTransformation);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        m = impl::multiply(toSdkMatrix((*it)->mTransformation), m);
    return m;
}

void ImporterAssimp::importCameras()
{
    for (unsigned i = 0; i < aiScene->mNumCameras; ++i) {
        const aiCamera* camera = aiScene->mCameras ? aiScene->mCameras[i] : nullptr;
        if (!camera) {
            hv::logWarning("Skipping camera %d: null %s", static_cast<int>(i), "camera");
            continue;
        }
        const aiNode* node = aiScene->mRootNode ? aiScene->mRootNode->FindNode(camera->mName) : nullptr;
        if (!node) {
            hv::logWarning("Skipping camera %d: null %s", static_cast<int>(i), "camera node");
            continue;
        }
        const hv::String display = nameOrDefault(camera->mName.C_Str(), "aiNode");
        const hv::String unique = makeUniqueName(
            prefix, nameTag(combineSeed(0, hv::String(camera->mName.C_Str()).hash())), "aiNode");
        Node outer = scene.createNode("xform", unique + "_xform", display);
        Node local = scene.createNode("xform", unique + "_local", "local");
        Node cam = scene.createNode("camera", unique, display);
        Node sensor = scene.createNode("sensor", unique + "_sensor", display + " Sensor");
        Node lens = scene.createNode("thinLens", unique + "_lens", display + " Lens");
        cam["sensor"] = sensor;
        cam["lens"] = lens;
        outer.parentTo(cameras);
        local.parentTo(outer);
        cam.parentTo(local);

        const hv::math::Mat4d w = worldTransform(node);
        outer["steps"][0ul]["xform"] = w;
        local["steps"][0ul]["xform"] = cameraFrame(*camera);
        // The picture the camera was made for: its aspect (4:3 when the file gives none) on a
        // sensor as wide as the film, and its horizontal field of view (the full angle).
        const double fov = static_cast<double>(camera->mHorizontalFOV);
        const double aspect = camera->mAspect > 0 && std::isfinite(camera->mAspect)
            ? std::clamp(static_cast<double>(camera->mAspect), 0.01, 100.0)
            : 4.0 / 3.0;
        const double width = hasFilmWidth && filmWidth > 0 ? static_cast<double>(filmWidth) : 36.0;
        cam["resolution"] = hv::math::Vec2d {{800.0, std::max(1.0, std::round(800.0 / aspect))}};
        sensor["size"] = hv::math::Vec2d {{width, width / aspect}};
        if (std::isfinite(fov) && fov > 1e-6 && fov < hv::math::kPi - 1e-6)
            lensStep(lens)["focalLen"] = width / 2 / std::tan(fov / 2);
        if (hasAspectWidth && hasAspectHeight)
            cam["resolution"]
                = hv::math::Vec2d {{static_cast<double>(aspectWidth), static_cast<double>(aspectHeight)}};
        if (hasFilmWidth && hasFilmHeight)
            sensor["size"]
                = hv::math::Vec2d {{static_cast<double>(filmWidth), static_cast<double>(filmHeight)}};
        if (hasFocalLength) lensStep(lens)["focalLen"] = static_cast<double>(focalLength);
        const double d = hasFocusDistance ? static_cast<double>(focusDistance) : translationLength(w);
        lensStep(lens)["focusDist"] = static_cast<double>(unitScale) * d;

        float aspectW = 0, aspectH = 0;
        if (findMetadataFloat(node->mMetaData, "AspectW", aspectW)
            && findMetadataFloat(node->mMetaData, "AspectH", aspectH)) {
            cam["resolution"]
                = hv::math::Vec2d {{static_cast<double>(aspectW), static_cast<double>(aspectH)}};
            if (!hasFilmWidth || !hasFilmHeight) sensor["size"] = hv::math::Vec2d {{36.0, 24.0}};
            if (!hasFocalLength) lensStep(lens)["focalLen"] = 50.0;
        }
    }
}

void ImporterAssimp::addBeautyPass() { addImportBeautyPass(scene); }

void ImporterAssimp::addDefaultLights()
{
    if (!importSceneHasLight(scene)) addImportSkyDome(scene);
}

void ImporterAssimp::addDefaultCamera()
{
    // The model's own cameras hang below their transforms in the group.
    Node camera;
    for (Node child : cameras.children(-1))
        if (camera.isNullHandle() && child.isTypeOf("camera")) camera = child;
    addImportDefaultCamera(scene, camera);
}

} // namespace hv::didod_sdk
