// The node inputs of a scene that hold a node of a kind they do not accept, named as a render starts.
#include <vector>

#include "didod_sdk/api/AcceptedNodes.h"
#include "didod_sdk/node/Input.h"
#include "didod_sdk/node/Node.h"
#include "didod_sdk/scene/Scene.h"

namespace hv::didod_sdk {

namespace {

void warnUnder(impl::Input* input)
{
    if (!input) return;
    if (input->type() == AttrType::Node) {
        warnIfRefused(Input(input));
        return;
    }
    if (input->type() != AttrType::Array && input->type() != AttrType::Object) return;
    for (unsigned long i = 0; i < input->inputCount(); ++i)
        warnUnder(static_cast<impl::Input*>(input->input(i)));
}

} // namespace

void warnOfRefusedNodes(const Scene& scene)
{
    const impl::Scene* s = static_cast<const impl::Scene*>(scene.impl());
    impl::Node* state = s ? static_cast<impl::Node*>(s->state(false)) : nullptr;
    if (!state) return;
    std::vector<impl::Node*> nodes {state};
    state->collectDependencies(nodes, false);
    for (impl::Node* node : nodes)
        for (unsigned long i = 0; i < node->inputCount(); ++i)
            if (!node->inputIsShared(i)) warnUnder(static_cast<impl::Input*>(node->input(i)));
}

} // namespace hv::didod_sdk
