#include "didod_sdk/graph/NodeSlots.h"

#include "didod_sdk/interfaces/INode.h"
#include "didod_sdk/interfaces/IOutput.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk {

namespace slots {

interfaces::IInput* findTypedInput(interfaces::INode* node, const hv::String& name, AttrType type)
{
    interfaces::IInput* in = node->findInput(name);
    if (!in) {
        hv::logError("Input '%s' not found on node '%s'.", name.buf(), node->name().buf());
        return nullptr;
    }
    if (in->type() != type) {
        hv::logError("Wrong type for '%s': %s.", in->path().buf(), attrTypeTraits(in->type()).name);
        return nullptr;
    }
    return in;
}

interfaces::IInput* resolveInput(interfaces::INode* node, const hv::String& name, AttrType type)
{
    interfaces::IInput* in = findTypedInput(node, name, type);
    if (!in) hv::logWarning("nodeInit() failed for %s", name.buf());
    return in;
}

bool prepFailed(const hv::String& name, bool nullInput)
{
    if (nullInput) hv::logError("Cannot prep '%s' due to null input.", name.buf());
    hv::logWarning("nodePrep() failed for %s", name.buf());
    return false;
}

} // namespace slots

bool NodeOutputSlot::init(interfaces::INode* node)
{
    output = node->output(name);
    if (output) return true;
    hv::logError("Output '%s' not found on node '%s'.", name.buf(), node->name().buf());
    hv::logWarning("nodeInit() failed for %s", name.buf());
    return false;
}

bool nullNodeInfoArgument(const char* what, const char* where)
{
    hv::logError("Null %s passed to %s.", what, where);
    return false;
}

} // namespace hv::didod_sdk
