// Copying a node under a new name for a scene, and the point-cloud cache.
#include <cstdlib>
#include <cstring>

#include "hv_core/text/StringVector.h"
#include "didod_sdk/node/Input.h"
#include "didod_sdk/node/Output.h"
#include "didod_sdk/node/LibInfo.h"
#include "didod_sdk/node/Layout.h"
#include "didod_sdk/node/Node.h"

namespace hv::didod_sdk::impl {

Node* Node::duplicate(const Node* source, NodeScene* scene, const hv::String& name)
{
    Node* n = hv::newCounted<Node>(scene, source->m_type, name, source->m_bases);
    n->m_outerScene = nullptr;
    n->m_isAbstract = source->m_isAbstract;
    n->m_isInternal = source->m_isInternal;
    n->m_labels = source->m_labels;
    n->m_helps = source->m_helps;
    n->m_dirty = source->m_dirty;
    n->m_modifying = source->m_modifying;
    n->m_libInfo = source->m_libInfo;
    n->m_initProc = source->m_initProc;
    n->m_prepProc = source->m_prepProc;
    n->m_evalProc = source->m_evalProc;
    n->m_modifyProc = source->m_modifyProc;
    n->m_freeProc = source->m_freeProc;
    n->m_changedProc = source->m_changedProc;
    n->m_svgIcon = source->m_svgIcon;
    n->m_eventsMuted = true;
    n->m_layout = source->m_layout;
    n->m_inputs.reserve(source->m_inputs.size());
    {
        unsigned long count = 0;
        bool holdsNodes = false;
        const unsigned long inputs = source->m_inputs.size();
        for (unsigned long i = 0; i < inputs; ++i) {
            prefetchAhead(source->m_inputs.data(), i, inputs);
            count += source->m_inputs[i]->treeSize(holdsNodes);
        }
        InputBlocks blocks(count);
        for (Input* in : source->m_inputs) n->m_inputs.push_back(in->cloneFrom(n, nullptr, &blocks));
        if (holdsNodes)
            for (Input* in : n->m_inputs) in->remapClonedNodeRefs();
    }
    n->forgetMetaInput();
    n->m_outputs.reserve(source->m_outputs.size());
    for (Output* o : source->m_outputs) n->m_outputs.push_back(o->cloneFor(n));
    for (Output* o : n->m_outputs) o->afterClone();
    n->m_pointCloudHash = source->m_pointCloudHash;
    n->m_pointCloudDensity = source->m_pointCloudDensity;
    n->m_pointCloudLimit = source->m_pointCloudLimit;
    n->m_pointCloud = source->m_pointCloud;
    n->m_pointCloud.ptr = nullptr;
    if (source->m_pointCloud.count && source->m_pointCloud.ptr) {
        unsigned long bytes = source->m_pointCloud.count * hv::typeSize(source->m_pointCloud.type);
        n->m_pointCloud.ptr = std::malloc(bytes + 32);
        std::memcpy(n->m_pointCloud.ptr, source->m_pointCloud.ptr, bytes);
    }
    n->nodeInit();
    // A copy starts with its events on, whatever the source was doing when it was copied.
    n->m_eventsMuted = false;
    return n;
}

void Node::clearPointCloud()
{
    std::free(m_pointCloud.ptr);
    m_pointCloud = hv::BufRef();
    m_pointCloudHash = 0;
    m_pointCloudDensity = 1.0;
    m_pointCloudLimit = -1;
}

} // namespace hv::didod_sdk::impl
