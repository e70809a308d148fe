// The inputs that place a scene's pictures and render images, by the kind of node that has them.
#include "didod_sdk/api/OutputPlaces.h"

namespace hv::didod_sdk {

namespace {

const struct {
    const char* kind;
    const char* input;
} kOutputPlaces[] = {{"settings", output_place::kDir}, {"settings", output_place::kName},
    {"renderPass", output_place::kPassName}, {"renderPass", output_place::kPassOverride},
    {"beautyPass", output_place::kDenoisedName}, {"beautyPass", output_place::kDenoisedOverride}};

// Connected, or holding a node or text other than the definition's default.
bool isSet(const Input& input)
{
    if (input.connected()) return true;
    if (input.type() == AttrType::Node) return !input.asNode(false, nullptr).isNullHandle();
    return input.asString(false, nullptr) != input.defaultVal<hv::String>(hv::String());
}

void clear(Input input)
{
    if (input.connected()) input.disconnect();
    if (input.type() == AttrType::Node)
        input.setNode(Node());
    else
        input.setString(input.defaultVal<hv::String>(hv::String()));
}

} // namespace

hv::StringVector outputPlaceKinds()
{
    hv::StringVector kinds;
    for (const auto& place : kOutputPlaces)
        if (!kinds.contains(place.kind)) kinds.push_back(place.kind);
    return kinds;
}

InputVector outputPlaceInputs(const Node& node)
{
    InputVector inputs;
    for (const auto& place : kOutputPlaces)
        if (node.isTypeOf(place.kind) && node.hasInput(place.input, AttrType::Null))
            inputs.push_back(node.input(place.input));
    return inputs;
}

hv::StringVector clearOutputPlaces(const NodeVector& nodes)
{
    hv::StringVector cleared;
    for (const Node& node : nodes)
        for (Input input : outputPlaceInputs(node)) {
            if (!isSet(input)) continue;
            clear(input);
            const hv::String name = node.type() + "." + input.name();
            if (!cleared.contains(name)) cleared.push_back(name);
        }
    return cleared;
}

} // namespace hv::didod_sdk
