// The model's cameras, and what a model read into a scene of its own gets besides: a beauty
// pass when there is none, a sky dome when nothing emits light, and a camera that frames the
// scene when it has none.
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "didod_sdk/graph/Transform.h"
#include "didod_sdk/import/model/AssimpValues.h"
#include "didod_sdk/import/ImportShared.h"
#include "didod_sdk/import/model/ImporterAssimp.h"
#include "didod_sdk/util/XformParts.h"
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

// A 3DS camera as its file gives it, in the file's space: the library keeps neither its target
// nor its roll, and gives its position both as the camera's and as its node's.
struct FileCamera {
    aiVector3D position, target;
    float roll = 0; // degrees about the view, counter-clockwise
};

// The cameras of a 3DS file by name: the main chunk's editor chunk holds named objects, and a
// camera object's chunk its position, target and roll (then its lens, which the library reads).
// Chunks that do not fit their parent end the walk of that parent.
void read3dsCameras(const std::string& bytes, size_t at, size_t end, const std::string& name,
    std::map<std::string, FileCamera>& out)
{
    while (at + 6 <= end) {
        uint16_t id = 0;
        uint32_t length = 0;
        std::memcpy(&id, bytes.data() + at, 2);
        std::memcpy(&length, bytes.data() + at + 2, 4);
        if (length < 6 || length > end - at) return;
        const size_t body = at + 6, next = at + length;
        if (id == 0x4D4D || id == 0x3D3D) {
            read3dsCameras(bytes, body, next, name, out);
        } else if (id == 0x4000) {
            const size_t zero = bytes.find('\0', body);
            if (zero != std::string::npos && zero < next)
                read3dsCameras(bytes, zero + 1, next, bytes.substr(body, zero - body), out);
        } else if (id == 0x4700 && !name.empty() && length >= 6 + 7 * 4) {
            float v[7];
            std::memcpy(v, bytes.data() + body, sizeof v);
            FileCamera& c = out[name];
            c.position = aiVector3D(v[0], v[1], v[2]);
            c.target = aiVector3D(v[3], v[4], v[5]);
            c.roll = v[6];
        }
        at = next;
    }
}

std::map<std::string, FileCamera> read3dsCameras(const hv::String& path)
{
    std::map<std::string, FileCamera> cameras;
    std::ifstream in(path.buf(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    read3dsCameras(bytes, 0, bytes.size(), std::string(), cameras);
    return cameras;
}

// A 3DS camera's frame in the file's space (Z up): at its node's position, looking at its
// target, its up the file's up (+y when it looks straight up or down) turned by its roll.
hv::math::Mat4d fileCameraFrame(const FileCamera& file, const aiVector3D& at, const aiCamera& camera)
{
    aiVector3D forward = unit(file.target - at);
    if (forward.SquareLength() == 0) forward = unit(file.target - file.position);
    if (forward.SquareLength() == 0) forward = unit(camera.mLookAt);
    aiVector3D up = std::fabs(forward.z) > 0.999f ? aiVector3D(0, 1, 0) : aiVector3D(0, 0, 1);
    const ai_real roll = static_cast<ai_real>(file.roll * hv::math::kPi / 180.0);
    aiMatrix3x3 turn;
    up = aiMatrix3x3::Rotation(roll, forward, turn) * up;
    aiCamera frame;
    frame.mPosition = at;
    frame.mLookAt = forward;
    frame.mUp = up;
    return cameraFrame(frame);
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
    // The library's 3DS reader names its root so; its cameras' targets come from the file.
    const aiNode* top = aiScene->mRootNode;
    const bool file3ds = top && !path.isEmpty() && std::strncmp(top->mName.C_Str(), "<3DS", 4) == 0;
    const std::map<std::string, FileCamera> fileCameras
        = file3ds ? read3dsCameras(path) : std::map<std::string, FileCamera>();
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
        double distance = translationLength(w);
        const auto file = fileCameras.find(camera->mName.C_Str());
        if (file != fileCameras.end()) {
            // In the file's space at its node's position; the root turns and scales it as it
            // does the meshes.
            const hv::math::Mat4d rootXform = toSdkMatrix(top->mTransformation);
            const hv::math::Mat4d placed = impl::multiply(w, invertMatrix(rootXform));
            const aiVector3D at(static_cast<ai_real>(placed(3, 0)), static_cast<ai_real>(placed(3, 1)),
                static_cast<ai_real>(placed(3, 2)));
            outer["steps"][0ul]["xform"] = rootXform;
            local["steps"][0ul]["xform"] = fileCameraFrame(file->second, at, *camera);
            distance = (file->second.target - at).Length();
        } else {
            outer["steps"][0ul]["xform"] = w;
            local["steps"][0ul]["xform"] = cameraFrame(*camera);
        }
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
        const double d = hasFocusDistance ? static_cast<double>(focusDistance) : distance;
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
