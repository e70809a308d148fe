// Copying a node under a new name for a scene (sharing a definition's inputs that hold nothing
// of the copy's own until they are used), and the point-cloud cache.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "hv_core/text/StringVector.h"
#include "didod_sdk/node/Input.h"
#include "didod_sdk/node/Output.h"
#include "didod_sdk/node/LibInfo.h"
#include "didod_sdk/node/Layout.h"
#include "didod_sdk/node/Node.h"

namespace hv::didod_sdk::impl {

namespace {

// Whether nodes made from a definition can share this input of it until they first ask for it:
// not connected, not meta, and holding nothing of a copy's own: a plain or text value, an empty
// node reference or buffer, or an array or object of such inputs. Under a material, the inputs
// of a "preview" object hash only on a node of their own, so that object is not shared.
bool shareable(const Input* in, bool material)
{
    if (in->connected() || in->isMeta()) return false;
    switch (in->type()) {
#define HV_SHAREABLE(Name, T) case AttrType::Name:
        HV_ATTR_PLAIN_TYPES(HV_SHAREABLE)
#undef HV_SHAREABLE
    case AttrType::String:
        return true;
    case AttrType::Node:
        return !in->value().p.node;
    case AttrType::Buffer:
        return !in->value().p.block.data;
    case AttrType::Array:
    case AttrType::Object:
        if (material && in->nameText() == "preview") return false;
        for (unsigned long i = 0; i < in->inputCount(); ++i)
            if (!shareable(in->child(i), material)) return false;
        return true;
    default:
        return false;
    }
}

} // namespace

const hv::Ref<Node::SharedInputs>& Node::sharedInputsForCopies() const
{
    // duplicate, the one caller, has made the values read into this node its own.
    const unsigned long n = m_inputs.size();
    const SharedInputs* kept = m_sharedInputs.get();
    static const hv::String materialKind("material");
    const bool material = isTypeOf(materialKind);
    // The copy input i shares: kept while it still matches the input, null for one not shared.
    auto current = [&](unsigned long i) -> Input* {
        Input* slot = slotAt(i);
        if (isSharedSlot(slot)) return sharedOf(slot);
        if (!shareable(slot, material) || !kept || i >= kept->items.size() || !kept->items[i]) return nullptr;
        Input* copy = kept->items[i].get();
        return copy->sameValueAs(*slot) ? copy : nullptr;
    };
    bool upToDate = kept && kept->items.size() == n;
    for (unsigned long i = 0; upToDate && i < n; ++i) {
        Input* copy = current(i);
        upToDate = copy ? copy == kept->items[i].get() : !kept->items[i] && !shareable(slotAt(i), material);
    }
    if (upToDate) return m_sharedInputs;
    // Nodes made before keep the former set: the copies they share are never changed.
    auto fresh = hv::Ref<SharedInputs>::adopt(hv::newCounted<SharedInputs>(n));
    for (unsigned long i = 0; i < n; ++i) {
        if (Input* copy = current(i))
            fresh->items[i] = hv::Ref<Input>::retain(copy);
        else if (Input* slot = slotAt(i); shareable(slot, material))
            fresh->items[i] = hv::Ref<Input>::adopt(slot->cloneFrom(nullptr, nullptr));
    }
    m_sharedInputs = std::move(fresh);
    return m_sharedInputs;
}

Node* Node::duplicate(const Node* source, NodeScene* scene, const hv::String& name, bool shareDefaults)
{
    const unsigned long inputs = source->m_inputs.size();
    // Values read into the source are copied from inputs of its own.
    source->ownReadValues();
    // The copy's slots live in its own allocation, right after it.
    static_assert(sizeof(Node) % alignof(Input*) == 0);
    Node* n = new (SlotRoom {inputs}) Node(scene, source->m_kind, name);
    n->incRef();
    n->m_inputs.useRoom(reinterpret_cast<Input**>(reinterpret_cast<char*>(n) + sizeof(Node)), inputs);
    n->m_dirty = source->m_dirty;
    n->m_modifying = source->m_modifying;
    n->m_eventsMuted = true;
    // Inputs shared with the source stay so in the copy (their copies never change); with
    // shareDefaults the copy also shares the source's plain and text inputs. A copy whose name
    // holds a meta part marks every input as meta, so it makes all of them its own.
    const bool canShare = !Input::metaUnder(n, nullptr, hv::String());
    hv::Ref<SharedInputs> shared
        = canShare ? (shareDefaults ? source->sharedInputsForCopies() : source->m_sharedInputs) : nullptr;
    // The shared slot each input of the copy takes, or null for a copy of its own (on the stack
    // for the usual kinds); the copies are made in order, each seeing the inputs before it (a
    // connection looks for "_meta").
    constexpr unsigned long kLocalSlots = 32;
    Input* localSlots[kLocalSlots];
    std::unique_ptr<Input*[]> heapSlots;
    if (inputs > kLocalSlots) heapSlots = std::make_unique<Input*[]>(inputs);
    Input** sharedSlots = heapSlots ? heapSlots.get() : localSlots;
    {
        unsigned long count = 0;
        bool holdsNodes = false;
        for (unsigned long i = 0; i < inputs; ++i) {
            Input* slot = source->slotAt(i);
            sharedSlots[i] = nullptr;
            if (shared && isSharedSlot(slot))
                sharedSlots[i] = slot;
            else if (shared && shareDefaults && i < shared->items.size() && shared->items[i])
                sharedSlots[i] = sharedSlot(shared->items[i].get());
            else
                count += (isSharedSlot(slot) ? sharedOf(slot) : slot)->treeSize(holdsNodes);
        }
        InputBlocks blocks(count);
        for (unsigned long i = 0; i < inputs; ++i) {
            if (Input* slot = sharedSlots[i]) {
                n->m_inputs.push_back(slot);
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
    if (const Extras* extra = source->extrasIfMade(); extra && extra->pointCloud) {
        const PointCloudCache* from = extra->pointCloud.get();
        std::unique_ptr<PointCloudCache>& made = n->extras().pointCloud;
        made = std::make_unique<PointCloudCache>(*from);
        hv::BufRef& cloud = made->cloud;
        cloud.ptr = nullptr;
        if (from->cloud.count && from->cloud.ptr) {
            unsigned long bytes = from->cloud.count * hv::typeSize(from->cloud.type);
            cloud.ptr = std::malloc(bytes + 32);
            if (!cloud.ptr) {
                cloud.count = 0;
                throw std::bad_alloc();
            }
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
    Extras* extra = extrasIfMade();
    if (!extra || !extra->pointCloud) return;
    std::free(extra->pointCloud->cloud.ptr);
    extra->pointCloud.reset();
}

} // namespace hv::didod_sdk::impl
