// The scene's well-known nodes by nickname.
#include "didod_sdk/api/SceneNicknames.h"

#include <cctype>
#include <cstring>
#include <iterator>
#include <string_view>

namespace hv::didod_sdk {

namespace {

Node cameraInput(const Node& camera, const char* name)
{
    return camera.isNullHandle() ? Node() : camera.input(name).asNode(false, nullptr);
}

bool wordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Whether the word occurs in the text with no letter, digit or '_' on either side.
bool usesWord(std::string_view text, std::string_view word)
{
    for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const size_t end = at + word.size();
        if ((at == 0 || !wordChar(text[at - 1])) && (end == text.size() || !wordChar(text[end]))) return true;
    }
    return false;
}

Node cameraTransform(const Scene& scene)
{
    const Path path = scene.cameraPath();
    return path.isNullHandle() ? Node() : path.parent(0);
}

// Each nickname with its role and how the scene's node of the role is found, in the order the texts
// replace them.
struct NicknameRole {
    const char* nickname;
    const char* role;
    Node (*node)(const Scene&);
};
const NicknameRole kRoles[] = {
    {"nnstate", "state", [](const Scene& s) { return s.state(true); }},
    {"nnworld", "world", [](const Scene& s) { return s.world(true); }},
    {"nnsettings", "settings", [](const Scene& s) { return s.settings(true); }},
    {"nnbeautyPass", "beauty pass", [](const Scene& s) { return s.beautyPass(); }},
    {"nncameraXform", "camera transform", &cameraTransform},
    {"nncamera", "camera", [](const Scene& s) { return s.camera(); }},
    {"nnlens", "lens node", [](const Scene& s) { return cameraInput(s.camera(), "lens"); }},
    {"nnsensor", "sensor node", [](const Scene& s) { return cameraInput(s.camera(), "sensor"); }},
    {"nnregion", "region node", [](const Scene& s) { return cameraInput(s.camera(), "region"); }},
    {"nnenvironment", "environment", [](const Scene& s) { return s.environment(); }},
    {"nnsun", "sun", [](const Scene& s) { return s.sun(); }},
    {"nngroundPlane", "ground plane", [](const Scene& s) { return s.groundPlane(); }},
};

} // namespace

std::vector<SceneNickname> sceneNicknames(const Scene& scene)
{
    std::vector<SceneNickname> nicknames;
    for (const NicknameRole& r : kRoles) nicknames.push_back({r.nickname, r.role, r.node(scene)});
    return nicknames;
}

hv::String nicknameList()
{
    hv::String list;
    const size_t count = std::size(kRoles);
    for (size_t i = 0; i < count; ++i)
        list += hv::String(i == 0 ? "" : i + 1 == count ? ", and " : ", ") + kRoles[i].nickname;
    return list;
}

const SceneNickname* missingNickname(
    const std::vector<SceneNickname>& nicknames, const Scene& scene, const hv::String& text)
{
    const std::string_view view(text.buf(), text.len());
    for (const SceneNickname& n : nicknames)
        if (n.node.isNullHandle() && usesWord(view, n.nickname) && scene.findNode(n.nickname).isNullHandle())
            return &n;
    return nullptr;
}

} // namespace hv::didod_sdk
