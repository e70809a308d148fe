#pragma once
// What the mesh builder reads from a mesh node, with the change flags of the last comparison.
// Every mesh keeps the record of the current and of the previous update.
#include <cstdint>

#include "didod_sdk/api/Handles.h"
#include "hv_core/ds/BufRef.h"
#include "hv_core/text/String.h"

namespace hv::didod {

// The buffer of an input (stored value, not evaluated) as elements of the expected type: another
// element type of the same size with 4-byte components is taken as it is, any other byte for byte
// with its count scaled by the two element sizes; an unknown size or a strided buffer gives none.
hv::BufRef typedView(const hv::didod_sdk::Input& input, hv::DataType expected);

struct MeshSettings {
    hv::didod_sdk::Input subdivisionInput;
    hv::didod_sdk::Input displacementInput;
    uint64_t geometryHash = 0;
    uint64_t subdivisionHash = 0;
    uint64_t displacementHash = 0;
    bool subdivisionEnabled = false;
    bool displacementEnabled = false;
    uint64_t subdivisionLevel = 0;
    uint64_t maxMemory = 0; // megabytes
    uint64_t refinedLevels = 0;
    uint32_t flatNormals = 0;
    bool smoothTerminator = false;
    bool flipU = false;
    bool flipV = false;
    bool flipNormals = false;
    hv::String renderAs {"mesh"};
    hv::String rounding {"relative"};
    double radius = 0.0;
    double boxFrame[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    double boxSize[3] = {0, 0, 0};
    bool recomputeNormals = false;
    float smoothAngle = 0.0f; // radians, with 0.0001 added
    uint64_t uvChannelCount = 0;
    hv::BufRef polygonsView;
    hv::BufRef pointsView;
    hv::BufRef normalsView;
    hv::BufRef uvsView;
    hv::BufRef tangentsView;
    bool buffersChanged = false;
    bool geometryChanged = false;
    bool renderAsChanged = false;
    bool subdivisionChanged = false;
    bool displacementChanged = false;

    // Reads every field from the mesh node (without evaluating connections); creates and rewrites
    // the node's "__resolvedSubdivision__" input.
    void readFromNode(hv::didod_sdk::Node& node, bool ipr);
    // The five change flags from a comparison with the previous record.
    void updateChangeFlags(const MeshSettings& previous);
    bool needsSubdivision() const;
    bool needsDisplacement() const;
    // "renderAs", case ignored: "box" and "infinityCove", "sphere", "cylinder", "plane", "disk";
    // rendersAsMesh for any other text.
    bool rendersAsBox() const;
    bool rendersAsSphere() const;
    bool rendersAsCylinder() const;
    bool rendersAsPlane() const;
    bool rendersAsDisk() const;
    bool rendersAsMesh() const;
};

// The refinement level of a subdivision source for a final (ipr false) or interactive render,
// limited by the scene settings' "maxSubdivLevel"; never negative.
int64_t resolveSubdivisionLevel(const hv::didod_sdk::Input& source, bool ipr);

} // namespace hv::didod
