#include "didod_sdk/usdstage/Geom.h"

#include <algorithm>

namespace hvusd {

TfToken UsdGeomGetStageUpAxis(const UsdStagePtr& stage)
{
    VtValue v = stage ? stage->GetMetadata("upAxis") : VtValue();
    if (v.IsHolding<TfToken>()) return v.UncheckedGet<TfToken>();
    if (v.IsHolding<std::string>()) return TfToken(v.UncheckedGet<std::string>());
    return TfToken("Y");
}

double UsdGeomGetStageMetersPerUnit(const UsdStagePtr& stage)
{
    VtValue v = stage ? stage->GetMetadata("metersPerUnit") : VtValue();
    double d = 0;
    return v.GetNumber(&d) ? d : 0.01;
}

// --- transform ops ----------------------------------------------------------------------------

UsdGeomXformOp::Type UsdGeomXformOp::GetOpTypeFromName(const std::string& name)
{
    if (name.rfind("xformOp:", 0) != 0) return TypeInvalid;
    size_t end = name.find(':', 8);
    std::string t = name.substr(8, end == std::string::npos ? std::string::npos : end - 8);
    static const std::pair<const char*, Type> table[] = {{"translate", TypeTranslate}, {"scale", TypeScale},
        {"rotateX", TypeRotateX}, {"rotateY", TypeRotateY}, {"rotateZ", TypeRotateZ},
        {"rotateXYZ", TypeRotateXYZ}, {"rotateXZY", TypeRotateXZY}, {"rotateYXZ", TypeRotateYXZ},
        {"rotateYZX", TypeRotateYZX}, {"rotateZXY", TypeRotateZXY}, {"rotateZYX", TypeRotateZYX},
        {"orient", TypeOrient}, {"transform", TypeTransform}};
    for (auto& [n, ty] : table)
        if (t == n) return ty;
    return TypeInvalid;
}

UsdGeomXformOp::UsdGeomXformOp(const UsdAttribute& attr, bool inverse)
    : attr_(attr), type_(GetOpTypeFromName(attr.GetName().GetString())), inverse_(inverse)
{ }

namespace {
double wide(double x) { return x; }
double wide(float x) { return x; }
double wide(GfHalf x) { return float(x); }

// The first of a double, float or half value that reads, handed to the conversion.
template <class D, class F, class H, class Conv>
bool widened(const UsdAttribute& a, UsdTimeCode t, Conv&& conv)
{
    D d;
    F f;
    H h;
    if (a.Get(&d, t))
        conv(d);
    else if (a.Get(&f, t))
        conv(f);
    else if (a.Get(&h, t))
        conv(h);
    else
        return false;
    return true;
}

bool vec3(const UsdAttribute& a, UsdTimeCode t, GfVec3d* out)
{
    return widened<GfVec3d, GfVec3f, GfVec3h>(
        a, t, [&](const auto& v) { *out = GfVec3d(wide(v[0]), wide(v[1]), wide(v[2])); });
}

bool scalar(const UsdAttribute& a, UsdTimeCode t, double* out)
{
    return widened<double, float, GfHalf>(a, t, [&](const auto& v) { *out = wide(v); });
}

GfMatrix4d rot(int axis, double degrees)
{
    GfVec3d ax(axis == 0 ? 1.0 : 0.0, axis == 1 ? 1.0 : 0.0, axis == 2 ? 1.0 : 0.0);
    return GfMatrix4d().SetRotate(ax, degrees);
}

GfQuatd quat(const VtValue& v, bool* ok)
{
    *ok = true;
    if (v.IsHolding<GfQuatd>()) return v.UncheckedGet<GfQuatd>();
    if (v.IsHolding<GfQuatf>()) {
        auto& q = v.UncheckedGet<GfQuatf>();
        return GfQuatd(q.real, q.imaginary[0], q.imaginary[1], q.imaginary[2]);
    }
    if (v.IsHolding<GfQuath>()) {
        auto& q = v.UncheckedGet<GfQuath>();
        return GfQuatd(float(q.real), float(q.imaginary[0]), float(q.imaginary[1]), float(q.imaginary[2]));
    }
    *ok = false;
    return GfQuatd();
}
} // namespace

bool UsdGeomXformOp::GetOpTransform(GfMatrix4d* m, UsdTimeCode t) const
{
    GfVec3d v;
    double s = 0;
    switch (type_) {
    case TypeTranslate:
        if (!vec3(attr_, t, &v)) return false;
        m->SetTranslate(v);
        break;
    case TypeScale:
        if (!vec3(attr_, t, &v)) return false;
        m->SetScale(v);
        break;
    case TypeRotateX:
    case TypeRotateY:
    case TypeRotateZ:
        if (!scalar(attr_, t, &s)) return false;
        *m = rot(type_ - TypeRotateX, s);
        break;
    case TypeRotateXYZ:
    case TypeRotateXZY:
    case TypeRotateYXZ:
    case TypeRotateYZX:
    case TypeRotateZXY:
    case TypeRotateZYX: {
        if (!vec3(attr_, t, &v)) return false;
        static const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
        const int* o = orders[type_ - TypeRotateXYZ];
        // The first axis of the name turns first: row vectors multiply left to right.
        *m = rot(o[0], v[o[0]]) * rot(o[1], v[o[1]]) * rot(o[2], v[o[2]]);
        break;
    }
    case TypeOrient: {
        VtValue val;
        bool ok = false;
        if (!attr_.Get(&val, t)) return false;
        GfQuatd q = quat(val, &ok);
        if (!ok) return false;
        m->SetRotate(q);
        break;
    }
    case TypeTransform:
        if (!attr_.Get(m, t)) return false;
        break;
    default:
        return false;
    }
    if (inverse_) *m = m->GetInverse();
    return true;
}

std::vector<UsdGeomXformOp> UsdGeomXformable::GetOrderedXformOps(bool* resets) const
{
    std::vector<UsdGeomXformOp> ops;
    if (resets) *resets = false;
    VtArray<TfToken> order;
    if (!GetXformOpOrderAttr().Get(&order)) return ops;
    for (size_t i = 0; i < order.size(); ++i) {
        const std::string& n = order[i].GetString();
        if (n == "!resetXformStack!") {
            if (resets) *resets = true;
            ops.clear();
            continue;
        }
        static const std::string inv = "!invert!";
        bool inverse = n.rfind(inv, 0) == 0;
        UsdAttribute a = prim_.GetAttribute(TfToken(inverse ? n.substr(inv.size()) : n));
        ops.emplace_back(a, inverse);
    }
    return ops;
}

bool UsdGeomXformable::GetLocalTransformation(GfMatrix4d* m, bool* resets, UsdTimeCode time) const
{
    *m = GfMatrix4d();
    bool ok = true;
    for (const UsdGeomXformOp& op : GetOrderedXformOps(resets)) {
        GfMatrix4d o;
        if (!op.GetAttr().IsValid() || !op.GetOpTransform(&o, time)) {
            ok = false;
            continue;
        }
        *m = o * *m;
    }
    return ok;
}

GfMatrix4d UsdGeomXformCache::GetLocalTransformation(const UsdPrim& prim, bool* resets)
{
    GfMatrix4d m;
    if (resets) *resets = false;
    if (prim.IsA<UsdGeomXformable>()) UsdGeomXformable(prim).GetLocalTransformation(&m, resets, time_);
    return m;
}

GfMatrix4d UsdGeomXformCache::GetLocalToWorldTransform(const UsdPrim& prim)
{
    if (!prim.IsValid() || prim.IsPseudoRoot()) return GfMatrix4d();
    auto it = world_.find(prim.GetPath().GetString());
    if (it != world_.end()) return it->second;
    bool resets = false;
    GfMatrix4d local = GetLocalTransformation(prim, &resets);
    GfMatrix4d w = resets ? local : local * GetLocalToWorldTransform(prim.GetParent());
    world_[prim.GetPath().GetString()] = w;
    return w;
}

GfMatrix4d UsdGeomXformCache::GetParentToWorldTransform(const UsdPrim& prim)
{
    return prim.IsValid() ? GetLocalToWorldTransform(prim.GetParent()) : GfMatrix4d();
}

// --- meshes -----------------------------------------------------------------------------------

TfToken UsdGeomPointBased::GetNormalsInterpolation() const
{
    VtValue v = GetNormalsAttr().GetMetadata("interpolation");
    return v.IsHolding<TfToken>() ? v.UncheckedGet<TfToken>() : TfToken("vertex");
}

bool UsdGeomMesh::ValidateTopology(
    const VtArray<int>& indices, const VtArray<int>& counts, size_t numPoints, std::string* reason)
{
    uint64_t sum = 0;
    for (size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] < 0) {
            if (reason)
                *reason = "Found negative vertex count " + std::to_string(counts[i]) + " at face "
                    + std::to_string(i);
            return false;
        }
        sum += uint64_t(counts[i]);
    }
    if (sum != indices.size()) {
        if (reason)
            *reason = "Sum of faceVertexCounts [" + std::to_string(sum) + "] != size of faceVertexIndices ["
                + std::to_string(indices.size()) + "]";
        return false;
    }
    for (size_t i = 0; i < indices.size(); ++i)
        if (indices[i] < 0 || size_t(indices[i]) >= numPoints) {
            if (reason)
                *reason = "Out of range face vertex index " + std::to_string(indices[i]) + " at "
                    + std::to_string(i) + " (" + std::to_string(numPoints) + " points)";
            return false;
        }
    return true;
}

// --- primvars ---------------------------------------------------------------------------------

bool UsdGeomPrimvar::IsPrimvar(const UsdAttribute& attr)
{
    const std::string n = attr.GetName().GetString();
    static const std::string suffix = ":indices";
    return n.size() > 9 && n.rfind("primvars:", 0) == 0
        && !(n.size() > suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0);
}

bool UsdGeomPrimvar::IsDefined() const { return attr_.IsValid() && IsPrimvar(attr_); }

TfToken UsdGeomPrimvar::StripPrimvarsName(const TfToken& name)
{
    const std::string& n = name.GetString();
    return n.rfind("primvars:", 0) == 0 ? TfToken(n.substr(9)) : name;
}

TfToken UsdGeomPrimvar::GetPrimvarName() const { return StripPrimvarsName(attr_.GetName()); }

TfToken UsdGeomPrimvar::GetInterpolation() const
{
    VtValue v = attr_.GetMetadata("interpolation");
    return v.IsHolding<TfToken>() ? v.UncheckedGet<TfToken>() : TfToken("constant");
}

int UsdGeomPrimvar::GetElementSize() const
{
    VtValue v = VtValue::Cast<int>(attr_.GetMetadata("elementSize"));
    return v.IsHolding<int>() ? v.UncheckedGet<int>() : 1;
}

UsdAttribute UsdGeomPrimvar::GetIndicesAttr() const
{
    return attr_.GetPrim().GetAttribute(TfToken(attr_.GetName().GetString() + ":indices"));
}

bool UsdGeomPrimvar::IsIndexed() const
{
    VtArray<int> idx;
    return GetIndicesAttr().Get(&idx);
}

bool UsdGeomPrimvar::GetIndices(VtArray<int>* indices, UsdTimeCode time) const
{
    return GetIndicesAttr().Get(indices, time);
}

UsdGeomPrimvar UsdGeomPrimvarsAPI::GetPrimvar(const TfToken& name) const
{
    const std::string& n = name.GetString();
    return UsdGeomPrimvar(prim_.GetAttribute(n.rfind("primvars:", 0) == 0 ? name : TfToken("primvars:" + n)));
}

bool UsdGeomPrimvarsAPI::HasPrimvar(const TfToken& name) const { return GetPrimvar(name).IsDefined(); }

std::vector<UsdGeomPrimvar> UsdGeomPrimvarsAPI::GetPrimvars() const
{
    std::vector<UsdGeomPrimvar> out;
    for (const UsdAttribute& a : prim_.GetAttributes())
        if (UsdGeomPrimvar::IsPrimvar(a)) out.emplace_back(a);
    return out;
}

std::vector<UsdGeomPrimvar> UsdGeomPrimvarsAPI::GetPrimvarsWithValues() const
{
    std::vector<UsdGeomPrimvar> out;
    for (const UsdGeomPrimvar& p : GetPrimvars())
        if (p.HasValue()) out.push_back(p);
    return out;
}

// --- point instancers -------------------------------------------------------------------------

std::vector<bool> UsdGeomPointInstancer::ComputeMaskAtTime(UsdTimeCode time) const
{
    VtArray<int> proto;
    GetProtoIndicesAttr().Get(&proto, time);
    VtArray<int64_t> ids, invisible;
    bool haveIds = GetIdsAttr().Get(&ids, time) && ids.size() == proto.size();
    GetInvisibleIdsAttr().Get(&invisible, time);
    std::vector<int64_t> inactive;
    VtValue io = prim_.GetMetadata("inactiveIds");
    if (io.IsHolding<SdfInt64ListOp>()) io.UncheckedGet<SdfInt64ListOp>().ApplyOperations(&inactive);
    if (invisible.empty() && inactive.empty()) return {};
    std::vector<bool> mask(proto.size(), true);
    bool any = false;
    for (size_t i = 0; i < proto.size(); ++i) {
        int64_t id = haveIds ? ids[i] : int64_t(i);
        if (std::find(invisible.begin(), invisible.end(), id) != invisible.end()
            || std::find(inactive.begin(), inactive.end(), id) != inactive.end()) {
            mask[i] = false;
            any = true;
        }
    }
    return any ? mask : std::vector<bool>();
}

bool UsdGeomPointInstancer::ComputeInstanceTransformsAtTime(VtArray<GfMatrix4d>* xforms, UsdTimeCode time,
    UsdTimeCode, ProtoXformInclusion doProtoXforms, MaskApplication applyMask) const
{
    if (!xforms || !prim_.IsValid()) return false;
    VtArray<int> proto;
    VtArray<GfVec3f> positions, scales;
    VtArray<GfQuath> orient;
    VtArray<GfQuatf> orientf;
    if (!GetProtoIndicesAttr().Get(&proto, time) || !GetPositionsAttr().Get(&positions, time)) return false;
    size_t n = proto.size();
    if (positions.size() != n) return false;
    GetScalesAttr().Get(&scales, time);
    GetOrientationsAttr().Get(&orient, time);
    GetOrientationsfAttr().Get(&orientf, time);
    if ((!scales.empty() && scales.size() != n) || (!orient.empty() && orient.size() != n)
        || (!orientf.empty() && orientf.size() != n))
        return false;
    SdfPathVector targets;
    GetPrototypesRel().GetTargets(&targets);
    std::vector<GfMatrix4d> protoXforms(targets.size());
    if (doProtoXforms == IncludeProtoXform) {
        UsdStagePtr stage = prim_.GetStage();
        UsdGeomXformCache cache(time);
        for (size_t i = 0; i < targets.size(); ++i)
            if (stage) protoXforms[i] = cache.GetLocalTransformation(stage->GetPrimAtPath(targets[i]));
    }
    std::vector<bool> mask = applyMask == ApplyMask ? ComputeMaskAtTime(time) : std::vector<bool>();
    VtArray<GfMatrix4d> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        if (proto[i] < 0 || size_t(proto[i]) >= targets.size()) return false;
        if (!mask.empty() && !mask[i]) continue;
        GfMatrix4d m = protoXforms[size_t(proto[i])];
        if (!scales.empty()) m = m * GfMatrix4d().SetScale(GfVec3d(scales[i][0], scales[i][1], scales[i][2]));
        if (!orient.empty()) {
            auto& q = orient[i];
            m = m
                * GfMatrix4d().SetRotate(GfQuatd(
                    float(q.real), float(q.imaginary[0]), float(q.imaginary[1]), float(q.imaginary[2])));
        } else if (!orientf.empty()) {
            auto& q = orientf[i];
            m = m * GfMatrix4d().SetRotate(GfQuatd(q.real, q.imaginary[0], q.imaginary[1], q.imaginary[2]));
        }
        m = m * GfMatrix4d().SetTranslate(GfVec3d(positions[i][0], positions[i][1], positions[i][2]));
        out.push_back(m);
    }
    *xforms = std::move(out);
    return true;
}

// --- cameras ----------------------------------------------------------------------------------

GfCamera UsdGeomCamera::GetCamera(UsdTimeCode time) const
{
    GfCamera c;
    UsdGeomXformCache cache(time);
    c.transform = cache.GetLocalToWorldTransform(prim_);
    TfToken proj;
    if (GetProjectionAttr().Get(&proj, time))
        c.projection = proj == "orthographic" ? GfCamera::Orthographic : GfCamera::Perspective;
    GetHorizontalApertureAttr().Get(&c.horizontalAperture, time);
    GetVerticalApertureAttr().Get(&c.verticalAperture, time);
    GetHorizontalApertureOffsetAttr().Get(&c.horizontalApertureOffset, time);
    GetVerticalApertureOffsetAttr().Get(&c.verticalApertureOffset, time);
    GetFocalLengthAttr().Get(&c.focalLength, time);
    GetFStopAttr().Get(&c.fStop, time);
    GetFocusDistanceAttr().Get(&c.focusDistance, time);
    return c;
}

} // namespace hvusd
