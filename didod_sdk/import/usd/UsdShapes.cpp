// The analytic shape readers: cubes, spheres, capsules and cylinders become shape nodes with
// their sizes in stage units; a plane hangs under an "_axis" transform node that turns the
// renderer's plane (across its x and y, facing +z) onto the USD plane's axis. Cones are not
// supported. The prim's transform and material are the walk's.
#include "didod_sdk/import/usd/ImporterUsd.h"
#include "hv_core/log/Log.h"

#include <cmath>

namespace hv::didod_sdk {

namespace {

void logShape(
    const char* kind, const hv::String& displayName, const hv::String& nodeName, const hv::String& usdName)
{
    if (usdDebugEnabled())
        hv::logCustomTs(
            "read %s %s (name: %s, usdpath: %s)", kind, displayName.buf(), nodeName.buf(), usdName.buf());
}

} // namespace

bool usdShapeBox(const Node& shape, hv::math::Pos3d& lo, hv::math::Pos3d& hi)
{
    const auto real = [&](const char* name) { return std::fabs(shape[name].asReal(false, nullptr)); };
    hv::math::Vec3d half;
    if (shape.isTypeOf("box")) {
        half = {{real("sizeX") / 2, real("sizeY") / 2, real("sizeZ") / 2}};
    } else if (shape.isTypeOf("sphere")) {
        half = {{real("radius"), real("radius"), real("radius")}};
    } else if (shape.isTypeOf("cylinder")) {
        half = {{real("radius"), real("radius"), real("height") / 2}};
    } else if (shape.isTypeOf("plane")) {
        half = {{real("sizeX") / 2, real("sizeY") / 2, 0.0}};
    } else {
        return false;
    }
    for (unsigned c = 0; c < 3; ++c) {
        lo[c] = -half[c];
        hi[c] = half[c];
    }
    return true;
}

hv::math::Mat4d usdPlaneAxisMatrix(const hv::String& axis)
{
    // Rows are the images of the renderer's x (length), y (width) and z (normal) axes.
    const hv::String a = axis.trim();
    if (a.compareNoCase("X") == 0) return hv::math::Mat4d {{0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1}};
    if (a.compareNoCase("Y") == 0) return hv::math::Mat4d {{0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}};
    return hv::math::Mat4d {{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
}

Node ImporterUsd::readCube(bool* found, InheritedMaterial, Node, const hvusd::UsdPrim& prim,
    const hv::String& nodeName, const hv::String& displayName, const hv::String& usdName)
{
    logShape("cube", displayName, nodeName, usdName);
    const hvusd::UsdGeomCube cube(prim);
    Node node = findOrCreateNode(found, "box", nodeName, displayName);
    const double size = usdGetOr(cube.GetSizeAttr(), timeCode, 1e-05);
    node["sizeX"] = size;
    node["sizeY"] = size;
    node["sizeZ"] = size;
    return node;
}

Node ImporterUsd::readSphere(bool* found, InheritedMaterial, Node, const hvusd::UsdPrim& prim,
    const hv::String& nodeName, const hv::String& displayName, const hv::String& usdName)
{
    if (!prim.IsValid()) return Node();
    logShape("sphere", displayName, nodeName, usdName);
    const hvusd::UsdGeomSphere sphere(prim);
    Node node = findOrCreateNode(found, "sphere", nodeName, displayName);
    node["radius"] = usdGetOr(sphere.GetRadiusAttr(), timeCode, 1e-05);
    return node;
}

Node ImporterUsd::readCapsule(bool* found, InheritedMaterial, Node, const hvusd::UsdPrim& prim,
    const hv::String& nodeName, const hv::String& displayName, const hv::String& usdName)
{
    if (!prim.IsValid()) return Node();
    logShape("capsule", displayName, nodeName, usdName);
    const hvusd::UsdGeomCapsule capsule(prim);
    Node node = findOrCreateNode(found, "cylinder", nodeName, displayName);
    node["radius"] = usdGetOr(capsule.GetRadiusAttr(), timeCode, 1e-05);
    node["height"] = usdGetOr(capsule.GetHeightAttr(), timeCode, 1e-04);
    return node;
}

Node ImporterUsd::readCylinder(bool* found, InheritedMaterial, Node, const hvusd::UsdPrim& prim,
    const hv::String& nodeName, const hv::String& displayName, const hv::String& usdName)
{
    if (!prim.IsValid()) return Node();
    logShape("cylinder", displayName, nodeName, usdName);
    const hvusd::UsdGeomCylinder cylinder(prim);
    Node node = findOrCreateNode(found, "cylinder", nodeName, displayName);
    node["radius"] = usdGetOr(cylinder.GetRadiusAttr(), timeCode, 1e-05);
    node["height"] = usdGetOr(cylinder.GetHeightAttr(), timeCode, 1e-05);
    return node;
}

Node ImporterUsd::readPlane(bool* found, InheritedMaterial, Node, const hvusd::UsdPrim& prim,
    const hv::String& nodeName, const hv::String& displayName, const hv::String& usdName)
{
    if (!prim.IsValid()) return Node();
    logShape("plane", displayName, nodeName, usdName);
    const hvusd::UsdGeomPlane plane(prim);
    Node node = findOrCreateNode(found, "plane", nodeName, displayName);
    node["sizeX"] = usdGetOr(plane.GetLengthAttr(), timeCode, 1e-04);
    node["sizeY"] = usdGetOr(plane.GetWidthAttr(), timeCode, 1e-04);
    const hvusd::TfToken axis = usdGetOr(plane.GetAxisAttr(), timeCode, hvusd::TfToken("Z"));
    Node axisNode = findOrCreateNode(nullptr, "xform", nodeName + "_axis", displayName);
    node.parentTo(axisNode);
    axisNode["steps"][0ul]["xform"] = usdPlaneAxisMatrix(hv::String(axis.GetText()));
    return axisNode;
}

Node ImporterUsd::readCone(bool*, InheritedMaterial, Node, const hvusd::UsdPrim&, const hv::String& nodeName,
    const hv::String& displayName, const hv::String& usdName)
{
    logShape("cone", displayName, nodeName, usdName);
    hv::logWarning("USD: %s", "Cone primitive is not currently supported.");
    return Node();
}

} // namespace hv::didod_sdk
