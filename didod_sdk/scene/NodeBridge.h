#pragma once
// The few steps of the scene that need the node and input implementations themselves
// rather than their interfaces.
#include "didod_sdk/interfaces/AttrDecls.h"
#include "hv_core/ds/Vector.h"
#include "hv_core/text/String.h"

namespace hv::didod_sdk::impl {

class Scene;
class AttrValue;
struct InputPathPart;

using interfaces::IInput;
using interfaces::INode;

// Points the node's scene pointers at the scene (null detaches it).
void setNodeScene(INode* node, Scene* scene);
// A definition node of a type: base "node", one String input "name"; one reference.
INode* newDefinitionNode(Scene* scene, const hv::String& type);
// A node copied from a definition under a name, belonging to the scene; one reference. With
// shareDefaults, its plain and text inputs stay the definition's until first asked for.
INode* instantiateNode(Scene* scene, INode* definition, const hv::String& name, bool shareDefaults = false);
// Renames the node object (its inputs' and outputs' paths follow).
bool setNodeName(INode* node, const hv::String& name);
void nodeNotifyRemoved(INode* node);
// Dirty after values were put back without notifications: the scene's kept hash goes too.
void nodeMarkChanged(INode* node);
void nodeNotifyConverted(INode* oldNode, INode* newNode);
IInput* resolveNodeInputPath(INode* node, const hv::ds::Vector<InputPathPart>& parts);

// The stored value of an input (read, not copied), or null.
const AttrValue* inputValue(IInput* input);
// Assigns a whole value through the input's setters, with its events.
bool setInputValue(IInput* input, const AttrValue& value);
// Display text of a value ("null", "true", numbers, text, ...).
hv::String valueDisplayText(const AttrValue& value);
// A new, empty node-library object (one reference) and the load of its definition text.
interfaces::ILibInfo* newLibrary();
bool loadLibrary(interfaces::ILibInfo* library, const hv::String& text, const hv::String& path);

// Enum label of a value text of an enum input; empty when there is none.
hv::String enumLabel(IInput* input, const hv::String& valueText);

} // namespace hv::didod_sdk::impl
