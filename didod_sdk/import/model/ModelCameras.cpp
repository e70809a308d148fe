// The model's cameras, and what a model read into a scene of its own gets besides: a beauty
// pass when there is none, a sky dome when nothing emits light, and a camera that frames the
// scene when it has none.
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "didod_sdk/graph/Transform.h"
#include "didod_sdk/import/model/AssimpValues.h"
#include "didod_sdk/import/model/ImporterAssimp.h"
#include "didod_sdk/util/CameraNav.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk {

namespace {

// Swaps x and z and negates y.
const hv::math::Mat4d kAxisTurn {{0, 0, 1, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}};

// The default camera's orientation: 30 degrees about the vertical, 20 degrees down.
hv::math::Mat4d defaultOrientation()
{
    const double c = 0.8660254037844387, s = 0.49999999999999994;
    const double c2 = 0.9396926207859084, s2 = 0.3420201433256687;
    return hv::math::Mat4d {{c, -s, 0, 0, -s * s2, -c * s2, -c2, 0, s * c2, c * c2, -s2, 0, 0, 0, 0, 1}};
}

Input lensStep(const Node& lens) { return lens["steps"][0ul]; }

hv::math::Pos3d transformPoint(const hv::math::Pos3d& p, const hv::math::Mat4d& t)
{
    hv::math::Pos3d out;
    for (unsigned j = 0; j < 3; ++j) out[j] = p[0] * t(0, j) + p[1] * t(1, j) + p[2] * t(2, j) + t(3, j);
    return out;
}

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

void ImporterAssimp::addBeautyPass()
{
    if (!scene.beautyPass().isNullHandle()) return;
    scene.settings(true)["beautyPass"] = scene.createNode("beautyPass", hv::String(), hv::String());
}

void ImporterAssimp::addDefaultLights()
{
    for (Node node : scene.stateDependencies(hv::StringVector {"xform", "light"}, false)) {
        if (node.isTypeOf("light")) return;
        if (node.isTypeOf("xform") && node.hasInput("material", AttrType::Null)
            && node["material"].asNode(false, nullptr).isTypeOf("emitter"))
            return;
    }
    scene.settings(true)["environment"] = scene.createNode("skyDome", hv::String(), hv::String());
}

void ImporterAssimp::addDefaultCamera()
{
    Node settings = scene.settings(true);
    if (!scene.cameraPath().isNullHandle() && scene.cameraPath().count() != 0) return;
    PathVector paths = scene.paths(hv::String("camera"), true);
    if (!paths.empty()) {
        settings["camera"] = paths[0].leaf();
        if (!scene.cameraPath().isNullHandle() && scene.cameraPath().count() != 0) return;
    }

    hv::String name("camera"), display("Camera");
    Node camera;
    // The model's own cameras hang below their transforms in the group.
    for (Node child : cameras.children(-1))
        if (camera.isNullHandle() && child.isTypeOf("camera")) camera = child;
    if (!camera.isNullHandle()) {
        name = camera.id();
        display = camera.displayName();
    } else {
        camera = scene.createNode("camera", name, display);
        camera["pinhole"] = true;
        camera["resolution"] = hv::math::Vec2d {{800.0, 600.0}};
        Node sensor = scene.createNode("sensor", hv::String(), hv::String());
        Node lens = scene.createNode("thinLens", hv::String(), hv::String());
        camera["sensor"] = sensor;
        camera["lens"] = lens;
        Node response = scene.createNode("cameraResponse", hv::String(), hv::String());
        sensor["tonemapping"] = response;
        response["model"] = "AGFACHROME_RSX2_200CD";
        response["exposureBias"] = 0.5;
        response["burn"] = 100.0;
    }
    Node outer = scene.createNode("xform", name + "_xf", display);
    Node inner = scene.createNode("xform", name + "_xfl", "local");
    camera.parentTo(inner);
    inner.parentTo(outer);
    outer["steps"][0ul]["xform"] = defaultOrientation();
    Input element = scene.world(true)["children"].appendElement();
    element = outer;
    settings["camera"] = camera;

    hv::math::Pos3d lo {{0.0, 0.0, 0.0}}, hi {{0.0, 0.0, 0.0}};
    for (Path path : scene.world(true).paths(hv::String(), false)) {
        Node leaf = path.leaf();
        if (!leaf.isTypeOf("mesh")) continue;
        const hv::math::Mat4d t = path.transform(0.0, ~0ul);
        const hv::math::Pos3d a = transformPoint(leaf["bboxMin"].asPos3(false, nullptr), t);
        const hv::math::Pos3d b = transformPoint(leaf["bboxMax"].asPos3(false, nullptr), t);
        for (unsigned c = 0; c < 3; ++c) {
            lo[c] = std::min(lo[c], a[c]);
            hi[c] = std::max(hi[c], b[c]);
        }
    }
    const hv::math::Vec3d centre {{(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2}};
    const double radius = std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1])
                              + (hi[2] - lo[2]) * (hi[2] - lo[2]))
        / 2;
    const Path cameraPath = scene.cameraPath();
    zoomExtents(cameraPath, centre, radius);

    Input step = lensStep(camera["lens"].asNode(false, nullptr));
    if (std::fabs(step["fStop"].asReal(false, nullptr)) < 1e-12) step["fStop"] = 22.0;
    if (std::fabs(step["focusDist"].asReal(false, nullptr)) < 1e-12) {
        const bool off
            = std::fabs(centre[0]) >= 1e-12 || std::fabs(centre[1]) >= 1e-12 || std::fabs(centre[2]) >= 1e-12;
        if (off) {
            const hv::math::Mat4d m = cameraPath.transform(0.0, ~0ul);
            const double dx = centre[0] - m(3, 0), dy = centre[1] - m(3, 1), dz = centre[2] - m(3, 2);
            step["focusDist"] = std::sqrt(dx * dx + dy * dy + dz * dz);
        } else {
            step["focusDist"] = 10.0;
        }
    }
}

} // namespace hv::didod_sdk
