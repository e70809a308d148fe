#pragma once
// Geometry schemas: transformables with their transform cache, shapes, meshes, primvars,
// subsets, point instancers and cameras; the stage's up axis and units.
#include "didod_sdk/usdstage/Schema.h"

#include <unordered_map>

namespace hvusd {

TfToken UsdGeomGetStageUpAxis(const UsdStagePtr& stage);
double UsdGeomGetStageMetersPerUnit(const UsdStagePtr& stage);

HVUSD_TYPED(UsdGeomImageable, UsdTyped, "Imageable")
HVUSD_ATTR(GetVisibilityAttr, "visibility")
HVUSD_ATTR(GetPurposeAttr, "purpose")
HVUSD_END
HVUSD_TYPED(UsdGeomScope, UsdGeomImageable, "Scope")
HVUSD_END

class UsdGeomXformOp {
public:
    enum Type {
        TypeInvalid,
        TypeTranslate,
        TypeScale,
        TypeRotateX,
        TypeRotateY,
        TypeRotateZ,
        TypeRotateXYZ,
        TypeRotateXZY,
        TypeRotateYXZ,
        TypeRotateYZX,
        TypeRotateZXY,
        TypeRotateZYX,
        TypeOrient,
        TypeTransform
    };
    UsdGeomXformOp() = default;
    UsdGeomXformOp(const UsdAttribute& attr, bool inverse);
    Type GetOpType() const { return type_; }
    bool IsInverseOp() const { return inverse_; }
    const UsdAttribute& GetAttr() const { return attr_; }
    // The op's matrix at the time (row vectors); false when the value cannot be read.
    bool GetOpTransform(GfMatrix4d* m, UsdTimeCode time) const;
    static Type GetOpTypeFromName(const std::string& opName);

private:
    UsdAttribute attr_;
    Type type_ = TypeInvalid;
    bool inverse_ = false;
};

HVUSD_TYPED(UsdGeomXformable, UsdGeomImageable, "Xformable")
HVUSD_ATTR(GetXformOpOrderAttr, "xformOpOrder")
// The ops of xformOpOrder, in order; resets is set by a leading "!resetXformStack!".
std::vector<UsdGeomXformOp> GetOrderedXformOps(bool* resetsXformStack) const;
// The product of the ops (the last op applied first to points).
bool GetLocalTransformation(
    GfMatrix4d* m, bool* resetsXformStack, UsdTimeCode time = UsdTimeCode::Default()) const;
HVUSD_END
HVUSD_TYPED(UsdGeomXform, UsdGeomXformable, "Xform")
HVUSD_END
HVUSD_TYPED(UsdGeomBoundable, UsdGeomXformable, "Boundable")
HVUSD_ATTR(GetExtentAttr, "extent")
HVUSD_END
HVUSD_TYPED(UsdGeomGprim, UsdGeomBoundable, "Gprim")
HVUSD_ATTR(GetDisplayColorAttr, "primvars:displayColor")
HVUSD_ATTR(GetDisplayOpacityAttr, "primvars:displayOpacity")
HVUSD_ATTR(GetDoubleSidedAttr, "doubleSided")
HVUSD_ATTR(GetOrientationAttr, "orientation")
HVUSD_END
HVUSD_TYPED(UsdGeomCube, UsdGeomGprim, "Cube")
HVUSD_ATTR(GetSizeAttr, "size")
HVUSD_END
HVUSD_TYPED(UsdGeomSphere, UsdGeomGprim, "Sphere")
HVUSD_ATTR(GetRadiusAttr, "radius")
HVUSD_END
// The radius, height and axis of the round prims.
#define HVUSD_ROUND_ATTRS                                                                                    \
    HVUSD_ATTR(GetRadiusAttr, "radius")                                                                      \
    HVUSD_ATTR(GetHeightAttr, "height")                                                                      \
    HVUSD_ATTR(GetAxisAttr, "axis")

HVUSD_TYPED(UsdGeomCylinder, UsdGeomGprim, "Cylinder")
HVUSD_ROUND_ATTRS
HVUSD_END
HVUSD_TYPED(UsdGeomCapsule, UsdGeomGprim, "Capsule")
HVUSD_ROUND_ATTRS
HVUSD_END
HVUSD_TYPED(UsdGeomCone, UsdGeomGprim, "Cone")
HVUSD_ROUND_ATTRS
HVUSD_END
HVUSD_TYPED(UsdGeomPlane, UsdGeomGprim, "Plane")
HVUSD_ATTR(GetWidthAttr, "width")
HVUSD_ATTR(GetLengthAttr, "length")
HVUSD_ATTR(GetAxisAttr, "axis")
HVUSD_END
HVUSD_TYPED(UsdGeomPointBased, UsdGeomGprim, "PointBased")
HVUSD_ATTR(GetPointsAttr, "points")
HVUSD_ATTR(GetVelocitiesAttr, "velocities")
HVUSD_ATTR(GetNormalsAttr, "normals")
// The "interpolation" metadata of the normals; "vertex" when none is authored.
TfToken GetNormalsInterpolation() const;
HVUSD_END
HVUSD_TYPED(UsdGeomMesh, UsdGeomPointBased, "Mesh")
HVUSD_ATTR(GetFaceVertexIndicesAttr, "faceVertexIndices")
HVUSD_ATTR(GetFaceVertexCountsAttr, "faceVertexCounts")
HVUSD_ATTR(GetSubdivisionSchemeAttr, "subdivisionScheme")
HVUSD_ATTR(GetInterpolateBoundaryAttr, "interpolateBoundary")
HVUSD_ATTR(GetFaceVaryingLinearInterpolationAttr, "faceVaryingLinearInterpolation")
HVUSD_ATTR(GetTriangleSubdivisionRuleAttr, "triangleSubdivisionRule")
HVUSD_ATTR(GetHoleIndicesAttr, "holeIndices")
// Counts not negative that sum to the number of indices, and indices within [0, numPoints).
static bool ValidateTopology(const VtArray<int>& faceVertexIndices, const VtArray<int>& faceVertexCounts,
    size_t numPoints, std::string* reason = nullptr);
HVUSD_END

HVUSD_TYPED(UsdGeomSubset, UsdTyped, "GeomSubset")
HVUSD_ATTR(GetElementTypeAttr, "elementType")
HVUSD_ATTR(GetIndicesAttr, "indices")
HVUSD_ATTR(GetFamilyNameAttr, "familyName")
HVUSD_END

class UsdGeomPrimvar {
public:
    UsdGeomPrimvar() = default;
    explicit UsdGeomPrimvar(const UsdAttribute& attr) : attr_(attr) { }
    explicit operator bool() const { return IsDefined(); }
    // Valid and named in the "primvars:" namespace (not an ":indices" attribute).
    bool IsDefined() const;
    static bool IsPrimvar(const UsdAttribute& attr);
    const UsdAttribute& GetAttr() const { return attr_; }
    TfToken GetName() const { return attr_.GetName(); }
    TfToken GetPrimvarName() const;
    static TfToken StripPrimvarsName(const TfToken& name);
    TfToken GetInterpolation() const;
    int GetElementSize() const;
    SdfValueTypeName GetTypeName() const { return attr_.GetTypeName(); }
    bool HasValue() const { return attr_.HasValue(); }
    bool HasAuthoredValue() const { return attr_.HasAuthoredValue(); }
    bool IsIndexed() const;
    UsdAttribute GetIndicesAttr() const;
    bool GetIndices(VtArray<int>* indices, UsdTimeCode time = UsdTimeCode::Default()) const;
    template <class T>
    bool Get(T* value, UsdTimeCode time = UsdTimeCode::Default()) const
    {
        return attr_.Get(value, time);
    }
    // The values expanded by the indices, element size respected; false for an index out of
    // range or a value of another type.
    template <class T>
    bool ComputeFlattened(VtArray<T>* out, UsdTimeCode time = UsdTimeCode::Default()) const
    {
        VtArray<T> values;
        if (!attr_.Get(&values, time)) return false;
        VtArray<int> idx;
        if (!GetIndices(&idx, time) || idx.empty()) {
            *out = values;
            return true;
        }
        size_t es = size_t(std::max(1, GetElementSize()));
        VtArray<T> r;
        r.reserve(idx.size() * es);
        for (int i : idx) {
            if (i < 0 || (size_t(i) + 1) * es > values.size()) return false;
            for (size_t k = 0; k < es; ++k) r.push_back(values[size_t(i) * es + k]);
        }
        *out = std::move(r);
        return true;
    }

private:
    UsdAttribute attr_;
};

HVUSD_API(UsdGeomPrimvarsAPI, "PrimvarsAPI")
UsdGeomPrimvar GetPrimvar(const TfToken& name) const;
std::vector<UsdGeomPrimvar> GetPrimvars() const;
std::vector<UsdGeomPrimvar> GetPrimvarsWithValues() const;
bool HasPrimvar(const TfToken& name) const;
HVUSD_END

HVUSD_TYPED(UsdGeomPointInstancer, UsdGeomBoundable, "PointInstancer")
enum ProtoXformInclusion { IncludeProtoXform, ExcludeProtoXform };
enum MaskApplication { ApplyMask, IgnoreMask };
HVUSD_REL(GetPrototypesRel, "prototypes")
HVUSD_ATTR(GetProtoIndicesAttr, "protoIndices")
HVUSD_ATTR(GetIdsAttr, "ids")
HVUSD_ATTR(GetPositionsAttr, "positions")
HVUSD_ATTR(GetOrientationsAttr, "orientations")
HVUSD_ATTR(GetOrientationsfAttr, "orientationsf")
HVUSD_ATTR(GetScalesAttr, "scales")
HVUSD_ATTR(GetInvisibleIdsAttr, "invisibleIds")
// Per instance: prototype root transform * scale * orientation * position. Masked instances
// (invisible or inactive ids) are dropped. False when arrays disagree in length or an index is
// out of range.
bool ComputeInstanceTransformsAtTime(VtArray<GfMatrix4d>* xforms, UsdTimeCode time, UsdTimeCode baseTime,
    ProtoXformInclusion doProtoXforms = IncludeProtoXform, MaskApplication applyMask = ApplyMask) const;
// True for instances that are neither invisible nor inactive; empty when all are.
std::vector<bool> ComputeMaskAtTime(UsdTimeCode time) const;
HVUSD_END

HVUSD_TYPED(UsdGeomCamera, UsdGeomXformable, "Camera")
HVUSD_ATTR(GetProjectionAttr, "projection")
HVUSD_ATTR(GetHorizontalApertureAttr, "horizontalAperture")
HVUSD_ATTR(GetVerticalApertureAttr, "verticalAperture")
HVUSD_ATTR(GetHorizontalApertureOffsetAttr, "horizontalApertureOffset")
HVUSD_ATTR(GetVerticalApertureOffsetAttr, "verticalApertureOffset")
HVUSD_ATTR(GetFocalLengthAttr, "focalLength")
HVUSD_ATTR(GetClippingRangeAttr, "clippingRange")
HVUSD_ATTR(GetFStopAttr, "fStop")
HVUSD_ATTR(GetFocusDistanceAttr, "focusDistance")
GfCamera GetCamera(UsdTimeCode time) const;
HVUSD_END

// Transforms of prims at one time, cached per prim.
class UsdGeomXformCache {
public:
    explicit UsdGeomXformCache(UsdTimeCode time = UsdTimeCode::Default()) : time_(time) { }
    GfMatrix4d GetLocalTransformation(const UsdPrim& prim, bool* resetsXformStack = nullptr);
    GfMatrix4d GetLocalToWorldTransform(const UsdPrim& prim);
    GfMatrix4d GetParentToWorldTransform(const UsdPrim& prim);
    void SetTime(UsdTimeCode time)
    {
        time_ = time;
        Clear();
    }
    UsdTimeCode GetTime() const { return time_; }
    void Clear() { world_.clear(); }

private:
    UsdTimeCode time_;
    std::unordered_map<std::string, GfMatrix4d> world_;
};

} // namespace hvusd
