// The scene's well-known nodes by nickname.
#include "didod_sdk/api/SceneNicknames.h"

#include <cctype>
#include <cstring>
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

} // namespace

std::vector<SceneNickname> sceneNicknames(const Scene& scene)
{
    const Node camera = scene.camera();
    const Path cameraPath = scene.cameraPath();
    return {
        {"nnstate", "state", scene.state(true)},
        {"nnworld", "world", scene.world(true)},
        {"nnsettings", "settings", scene.settings(true)},
        {"nnbeautyPass", "beauty pass", scene.beautyPass()},
        {"nncameraXform", "camera transform", cameraPath.isNullHandle() ? Node() : cameraPath.parent(0)},
        {"nncamera", "camera", camera},
        {"nnlens", "lens node", cameraInput(camera, "lens")},
        {"nnsensor", "sensor node", cameraInput(camera, "sensor")},
        {"nnregion", "region node", cameraInput(camera, "region")},
        {"nnenvironment", "environment", scene.environment()},
        {"nnsun", "sun", scene.sun()},
        {"nngroundPlane", "ground plane", scene.groundPlane()},
    };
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
