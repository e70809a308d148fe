#pragma once
// Writing scenes and nodes as scene text (.qsa).
#include "didod_sdk/interfaces/AttrDecls.h"
#include "hv_core/fs/File.h"
#include "hv_core/text/String.h"
#include "hv_core/text/StringIO.h"

namespace hv::didod_sdk {
class SceneProgress;
namespace impl {
class Scene;
class Node;
class WrittenValues;

bool writeQsaScene(const Scene* scene, hv::StringIO& out, bool writeDefaults, SceneProgress* progress);
// Closes the file; false when any write or the close failed, and failure, when given, then receives
// the file's reason (empty when the system gave none). The values, when given, are written in place
// of their inputs' own.
bool writeQsaFile(const Scene* scene, hv::File& file, bool writeDefaults, SceneProgress* progress,
    const WrittenValues* values = nullptr, hv::String* failure = nullptr);
bool serializeQsaNode(const Node* node, hv::StringIO& out, bool writeDefaults, bool withDependencies);
hv::String writeQsaSceneText(const Scene* scene, bool writeDefaults, SceneProgress* progress);

class Input;
class AttrValue;

// The input's metadata default (an array element's from its array), or null.
const AttrValue* inputDefault(const Input* in);
// Whether an input's own value differs from its default; NaN components can count as default.
bool inputDiffersFromDefault(const Input* in, bool nanIsDefault);
// Whether the value, written for the input, differs from the input's default.
bool valueDiffersFromDefault(const Input* in, const AttrValue& value, bool nanIsDefault);

// Whether nodes of this node's type are left out of written scenes.
bool isUnwrittenNode(const interfaces::INode* node);

} // namespace impl
} // namespace hv::didod_sdk
