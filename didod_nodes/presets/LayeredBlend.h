#pragma once
// What the principled and uber presets share: an ordered blend of four members (conductor,
// subsurface, dielectric, Oren-Nayar) fed by a weighted base colour, and the rule that places
// the members in the blend's elements by the metallic, subsurface and transmission weights.
// Each helper writes the final state of what it owns once, through the writes of SmartPreset.h.
#include "didod_nodes/presets/SmartPreset.h"

namespace hv::didod_nodes {

// How a preset input reaches a hidden input: its stored value (principled) or its value evaluated
// through the connection (uber); the connection is mirrored either way.
enum class Mirror { Stored, Evaluated };

void mirrorInput(Input destination, const Input& source, Mirror mode);
// mirrorInput onto the named input of a hidden node (created there when missing).
void mirrorOnto(const Node& node, const char* name, const Input& source, Mirror mode);

// The four members of the blend.
struct BlendMembers {
    Node conductor, subsurface, dielectric, orenNayar;
};

// The reflectance of the Oren-Nayar and conductor members from base.weight and base.color: the
// weighted colour, black for a weight below 1e-6, the colour's complexIor output as it is, or a
// colour-blend node N + "_blendColorAO" (with N + "_baseWeightS2V" for a connected weight).
void wireBaseColor(
    Scene& scene, const hv::String& presetName, const Input& base, const BlendMembers& members, Mirror mode);

// The element indices of the members in `materials`.
struct MemberElements {
    unsigned long conductor, subsurface, dielectric, orenNayar;
};

// Fills `chosen` (indexed by element) with the members the weights select: the conductor when
// metallic is present, the subsurface unless metallic is full, the dielectric unless either is
// full, the Oren-Nayar base unless any of the three is full. Writes the `opacity` of each element
// that gets a weighted member (stored weight clamped to 0..1 times 100, its connection mirrored;
// 100 for the Oren-Nayar base).
void chooseMembers(const Node& blend, const MemberElements& at, const BlendMembers& members,
    const Input& metallic, const Input& subsurfaceWeight, const Input& transmissionWeight, Node* chosen);

// Writes the `material` of elements 0 .. count - 1 of the blend's `materials` from chosen.
void setBlendMaterials(const Node& blend, const Node* chosen, unsigned long count);

// A weight input is on when connected or its stored value exceeds the threshold.
bool connectedOrAbove(const Input& in, double threshold);

} // namespace hv::didod_nodes
