// Copying a node under a new name for a scene (sharing a definition's plain inputs until they
// are used), and the point-cloud cache.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hv_core/text/StringVector.h"
#include "didod_sdk/node/Input.h"
#include "didod_sdk/node/Output.h"
#include "didod_sdk/node/LibInfo.h"
#include "didod_sdk/node/Layout.h"
#include "didod_sdk/node/Node.h"

namespace hv::didod_sdk::impl {

namespace {

// Whether nodes made from a definition can share this input of it until they first ask for it:
// a plain or text value, not connected, whose copy would hold nothing of the copy's own.
bool shareable(const Input* in)
{
    switch (in->type()) {
#define HV_SHAREABLE(Name, T) case AttrType::Name:
        HV_ATTR_PLAIN_TYPES(HV_SHAREABLE)
#undef HV_SHAREABLE
    case AttrType::String:
        return !in->connected() && !in->isMeta();
    default:
        return false;
    }
}

} // namespace

const std::shared_ptr<const Node::SharedInputs>& Node::sharedInputsForCopies() const
{
    const unsigned long n = m_inputs.size();
    const SharedInputs* kept = m_sharedInputs.get();
    // The copy input i shares: kept while it still matches the input, null for one not shared.
    auto current = [&](unsigned long i) -> Input* {
        Input* slot = slotAt(i);
        if (isSharedSlot(slot)) return sharedOf(slot);
        if (!shareable(slot) || !kept || i >= kept->size() || !(*kept)[i]) return nullptr;
        Input* copy = (*kept)[i].get();
        return copy->sameValueAs(*slot) ? copy : nullptr;
    };
    bool upToDate = kept && kept->size() == n;
    for (unsigned long i = 0; upToDate && i < n; ++i) {
        Input* copy = current(i);
        upToDate = copy ? copy == (*kept)[i].get() : !(*kept)[i] && !shareable(slotAt(i));
    }
    if (upToDate) return m_sharedInputs;
    // Nodes made before keep the former set: the copies they share are never changed.
    auto fresh = std::make_shared<SharedInputs>(n);
    for (unsigned long i = 0; i < n; ++i) {
        if (Input* copy = current(i))
            (*fresh)[i] = hv::Ref<Input>::retain(copy);
        else if (Input* slot = slotAt(i); shareable(slot))
            (*fresh)[i] = hv::Ref<Input>::adopt(slot->cloneFrom(nullptr, nullptr));
    }
    m_sharedInputs = std::move(fresh);
    return m_sharedInputs;
}

Node* Node::duplicate(const Node* source, NodeScene* scene, const hv::String& name, bool shareDefaults)
{
    Node* n = hv::newCounted<Node>(scene, source->m_kind, name);
    n->m_outerScene = nullptr;
    n->m_dirty = source->m_dirty;
    n->m_modifying = source->m_modifying;
    n->m_eventsMuted = true;
    // Inputs shared with the source stay so in the copy (their copies never change); with
    // shareDefaults the copy also shares the source's plain and text inputs. A copy whose name
    // holds a meta part marks every input as meta, so it makes all of them its own.
    const bool canShare = !Input::metaUnder(n, nullptr, hv::String());
    std::shared_ptr<const SharedInputs> shared
        = canShare ? (shareDefaults ? source->sharedInputsForCopies() : source->m_sharedInputs) : nullptr;
    const unsigned long inputs = source->m_inputs.size();
    // The shared slot each input of the copy takes, or null for a copy of its own; the copies
    // are made in order, each seeing the inputs before it (a connection looks for "_meta").
    std::vector<Input*> sharedSlots(inputs, nullptr);
    n->m_inputs.reserve(inputs);
    {
        unsigned long count = 0;
        bool holdsNodes = false;
        for (unsigned long i = 0; i < inputs; ++i) {
            Input* slot = source->slotAt(i);
            if (shared && isSharedSlot(slot))
                sharedSlots[i] = slot;
            else if (shared && shareDefaults && i < shared->size() && (*shared)[i])
                sharedSlots[i] = sharedSlot((*shared)[i].get());
            else
                count += (isSharedSlot(slot) ? sharedOf(slot) : slot)->treeSize(holdsNodes);
        }
        InputBlocks blocks(count);
        for (unsigned long i = 0; i < inputs; ++i) {
            if (sharedSlots[i]) {
                n->m_inputs.push_back(sharedSlots[i]);
                continue;
            }
            if (i + 1 < inputs) prefetchInput(sharedOf(source->slotAt(i + 1)));
            Input* slot = source->slotAt(i);
            n->m_inputs.push_back(
                (isSharedSlot(slot) ? sharedOf(slot) : slot)->cloneFrom(n, nullptr, &blocks));
        }
        if (holdsNodes)
            for (Input* in : n->m_inputs)
                if (!isSharedSlot(in)) in->remapClonedNodeRefs();
        if (std::any_of(n->m_inputs.begin(), n->m_inputs.end(), isSharedSlot)) n->m_sharedInputs = shared;
    }
    n->forgetMetaInput();
    // The copy makes its outputs from the source's when first asked for.
    n->m_sharedOutputs = source->sharedOutputsForCopies();
    if (const PointCloudCache* from = source->m_pointCloud.get()) {
        n->m_pointCloud = std::make_unique<PointCloudCache>(*from);
        hv::BufRef& cloud = n->m_pointCloud->cloud;
        cloud.ptr = nullptr;
        if (from->cloud.count && from->cloud.ptr) {
            unsigned long bytes = from->cloud.count * hv::typeSize(from->cloud.type);
            cloud.ptr = std::malloc(bytes + 32);
            std::memcpy(cloud.ptr, from->cloud.ptr, bytes);
        }
    }
    n->nodeInit();
    // A copy starts with its events on, whatever the source was doing when it was copied.
    n->m_eventsMuted = false;
    return n;
}

void Node::clearPointCloud()
{
    if (m_pointCloud) std::free(m_pointCloud->cloud.ptr);
    m_pointCloud.reset();
}

} // namespace hv::didod_sdk::impl
