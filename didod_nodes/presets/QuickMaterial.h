#pragma once
// The quick material: one small set of inputs and a `type`; Prep builds the hidden subgraph of
// that type under the name B = N + "_" + type and names its root on `outNode`. The type branches
// share the scope below; the finishing steps (opacity, normal, bevel, Prep of the subgraph) are
// QuickMaterial.cpp's.
#include "didod_nodes/presets/LayeredBlend.h"

namespace hv::didod_nodes {

struct QuickScope {
    Node node;    // the quick node
    Scene scene;  // where the hidden nodes live
    hv::String b; // N + "_" + type
    double r = 0; // roughness evaluated, clamped to 0..100
    double s = 0; // specularity evaluated, clamped to 0..1
    double t = 0; // translucence evaluated, clamped to 0..1

    Input in(const char* name) const { return node[hv::String(name)]; }
    // The hidden node B + suffix, found by name whatever its kind, else created of the kind.
    Node hidden(const char* suffix, const char* kind) { return hiddenNode(scene, b, suffix, kind); }
    // The root B + suffix of a branch: found or created, the quick inputs copied onto it.
    Node root(const char* suffix, const char* kind);
};

// The quick input mirrored: its stored value, then its connection (or none).
inline void mirrorQuick(const Node& target, const char* name, const Input& source)
{
    mirrorOnto(target, name, source, Mirror::Stored);
}
// A constant: the value written, the input disconnected.
template <class T>
void constant(const Node& target, const char* name, const T& value)
{
    put(target, name, value);
    if (target.hasInput(hv::String(name), AttrType::Null)) connectTo(target[hv::String(name)], Output());
}

// The type branches; each answers its root.
Node buildQuickCoated(QuickScope& q, bool ceramic);
Node buildQuickDiffuse(QuickScope& q);
Node buildQuickMetal(QuickScope& q);
Node buildQuickGlass(QuickScope& q);
Node buildQuickLiquid(QuickScope& q);
Node buildQuickEmitter(QuickScope& q);
Node buildQuickGem(QuickScope& q);
Node buildQuickArchGlass(QuickScope& q);
Node buildQuickLeaf(QuickScope& q);

} // namespace hv::didod_nodes
