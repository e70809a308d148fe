#pragma once
// Shared pieces of the definition-reader tests: a scene with a log of its own and small
// library texts.
#include <mutex>
#include <string>
#include <vector>

#include "didod_sdk/attr/AttrInfo.h"
#include "didod_sdk/node/Input.h"
#include "didod_sdk/node/Node.h"
#include "didod_sdk/scene/Scene.h"
#include "hv_core/log/Log.h"
#include "tests/LogCapture.h"

namespace defstest {

using hv::didod_sdk::AttrType;
using hv::didod_sdk::impl::AttrInfo;
using hv::didod_sdk::impl::Input;
using hv::didod_sdk::impl::Node;
using hv::didod_sdk::impl::Scene;

// Every log line, in order, while it lives: without line ends, empty lines left out.
class LogLines : public hvtest::LogCapture {
public:
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        for (std::string line : LogCapture::lines()) {
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            if (!line.empty()) out.push_back(line);
        }
        return out;
    }
    // The lines that hold "QND: ", without anything before that marker.
    std::vector<std::string> qnd() const
    {
        std::vector<std::string> out;
        for (const std::string& l : lines()) {
            const size_t at = l.find("QND: ");
            if (at != std::string::npos) out.push_back(l.substr(at));
        }
        return out;
    }
};

// A scene held by one reference.
class DefScene {
public:
    DefScene() : m_scene(static_cast<Scene*>(impl_createScene())) { m_scene->incRef(); }
    ~DefScene() { m_scene->decRef(); }
    DefScene(const DefScene&) = delete;
    DefScene& operator=(const DefScene&) = delete;
    Scene* operator->() const { return m_scene; }
    Scene* get() const { return m_scene; }
    Node* def(const char* type) const { return static_cast<Node*>(m_scene->findDef(hv::String(type))); }

private:
    Scene* m_scene;
};

// A loose library: libInfo with a prefix, the root type "node" and the given members.
inline std::string library(const std::string& members)
{
    std::string text = R"({"libInfo": {"prefix": "t", "version": "1", "sdkVersion": "1"},
        "node": {"inputs": {"name": {"type": "string"}, "_libID": {"type": "string"},
                            "_libPrefix": {"type": "string"}}})";
    if (!members.empty()) text += ",\n" + members;
    return text + "}";
}

// A library holding one type "t" with the given inputs object.
inline std::string inputsLibrary(const std::string& inputs)
{
    return library(R"("t": {"inputs": )" + inputs + "}");
}

inline Input* inputOf(Node* def, const char* path)
{
    return def ? def->parseInputPath(hv::String(path)) : nullptr;
}

} // namespace defstest
