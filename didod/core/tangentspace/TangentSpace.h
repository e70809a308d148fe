#pragma once
// Per-corner tangent frames of a polygon mesh from its positions, normals and texture
// coordinates, reached through callbacks so that any mesh layout can be served.
//
// Corners are welded by position, normal and texture coordinate; every triangle gets its
// first-order tangent from the UV derivatives; a welded vertex's corners are grouped by the
// orientation of their triangle's UV mapping and, below 180 degrees, by the angle between their
// tangents; each group's tangent is the angle-weighted sum of its corners' tangents projected
// onto the corner normal. The sign is +1 where the UV mapping keeps the orientation of the
// face's winding, else -1. A quad is split on its shorter diagonal (corners 0-2 on a tie), from
// its own positions only, so one quad always splits the same way. A corner whose group has no
// usable tangent (no UV or position area) gets a unit tangent orthogonal to its normal.
#include <cstdint>

namespace hv::didod::tangentspace {

struct Context;

// A mesh whose corners name shared points, each with one position, normal and texture coordinate
// (strides in floats). The generator then welds each point once rather than each corner, and
// writes the records itself: a point's record is its last corner's, as through the setter.
struct PointArrays {
    const uint32_t* corners = nullptr; // corner k of face f names point corners[f * faceStride + k]
    uint32_t faceStride = 0;
    uint32_t points = 0; // every named point is below this
    const float* positions = nullptr;
    uint32_t positionStride = 0;
    const float* normals = nullptr;
    uint32_t normalStride = 0;
    const float* texCoords = nullptr;
    uint32_t texCoordStride = 0;
    float* records = nullptr; // unit tangent and sign
    uint32_t recordStride = 0;
    // With faceStride 4: a face whose corners 2 and 3 name one point is a triangle, any other a
    // quad, and `cornerCount` is not asked.
    bool lastRepeatedIsTriangle = false;
};

// The callbacks; faces are 0 .. faceCount-1, corners 0 .. 2 (triangles) or 0 .. 3 (quads).
// Faces of any other corner count are skipped.
struct Interface {
    int (*faceCount)(const Context* context);
    int (*cornerCount)(const Context* context, int face);
    void (*position)(const Context* context, float out[3], int face, int corner);
    void (*normal)(const Context* context, float out[3], int face, int corner);
    void (*texCoord)(const Context* context, float out[2], int face, int corner);
    // The unit tangent and the handedness sign of one corner.
    void (*setBasic)(const Context* context, const float tangent[3], float sign, int face, int corner);
    // Tangent, bitangent, their lengths and the orientation flag of one corner; may be null.
    void (*setFull)(const Context* context, const float tangent[3], const float bitangent[3], float lengthT,
        float lengthB, bool orientationKept, int face, int corner);
    // The mesh as point arrays; may be null. False when the mesh has none (the callbacks above
    // serve then). With them, the records replace `setBasic`.
    bool (*pointArrays)(const Context* context, PointArrays* out);
};

struct Context {
    const Interface* callbacks = nullptr;
    void* user = nullptr;
};

// Generates with the angular threshold of 180 degrees. 1 on success; 0 when the callbacks are
// missing or the working tables cannot be had (nothing is delivered then).
int generate(const Context* context);
// The same with an angular threshold in degrees: corners of one orientation whose tangents lie
// within it of a group's first corner join that group.
int generate(const Context* context, float angularThresholdDegrees);

} // namespace hv::didod::tangentspace
