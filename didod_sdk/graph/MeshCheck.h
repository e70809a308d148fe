#pragma once
// Checks that the buffers of a mesh node agree with each other; the first problem comes
// back as one line of text.
#include <vector>

#include "didod_sdk/interfaces/AttrDecls.h"
#include "hv_core/text/String.h"
#include "hv_core/text/StringVector.h"

namespace hv::didod_sdk::impl {

struct MeshCheckReport {
    hv::String message;                   // empty when the mesh passes
    unsigned int pointsNeeded = 0;        // largest polygon index + 1
    std::vector<unsigned int> uvChannels; // per step examined
};

// Largest index of the "polygons" buffer plus 1 (in 32 bits); 0 for a node that is no mesh.
unsigned int meshPointsNeeded(interfaces::INode* node);
// True when the mesh passes or is skipped; false with the report's message set.
bool validateMesh(interfaces::INode* node, MeshCheckReport& report);
// The message of validateMesh; empty when the mesh is fine.
hv::String checkMeshMessage(interfaces::INode* node);
// The messages of the failing meshes, in order.
hv::StringVector checkMeshesMessages(const std::vector<interfaces::INode*>& nodes);

} // namespace hv::didod_sdk::impl
