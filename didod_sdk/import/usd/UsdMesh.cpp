// The mesh reader: USD faces cut into quads and triangles that share no corner (two passes,
// the first only counts), points, normals and UV sets copied per corner, the bounding box,
// the optimiser, the subdivision settings and the prim's embedded modifier nodes. The
// mesh's materials and geometry subsets are assigned by assignMeshMaterials (UsdSubsets.cpp).
#include <algorithm>
#include <string>
#include <vector>

#include "didod_sdk/import/usd/ImporterUsd.h"
#include "hv_core/base/Check.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk {

namespace {

// How a value array is indexed for a corner at face-vertex position q.
enum Usage : int32_t { kUsageNone = 0, kUsagePerVertexIndex = 2, kUsagePerVertex = 3 };

const char* usageText(int32_t usage)
{
    return usage == kUsagePerVertex     ? "per vertex"
        : usage == kUsagePerVertexIndex ? "per vertex index"
                                        : "none";
}

int32_t usageFor(size_t count, size_t faceVerts, size_t vertsUsed)
{
    if (count >= faceVerts && faceVerts >= vertsUsed) return kUsagePerVertex;
    if (count >= vertsUsed) return kUsagePerVertexIndex;
    if (count >= faceVerts) return kUsagePerVertex;
    return kUsageNone;
}

// The face-vertex offsets (within its face) of piece k of an n-gon; the count is 3 or 4.
int pieceOffsets(int n, int k, bool leftHanded, int offsets[4])
{
    const bool quad = !(n % 2 == 1 && k == (n - 1) / 2);
    offsets[0] = 0;
    if (leftHanded) {
        offsets[1] = n - 2 * k + 1;
        offsets[2] = n - 2 * k;
        offsets[3] = n - 2 * k - 1;
    } else {
        offsets[1] = 2 * k - 1;
        offsets[2] = 2 * k;
        offsets[3] = 2 * k + 1;
    }
    return quad ? 4 : 3;
}

const char* const kUvTypes[] = {"Vec2f[]", "Vec2h[]", "Vec2d[]", "Vec3f[]", "Vec3h[]", "Vec3d[]",
    "texCoord2f[]", "texCoord2h[]", "texCoord2d[]", "texCoord3f[]", "texCoord3h[]", "texCoord3d[]"};

bool isUvType(const hvusd::SdfValueTypeName& type)
{
    for (const char* name : kUvTypes)
        if (type == name) return true;
    return false;
}

template <class T>
hv::BufRef bufferView(std::vector<T>& data, hv::DataType type)
{
    return hv::BufRef {data.empty() ? nullptr : data.data(), type, data.size(), sizeof(T), 0, false};
}

// The value of an array for the corner at position q by its usage.
template <class T>
const T& valueAt(const hvusd::VtArray<T>& values, int32_t usage, size_t q, int index)
{
    const size_t at = usage == kUsagePerVertex ? q : static_cast<size_t>(index);
    HV_DCHECK_LT(at, values.size());
    return values[at];
}

// Writes the token's value from the table to the subdivision member when it differs from the
// member's default; a token missing from the table gives the default.
void writeSubdivisionMember(Input sub, const char* member, const std::string& token,
    std::initializer_list<std::pair<const char*, const char*>> table)
{
    Input target = sub[member];
    const hv::String fallback = target.defaultVal<hv::String>(hv::String());
    hv::String value = fallback;
    for (const auto& [from, to] : table)
        if (token == from) value = to;
    if (value != fallback) target = value;
}

} // namespace

hvusd::UsdAttribute usdFindAttribute(const hvusd::UsdPrim& prim, const hv::String& name)
{
    for (const hvusd::UsdAttribute& attr : prim.GetAttributes())
        if (usdNameMatches(hv::String(attr.GetName().GetText()).trim(), name)) return attr;
    return hvusd::UsdAttribute();
}

Node ImporterUsd::readMesh(bool* found, InheritedMaterial inherited, Node xform, const hvusd::UsdPrim& prim,
    const hv::String& nodeName, const hv::String& displayName, const hv::String& usdName)
{
    const bool debug = usdDebugEnabled();
    if (debug)
        hv::logCustomTs(
            "read mesh %s (name: %s, usdpath: %s)", displayName.buf(), nodeName.buf(), usdName.buf());
    const hvusd::UsdGeomMesh mesh(prim);
    hvusd::VtArray<hvusd::GfVec3f> points;
    hvusd::VtArray<int> indices;
    hvusd::VtArray<int> counts;
    const hvusd::UsdAttribute pointsAttr = mesh.GetPointsAttr();
    if (pointsAttr.IsValid() && !pointsAttr.Get(&points, timeCode)) points = {};
    const hvusd::UsdAttribute indicesAttr = mesh.GetFaceVertexIndicesAttr();
    if (indicesAttr.IsValid() && !indicesAttr.Get(&indices, timeCode)) indices = {};
    const hvusd::UsdAttribute countsAttr = mesh.GetFaceVertexCountsAttr();
    if (countsAttr.IsValid() && !countsAttr.Get(&counts, timeCode)) counts = {};

    std::string reason;
    if (!hvusd::UsdGeomMesh::ValidateTopology(indices, counts, points.size(), &reason)) {
        if (reason.empty()) reason = "(reason unknown)";
        hv::logError("USD: UsdGeomMesh::ValidateTopology failed: %s", reason.c_str());
        return Node();
    }

    hvusd::TfToken orientation;
    const bool leftHanded
        = usdTryGet(mesh.GetOrientationAttr(), &orientation, timeCode) && orientation == "leftHanded";

    // First pass: polygons, corners and the points used.
    const size_t faceVerts = indices.size();
    size_t polygonCount = 0, cornerCount = 0, vertsUsed = 0;
    int offsets[4];
    for (size_t f = 0, base = 0; f < counts.size(); base += static_cast<size_t>(counts[f]), ++f) {
        const int n = counts[f];
        for (int k = 1; k <= (n - 1) / 2; ++k) {
            const int corners = pieceOffsets(n, k, leftHanded, offsets);
            ++polygonCount;
            cornerCount += static_cast<size_t>(corners);
            for (int c = 0; c < corners; ++c)
                vertsUsed = std::max(vertsUsed, static_cast<size_t>(indices[base + offsets[c]]) + 1);
        }
    }

    // UV sets, in primvar order; an unusable one is dropped at once.
    std::vector<UsdUvSet> uvSets;
    uvSets.reserve(2);
    for (const hvusd::UsdGeomPrimvar& primvar : hvusd::UsdGeomPrimvarsAPI(prim).GetPrimvarsWithValues()) {
        if (!primvar.HasValue() || !primvar.GetTypeName().IsArray()) continue;
        const hvusd::TfToken interpolation = primvar.GetInterpolation();
        const hv::String name(hvusd::UsdGeomPrimvar::StripPrimvarsName(primvar.GetPrimvarName()).GetText());
        if (!(interpolation == "varying" || interpolation == "uniform" || interpolation == "vertex"
                || interpolation == "faceVarying"))
            continue;
        if (!isUvType(primvar.GetTypeName())) continue;
        UsdUvSet set;
        set.name = name;
        set.interpolation = hv::String(interpolation.GetText());
        if (primvar.ComputeFlattened(&set.values, timeCode) && !set.values.empty()) {
            set.usage = usageFor(set.values.size(), faceVerts, vertsUsed);
            set.valid = set.usage != kUsageNone;
        }
        if (!set.valid) continue;
        if (debug)
            hv::logCustomTs("uvset %llu | name: %s | uvs: %llu | interp: %s | usage: %s",
                static_cast<unsigned long long>(uvSets.size()), set.name.buf(),
                static_cast<unsigned long long>(set.values.size()), set.interpolation.buf(),
                usageText(set.usage));
        uvSets.push_back(std::move(set));
    }

    // Normals: the primvar first, else the attribute.
    hvusd::VtArray<hvusd::GfVec3f> normals;
    hvusd::TfToken normalsInterpolation;
    bool normalsCandidate = false;
    const hvusd::UsdGeomPrimvar normalsPrimvar
        = hvusd::UsdGeomPrimvarsAPI(prim).GetPrimvar(hvusd::TfToken("normals"));
    if (normalsPrimvar.IsDefined() && normalsPrimvar.HasValue()) {
        normalsCandidate = normalsPrimvar.ComputeFlattened(&normals, timeCode) && !normals.empty();
        normalsInterpolation = normalsPrimvar.GetInterpolation();
        // Values and indices that read but do not flatten: an index outside the values.
        hvusd::VtArray<hvusd::GfVec3f> values;
        hvusd::VtArray<int> normalIndices;
        if (!normalsCandidate && normalsPrimvar.Get(&values, timeCode)
            && normalsPrimvar.GetIndices(&normalIndices, timeCode) && !normalIndices.empty())
            hv::logWarning("USD: mesh %s indexes its %llu normals past their end; its normals are computed.",
                usdName.buf(), static_cast<unsigned long long>(values.size()));
    } else {
        const hvusd::UsdAttribute normalsAttr = mesh.GetNormalsAttr();
        if (normalsAttr.IsValid()) {
            normalsCandidate = normalsAttr.Get(&normals, timeCode) && !normals.empty();
            normalsInterpolation = mesh.GetNormalsInterpolation();
        }
    }
    int32_t normalsUsage = kUsageNone;
    if (normalsCandidate && usdIsSupportedNormalInterpolation(normalsInterpolation))
        normalsUsage = usageFor(normals.size(), faceVerts, vertsUsed);
    if (debug)
        hv::logCustomTs("%s | verts: %llu | verts used: %llu | normals: %llu | interp: %s | usage: %s",
            leftHanded ? "lh" : "rh", static_cast<unsigned long long>(faceVerts),
            static_cast<unsigned long long>(vertsUsed), static_cast<unsigned long long>(normals.size()),
            normalsInterpolation.GetText(), usageText(normalsUsage));

    if (!xform.isNullHandle()) assignMeshMaterials(inherited, xform, prim, displayName, usdName);
    if (debug) hv::logCustomTs("up axis: %s", upAxis.buf());

    // Second pass: every array at its final size, filled corner by corner.
    const size_t uvCount = uvSets.size();
    std::vector<hv::math::Vec4u> polygons(polygonCount);
    std::vector<hv::math::Pos3f> corners(cornerCount);
    std::vector<hv::math::Vec3f> cornerNormals(normalsUsage != kUsageNone ? cornerCount : 0);
    std::vector<hv::math::Vec2f> cornerUvs(cornerCount * uvCount);
    hv::math::Pos3d lo {{0.0, 0.0, 0.0}}, hi {{0.0, 0.0, 0.0}};
    size_t o = 0, p = 0;
    for (size_t f = 0, base = 0; f < counts.size(); base += static_cast<size_t>(counts[f]), ++f) {
        const int n = counts[f];
        for (int k = 1; k <= (n - 1) / 2; ++k) {
            const int pieceCorners = pieceOffsets(n, k, leftHanded, offsets);
            for (int c = 0; c < pieceCorners; ++c) {
                const size_t q = base + static_cast<size_t>(offsets[c]);
                HV_DCHECK_LT(q, indices.size());
                const int index = indices[q];
                HV_DCHECK_LT(static_cast<size_t>(index), points.size());
                const hvusd::GfVec3f& point = points[static_cast<size_t>(index)];
                HV_DCHECK_LT(o + c, corners.size());
                corners[o + c] = hv::math::Pos3f {{point[0], point[1], point[2]}};
                for (int a = 0; a < 3; ++a) {
                    lo[a] = std::min(lo[a], static_cast<double>(point[a]));
                    hi[a] = std::max(hi[a], static_cast<double>(point[a]));
                }
                if (!cornerNormals.empty()) {
                    const hvusd::GfVec3f& nv = valueAt(normals, normalsUsage, q, index);
                    cornerNormals[o + c] = hv::math::Vec3f {{nv[0], nv[1], nv[2]}};
                }
                for (size_t j = 0; j < uvCount; ++j) {
                    const hvusd::GfVec2f& uv = valueAt(uvSets[j].values, uvSets[j].usage, q, index);
                    cornerUvs[(o + c) * uvCount + j] = hv::math::Vec2f {{uv[0], uv[1]}};
                }
            }
            const auto u = static_cast<unsigned>(o);
            polygons[p++] = hv::math::Vec4u {{u, u + 1, u + 2, pieceCorners == 4 ? u + 3 : u + 2}};
            o += static_cast<size_t>(pieceCorners);
        }
    }
    // The second pass filled exactly what the first one counted.
    HV_CHECK_EQ(p, polygonCount);
    HV_CHECK_EQ(o, cornerCount);
    if (polygonCount == 0) {
        if (debug) hv::logCustomTs("Skipping mesh %s because it has 0 polygons.", usdName.buf());
        return Node();
    }

    Node node = findOrCreateNode(found, "mesh", nodeName, displayName);
    node.createInput("bboxMin", AttrType::Pos3).set(lo);
    node.createInput("bboxMax", AttrType::Pos3).set(hi);
    node["polygons"] = bufferView(polygons, hv::DataType::Vec4u);
    Input step = node["steps"][0ul];
    step["points"] = bufferView(corners, hv::DataType::Pos3f);
    step["normals"] = bufferView(cornerNormals, hv::DataType::Vec3f);
    step["uvs"] = bufferView(cornerUvs, hv::DataType::Vec2f);
    Input channels = node["channels"];
    channels.clearInputs();
    for (const UsdUvSet& set : uvSets) {
        Input element = channels.appendElement();
        element = set.name;
    }

    if (optimizeMesh && !optimizeMesh(node.impl()))
        hv::logError("USD: Failed to optimize mesh %s", usdName.buf());

    Input sub = node["subdivision"];
    hvusd::TfToken token;
    if (usdTryGet(mesh.GetSubdivisionSchemeAttr(), &token, timeCode)) {
        if (token == "none") {
            sub["level"] = 0l;
            sub["iprLevel"] = 0l;
        } else {
            writeSubdivisionMember(sub, "scheme", token.GetString(),
                {{"catmullClark", "catmark"}, {"loop", "catmark"}, {"bilinear", "bilinear"}});
        }
    }
    if (usdTryGet(mesh.GetInterpolateBoundaryAttr(), &token, timeCode))
        writeSubdivisionMember(sub, "vtxBoundaryInterp", token.GetString(),
            {{"none", "none"}, {"edgeOnly", "edgesOnly"}, {"edgeAndCorner", "edgesAndCorners"}});
    if (usdTryGet(mesh.GetTriangleSubdivisionRuleAttr(), &token, timeCode))
        writeSubdivisionMember(
            sub, "triSubdiv", token.GetString(), {{"catmullClark", "catmark"}, {"smooth", "smooth"}});
    if (usdTryGet(mesh.GetFaceVaryingLinearInterpolationAttr(), &token, timeCode))
        writeSubdivisionMember(sub, "fvarLinearInterp", token.GetString(),
            {{"none", "none"}, {"cornersOnly", "cornersOnly"}, {"cornersPlus1", "cornersPlus1"},
                {"cornersPlus2", "cornersPlus2"}, {"boundaries", "boundaries"}, {"all", "all"}});

    int level = -1, iprLevel = -1;
    const hvusd::UsdAttribute levelAttr = usdFindAttribute(prim, "subdivisionLevel");
    if (levelAttr.IsValid() && !levelAttr.Get(&level, timeCode)) level = -1;
    const hvusd::UsdAttribute iprAttr = usdFindAttribute(prim, "subdivisionIprLevel");
    if (iprAttr.IsValid() && !iprAttr.Get(&iprLevel, timeCode)) iprLevel = -1;
    if (level >= 0) sub["level"] = static_cast<long>(level);
    if (iprLevel >= 0) sub["iprLevel"] = static_cast<long>(iprLevel);

    const EmbeddedNodes embedded = readEmbeddedNodes(
        prim, hv::StringVector {"subdivision", "displacementMap", "grass", "renderFlags"});
    if (!embedded.subdivision.isNullHandle()) sub["override"] = embedded.subdivision;
    if (!embedded.displacementMap.isNullHandle())
        node["displacement"] |= embedded.displacementMap.output("outDisplacement");
    if (!embedded.grass.isNullHandle()) node["grass"] = embedded.grass;
    if (!embedded.renderFlags.isNullHandle() && !xform.isNullHandle())
        xform["renderFlags"] = embedded.renderFlags;
    return node;
}

} // namespace hv::didod_sdk
