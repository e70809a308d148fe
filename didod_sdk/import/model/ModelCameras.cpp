// The model's cameras, and what a model read into a scene of its own gets besides: a beauty
// pass when there is none, a sky dome when nothing emits light, and a camera that frames the
// scene when it has none.
#include <assimp/scene.h>

#include <cmath>
#include <vector>

#include "didod_sdk/graph/Transform.h"
#include "didod_sdk/import/model/AssimpValues.h"
#include "didod_sdk/import/ImportShared.h"
#include "didod_sdk/import/model/ImporterAssimp.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk {

namespace {

// Swaps x and z and negates y.
const hv::math::Mat4d kAxisTurn {{0, 0, 1, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}};

Input lensStep(const Node& lens) { return lens["steps"][0ul]; }

double translationLength(const hv::math::Mat4d& m)
{
    return std::sqrt(m(3, 0) * m(3, 0) + m(3, 1) * m(3, 1) + m(3, 2) * m(3, 2));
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
        const bool turned = (upAxis == 2 && upAxisSign == 1 && frontAxis == 1 && frontAxisSign == -1)
            || (upAxis == 1 && upAxisSign == 1 && frontAxis == 2 && frontAxisSign == 1);
        outer["steps"][0ul]["xform"] = w;
        local["steps"][0ul]["xform"] = turned ? kAxisTurn : impl::identityMat4();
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
