// Node inputs and the kinds they accept.
#include "didod_sdk/api/AcceptedNodes.h"

#include "hv_core/log/Log.h"

namespace hv::didod_sdk {

namespace {

// An input that names no kinds (one made without a definition too) accepts every kind.
bool refuses(const Input& input, const Node& held)
{
    return !held.isNullHandle() && !input.accepted().empty() && !input.accepts(held);
}

} // namespace

Node acceptedNode(const Input& input, bool evaluate)
{
    if (input.isNullHandle()) return Node();
    const Node held = input.asNode(evaluate, nullptr);
    return refuses(input, held) ? Node() : held;
}

Node acceptedNode(const Node& node, const char* input, bool evaluate)
{
    if (node.isNullHandle() || !node.hasInput(input, AttrType::Null)) return Node();
    return acceptedNode(node.input(input), evaluate);
}

Node acceptedNode(const Input& object, const char* input, bool evaluate)
{
    if (object.isNullHandle() || !object.hasInput(input, AttrType::Null)) return Node();
    return acceptedNode(object.input(input), evaluate);
}

bool warnIfRefused(const Input& input)
{
    if (input.isNullHandle() || input.type() != AttrType::Node) return false;
    const Node held = input.asNode(false, nullptr);
    if (!refuses(input, held)) return false;
    // The input's path below its node: "material", "overrides.background", "children[2]".
    const Node owner = input.node();
    const hv::String path = input.path();
    const hv::String prefix = owner.name() + ".";
    const hv::String name = path.startsWith(prefix) ? path.substring(prefix.len()) : input.name();
    hv::logWarning("Ignoring '%s' node '%s' assigned to '%s' input on '%s' node '%s'.", held.name().buf(),
        held.type().buf(), name.buf(), owner.type().buf(), owner.name().buf());
    return true;
}

} // namespace hv::didod_sdk
