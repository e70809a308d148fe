#pragma once
// The nicknames that scene text written for any scene uses for the scene's well-known nodes
// ("nnsettings", "nncamera", ...): the command line's fragments and the pre- and post-process text
// of a USD file. Each stands for the scene's node of its role.
#include <vector>

#include "didod_sdk/api/Handles.h"
#include "hv_core/text/String.h"

namespace hv::didod_sdk {

struct SceneNickname {
    const char* nickname; // "nnregion"
    const char* role;     // "region node", as messages name it
    Node node;            // the scene's node of the role; null when it has none
};

// Every nickname with the scene's node of its role, in the order the texts replace them (one that
// begins another, as nncamera begins nncameraXform, after it).
std::vector<SceneNickname> sceneNicknames(const Scene& scene);
// Every nickname in that order, as a list in words: "nnstate, nnworld, ..., and nngroundPlane".
hv::String nicknameList();

// The first nickname that the text uses as a whole word while the scene has no node of its role
// (nor a node of the nickname's own name); null when there is none.
const SceneNickname* missingNickname(
    const std::vector<SceneNickname>& nicknames, const Scene& scene, const hv::String& text);

} // namespace hv::didod_sdk
