// The geometry modifiers of the changed geometry leaves, applied in parallel over the leaves
// (each leaf's modifiers in array order on one thread), with tangent frames regenerated after a
// modifier that declares it writes points or UVs.
#include <atomic>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include "didod/core/update/Preprocess.h"
#include "didod_sdk/api/AcceptedNodes.h"
#include "didod_sdk/interfaces/ModifyFlags.h"
#include "didod_sdk/node/Node.h"
#include "hv_core/text/StringVector.h"

namespace hv::didod_sdk {

namespace {

// True when the modifier's "modifies" list (split at ',', empty parts dropped, untrimmed) holds
// "points" or "uvs" exactly.
bool modifiesPointsOrUvs(const Node& modifier)
{
    if (!modifier.hasInput(hv::String("modifies"), AttrType::Null)) return false;
    const hv::StringVector parts = modifier[hv::String("modifies")].asString(false, nullptr).split(',', true);
    return parts.contains(hv::String("points"), false) || parts.contains(hv::String("uvs"), false);
}

struct TbbExecuteGeoModifiers {
    const NodeVector& nodes;
    hv::didod::UpdateFlags& flags;
    std::atomic<int32_t>& success;

    void operator()(const tbb::blocked_range<int>& range) const
    {
        for (int i = range.begin(); i != range.end(); ++i) {
            if (success.load() == 0) return;
            Node node = nodes[static_cast<unsigned long>(i)];
            auto* impl = dynamic_cast<impl::Node*>(node.impl());
            if (!impl) continue;
            impl->beginModify();
            impl->restoreModifiedInputs();
            const Input modifiers = node.hasInput(hv::String("modifiers"), AttrType::Null)
                ? node[hv::String("modifiers")]
                : Input();
            for (unsigned long j = 0; j < modifiers.inputCount(); ++j) {
                Node modifier = hv::didod_sdk::acceptedNode(modifiers[j]);
                if (modifier.isNullHandle() || !modifier.hasNodeModify()) continue;
                interfaces::ModifyFlags change;
                if (!modifier.nodeModify(&change, node)) continue;
                node.setDirty(true);
                std::atomic_ref<bool>(flags.instances).store(true);
                if (modifiesPointsOrUvs(modifier) && !generateMeshTangents(node, true)) success.store(0);
            }
            impl->endModify();
        }
    }
};

} // namespace

bool executeGeoModifiers(const NodeVector& leaves, hv::didod::UpdateFlags& flags)
{
    std::atomic<int32_t> success {1};
    if (!leaves.empty())
        tbb::parallel_for(tbb::blocked_range<int>(0, static_cast<int>(leaves.size()), 1),
            TbbExecuteGeoModifiers {leaves, flags, success}, tbb::auto_partitioner());
    return success.load() == 1;
}

} // namespace hv::didod_sdk
