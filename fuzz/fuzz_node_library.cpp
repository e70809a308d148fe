// Fuzzes the node-definition library reader: arbitrary text read into a fresh scene, with a
// small root library first so that types, bases, inputs and layouts meet existing ones.
#include <cstddef>
#include <cstdint>
#include <string>

#include "didod_sdk/defs/NodeLibrary.h"
#include "didod_sdk/scene/Scene.h"
#include "hv_core/log/Log.h"

namespace {

const char* kRoot = R"({"libInfo": {"prefix": "r", "version": "1", "sdkVersion": "1"},
    "node": {"inputs": {"name": {"type": "string"}, "_libID": {"type": "string"}, "_libPrefix": {"type": "string"}}},
    "base": {"inputs": {"v": {"type": "real"}, "o": {"type": "object", "inputs": {"a": {"type": "int"}}}},
             "layout": ["v", {"header": {"en": "H"}, "layout": ["o"]}, {"object": "o", "layout": ["a"]}]}})";

void quiet(void*, hv::LogType, const char*) { }

using hv::didod_sdk::impl::Scene;

// The root library is read once, into a template scene; every input starts from a copy.
Scene* g_root = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    hv::subscribeLog(nullptr, &quiet);
    g_root = static_cast<Scene*>(impl_createScene());
    g_root->incRef();
    hv::didod_sdk::impl::parseNodeLibrary(g_root, hv::String(kRoot), nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto* scene = static_cast<Scene*>(g_root->clone());
    scene->incRef();
    const std::string bytes(reinterpret_cast<const char*>(data), size); // terminated
    const hv::String text(bytes.c_str(), size);
    hv::didod_sdk::impl::parseNodeLibrary(scene, text, nullptr);
    scene->decRef();
    return 0;
}
