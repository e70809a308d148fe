// Dome lights: an image dome when the texture file resolves, else a colour dome (optionally
// fed by a colour temperature), oriented from the stage's transforms and up axis; outside
// merge mode it becomes the scene's environment.
#include <cmath>

#include "didod_sdk/import/usd/ImporterUsd.h"
#include "didod_sdk/import/usd/UsdLightParams.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk {

namespace {

constexpr double kCos90 = 6.123233995736766e-17;

hvusd::GfMatrix4d rotX90()
{
    hvusd::GfMatrix4d m;
    m[1][1] = kCos90;
    m[1][2] = 1.0;
    m[2][1] = -1.0;
    m[2][2] = kCos90;
    return m;
}

hvusd::GfMatrix4d rotZ90()
{
    hvusd::GfMatrix4d m;
    m[0][0] = 0.0;
    m[0][1] = 1.0;
    m[1][0] = -1.0;
    m[1][1] = 0.0;
    return m;
}

} // namespace

hv::math::Mat3d usdDomeOrientation(const hvusd::GfMatrix4d& world, bool yUp, bool blender)
{
    hvusd::GfMatrix4d n = rotZ90() * (yUp && !blender ? world * rotX90() : world);
    if (yUp && blender) n = rotX90() * n;
    if (blender) {
        hvusd::GfMatrix4d r = n;
        for (int c = 0; c < 4; ++c) {
            if (yUp) {
                r[0][c] = n[2][c];
                r[1][c] = -n[1][c];
                r[2][c] = n[0][c];
            } else {
                r[0][c] = n[1][c];
                r[1][c] = n[2][c];
                r[2][c] = n[0][c];
            }
        }
        n = r;
    }
    hv::math::Mat3d out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out.m[3 * r + c] = n[r][c];
    return out;
}

Node ImporterUsd::readDomeLight(bool* found, InheritedMaterial, Node, const hvusd::UsdPrim& prim,
    const hv::String& nodeName, const hv::String& displayName, const hv::String& usdName)
{
    if (usdDebugEnabled())
        hv::logCustomTs(
            "read dome light %s (name: %s, usdpath: %s)", displayName.buf(), nodeName.buf(), usdName.buf());
    const UsdLightParams params(prim, timeCode);
    hvusd::SdfAssetPath texture;
    const hvusd::UsdAttribute textureAttr = hvusd::UsdLuxDomeLight(prim).GetTextureFileAttr();
    if (!textureAttr.IsValid() || !textureAttr.Get(&texture, timeCode)) texture = hvusd::SdfAssetPath();

    hvusd::GfMatrix4d world;
    if (xformCache)
        world = xformCache->GetLocalTransformation(prim) * xformCache->GetParentToWorldTransform(prim);
    const hv::math::Mat3d orientation = usdDomeOrientation(world, upAxisIsY(), blenderGenerated);

    const float v = usdReducedIntensity(params.intensity, 0.01f);

    const hv::String file = usdAssetFilePath(texture);
    Node dome;
    if (!file.isEmpty()) {
        dome = findOrCreateNode(found, "imageDome", nodeName, displayName);
        dome["intensity"] = double(v);
        dome["xform"] = orientation;
        dome.setPath(file);
    } else {
        dome = findOrCreateNode(found, "colorDome", nodeName, displayName);
        dome["intensity"] = double(v);
        dome["color"] = params.color;
        if (params.enableColorTemperature) {
            Node t = findOrCreateNode(nullptr, "temperature", nodeName + "_t", displayName);
            t["value"] = double(params.colorTemperature);
            dome["color"] |= t.output("outColor");
        }
    }
    if (!importMode) targetScene.settings(true)["environment"] = dome;
    return dome;
}

} // namespace hv::didod_sdk
