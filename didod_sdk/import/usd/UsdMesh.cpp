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
#include "hv_core/os/StopRequest.h"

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

// The mesh's face arrays at the read's time, and its winding.
struct MeshArrays {
    hvusd::VtArray<hvusd::GfVec3f> points;
    hvusd::VtArray<int> indices;
    hvusd::VtArray<int> counts;
    bool leftHanded = false;
};

// What the first pass counts: the pieces (quads and triangles), their corners and the points used.
struct PieceCounts {
    size_t polygons = 0;
    size_t corners = 0;
    size_t vertsUsed = 0;
};

// The normals copied per corner and how they are indexed.
struct MeshNormals {
    hvusd::VtArray<hvusd::GfVec3f> values;
    hvusd::TfToken interpolation;
    int32_t usage = kUsageNone;
};

// The arrays of the second pass, at their final sizes, and the bounding box of the points.
struct CornerArrays {
    std::vector<hv::math::Vec4u> polygons;
    std::vector<hv::math::Pos3f> corners;
    std::vector<hv::math::Vec3f> normals;
    std::vector<hv::math::Vec2f> uvs;
    hv::math::Pos3d lo {{0.0, 0.0, 0.0}};
    hv::math::Pos3d hi {{0.0, 0.0, 0.0}};
};

// False (logged) when the faces do not fit the points.
bool readMeshArrays(const hvusd::UsdGeomMesh& mesh, hvusd::UsdTimeCode timeCode, MeshArrays& out)
{
    const hvusd::UsdAttribute pointsAttr = mesh.GetPointsAttr();
    if (pointsAttr.IsValid() && !pointsAttr.Get(&out.points, timeCode)) out.points = {};
    const hvusd::UsdAttribute indicesAttr = mesh.GetFaceVertexIndicesAttr();
    if (indicesAttr.IsValid() && !indicesAttr.Get(&out.indices, timeCode)) out.indices = {};
    const hvusd::UsdAttribute countsAttr = mesh.GetFaceVertexCountsAttr();
    if (countsAttr.IsValid() && !countsAttr.Get(&out.counts, timeCode)) out.counts = {};

    std::string reason;
    if (!hvusd::UsdGeomMesh::ValidateTopology(out.indices, out.counts, out.points.size(), &reason)) {
        if (reason.empty()) reason = "(reason unknown)";
        hv::logError("USD: UsdGeomMesh::ValidateTopology failed: %s", reason.c_str());
        return false;
    }
    hvusd::TfToken orientation;
    out.leftHanded
        = usdTryGet(mesh.GetOrientationAttr(), &orientation, timeCode) && orientation == "leftHanded";
    return true;
}

// Calls piece(base, n, corners, offsets) for each piece of each face, in order.
template <class Piece>
void forEachPiece(const MeshArrays& mesh, Piece&& piece)
{
    int offsets[4];
    for (size_t f = 0, base = 0; f < mesh.counts.size(); base += static_cast<size_t>(mesh.counts[f]), ++f) {
        const int n = mesh.counts[f];
        for (int k = 1; k <= (n - 1) / 2; ++k) {
            const int corners = pieceOffsets(n, k, mesh.leftHanded, offsets);
            piece(base, corners, offsets);
        }
    }
}

// First pass: polygons, corners and the points used.
PieceCounts countPieces(const MeshArrays& mesh)
{
    PieceCounts count;
    forEachPiece(mesh, [&](size_t base, int corners, const int* offsets) {
        ++count.polygons;
        count.corners += static_cast<size_t>(corners);
        for (int c = 0; c < corners; ++c)
            count.vertsUsed
                = std::max(count.vertsUsed, static_cast<size_t>(mesh.indices[base + offsets[c]]) + 1);
    });
    return count;
}

// UV sets, in primvar order; an unusable one is dropped at once.
std::vector<UsdUvSet> readUvSets(
    const hvusd::UsdPrim& prim, hvusd::UsdTimeCode timeCode, size_t faceVerts, size_t vertsUsed, bool debug)
{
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
    return uvSets;
}

// Normals: the primvar first, else the attribute; usage none when there are none to copy.
MeshNormals readNormals(const hvusd::UsdGeomMesh& mesh, const hvusd::UsdPrim& prim,
    hvusd::UsdTimeCode timeCode, size_t faceVerts, size_t vertsUsed, const hv::String& usdName)
{
    MeshNormals out;
    bool candidate = false;
    const hvusd::UsdGeomPrimvar primvar
        = hvusd::UsdGeomPrimvarsAPI(prim).GetPrimvar(hvusd::TfToken("normals"));
    if (primvar.IsDefined() && primvar.HasValue()) {
        candidate = primvar.ComputeFlattened(&out.values, timeCode) && !out.values.empty();
        out.interpolation = primvar.GetInterpolation();
        // Values and indices that read but do not flatten: an index outside the values.
        hvusd::VtArray<hvusd::GfVec3f> values;
        hvusd::VtArray<int> normalIndices;
        if (!candidate && primvar.Get(&values, timeCode) && primvar.GetIndices(&normalIndices, timeCode)
            && !normalIndices.empty())
            hv::logWarning("USD: mesh %s indexes its %llu normals past their end; its normals are computed.",
                usdName.buf(), static_cast<unsigned long long>(values.size()));
    } else {
        const hvusd::UsdAttribute normalsAttr = mesh.GetNormalsAttr();
        if (normalsAttr.IsValid()) {
            candidate = normalsAttr.Get(&out.values, timeCode) && !out.values.empty();
            out.interpolation = mesh.GetNormalsInterpolation();
        }
    }
    if (candidate && usdIsSupportedNormalInterpolation(out.interpolation))
        out.usage = usageFor(out.values.size(), faceVerts, vertsUsed);
    return out;
}

// Second pass: every array at its final size, filled corner by corner.
void fillCorners(const MeshArrays& mesh, const PieceCounts& count, const MeshNormals& normals,
    const std::vector<UsdUvSet>& uvSets, CornerArrays& out)
{
    const size_t uvCount = uvSets.size();
    out.polygons.resize(count.polygons);
    out.corners.resize(count.corners);
    out.normals.resize(normals.usage != kUsageNone ? count.corners : 0);
    out.uvs.resize(count.corners * uvCount);
    size_t o = 0, p = 0;
    forEachPiece(mesh, [&](size_t base, int pieceCorners, const int* offsets) {
        for (int c = 0; c < pieceCorners; ++c) {
            const size_t q = base + static_cast<size_t>(offsets[c]);
            HV_DCHECK_LT(q, mesh.indices.size());
            const int index = mesh.indices[q];
            HV_DCHECK_LT(static_cast<size_t>(index), mesh.points.size());
            const hvusd::GfVec3f& point = mesh.points[static_cast<size_t>(index)];
            HV_DCHECK_LT(o + c, out.corners.size());
            out.corners[o + c] = hv::math::Pos3f {{point[0], point[1], point[2]}};
            for (int a = 0; a < 3; ++a) {
                out.lo[a] = std::min(out.lo[a], static_cast<double>(point[a]));
                out.hi[a] = std::max(out.hi[a], static_cast<double>(point[a]));
            }
            if (!out.normals.empty()) {
                const hvusd::GfVec3f& nv = valueAt(normals.values, normals.usage, q, index);
                out.normals[o + c] = hv::math::Vec3f {{nv[0], nv[1], nv[2]}};
            }
            for (size_t j = 0; j < uvCount; ++j) {
                const hvusd::GfVec2f& uv = valueAt(uvSets[j].values, uvSets[j].usage, q, index);
                out.uvs[(o + c) * uvCount + j] = hv::math::Vec2f {{uv[0], uv[1]}};
            }
        }
        const auto u = static_cast<unsigned>(o);
        out.polygons[p++] = hv::math::Vec4u {{u, u + 1, u + 2, pieceCorners == 4 ? u + 3 : u + 2}};
        o += static_cast<size_t>(pieceCorners);
    });
    // The second pass filled exactly what the first one counted.
    HV_CHECK_EQ(p, count.polygons);
    HV_CHECK_EQ(o, count.corners);
}

// The mesh node's bounding box, polygons, corner arrays and UV channel names.
void writeMeshArrays(Node node, CornerArrays& arrays, const std::vector<UsdUvSet>& uvSets)
{
    node.createInput("bboxMin", AttrType::Pos3).set(arrays.lo);
    node.createInput("bboxMax", AttrType::Pos3).set(arrays.hi);
    node["polygons"] = bufferView(arrays.polygons, hv::DataType::Vec4u);
    Input step = node["steps"][0ul];
    step["points"] = bufferView(arrays.corners, hv::DataType::Pos3f);
    step["normals"] = bufferView(arrays.normals, hv::DataType::Vec3f);
    step["uvs"] = bufferView(arrays.uvs, hv::DataType::Vec2f);
    Input channels = node["channels"];
    channels.clearInputs();
    for (const UsdUvSet& set : uvSets) {
        Input element = channels.appendElement();
        element = set.name;
    }
}

// The subdivision settings of the mesh's schema attributes and of its level attributes.
void readSubdivision(
    Input sub, const hvusd::UsdGeomMesh& mesh, const hvusd::UsdPrim& prim, hvusd::UsdTimeCode timeCode)
{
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
    MeshArrays arrays;
    if (!readMeshArrays(mesh, timeCode, arrays) || hv::os::stopAsked()) return Node();

    const size_t faceVerts = arrays.indices.size();
    const PieceCounts count = countPieces(arrays);
    const std::vector<UsdUvSet> uvSets = readUvSets(prim, timeCode, faceVerts, count.vertsUsed, debug);
    if (hv::os::stopAsked()) return Node();
    const MeshNormals normals = readNormals(mesh, prim, timeCode, faceVerts, count.vertsUsed, usdName);
    if (debug)
        hv::logCustomTs("%s | verts: %llu | verts used: %llu | normals: %llu | interp: %s | usage: %s",
            arrays.leftHanded ? "lh" : "rh", static_cast<unsigned long long>(faceVerts),
            static_cast<unsigned long long>(count.vertsUsed),
            static_cast<unsigned long long>(normals.values.size()), normals.interpolation.GetText(),
            usageText(normals.usage));

    if (!xform.isNullHandle()) assignMeshMaterials(inherited, xform, prim, displayName, usdName);
    if (debug) hv::logCustomTs("up axis: %s", upAxis.buf());

    CornerArrays corners;
    if (hv::os::stopAsked()) return Node();
    fillCorners(arrays, count, normals, uvSets, corners);
    if (hv::os::stopAsked()) return Node();
    if (count.polygons == 0) {
        if (debug) hv::logCustomTs("Skipping mesh %s because it has 0 polygons.", usdName.buf());
        return Node();
    }

    Node node = findOrCreateNode(found, "mesh", nodeName, displayName);
    writeMeshArrays(node, corners, uvSets);
    if (hv::os::stopAsked()) return node;
    if (optimizeMesh && !optimizeMesh(node.impl()))
        hv::logError("USD: Failed to optimize mesh %s", usdName.buf());

    Input sub = node["subdivision"];
    readSubdivision(sub, mesh, prim, timeCode);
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
