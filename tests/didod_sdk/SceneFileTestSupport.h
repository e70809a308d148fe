#pragma once
// Shared pieces of the scene file and upgrade tests: the fixture node types, a scene that
// holds them, and a private HOME and TMPDIR for each test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/didod_sdk/DefsTestSupport.h"
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/scene/Scene.h"

namespace scenefiles {

using hv::didod_sdk::AttrType;
using hv::didod_sdk::Input;
using hv::didod_sdk::Node;
using hv::didod_sdk::Scene;

inline std::string dataDir() { return std::string(HV_TEST_DATA_DIR) + "/scenes"; }

inline std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// A new scene with the fixture node types.
inline Scene fixtureScene()
{
    Scene scene;
    EXPECT_TRUE(scene.parseDefs(readText(dataDir() + "/scene_nodes.qnd").c_str()));
    return scene;
}

inline hv::didod_sdk::impl::Scene* impl_scene(const Scene& s)
{
    return static_cast<hv::didod_sdk::impl::Scene*>(s.impl());
}

inline bool ok(const Node& n) { return !n.isNullHandle(); }
inline bool ok(const Input& i) { return !i.isNullHandle(); }

// HOME and TMPDIR point into a folder of the test's own, removed at the end.
class SceneFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "didod-sdkfiles-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        save("HOME", m_home);
        save("TMPDIR", m_tmp);
        std::filesystem::create_directories(m_root + "/home");
        std::filesystem::create_directories(m_root + "/tmp");
        std::filesystem::create_directories(m_root + "/work");
        setenv("HOME", (m_root + "/home").c_str(), 1);
        setenv("TMPDIR", (m_root + "/tmp").c_str(), 1);
    }
    void TearDown() override
    {
        restore("HOME", m_home);
        restore("TMPDIR", m_tmp);
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    // A path inside the test's working folder.
    std::string work(const std::string& name) const { return m_root + "/work/" + name; }
    std::string tmpDir() const { return m_root + "/tmp"; }

    std::string m_root;

private:
    struct Saved {
        bool had = false;
        std::string value;
    };
    static void save(const char* name, Saved& s)
    {
        const char* v = getenv(name);
        s.had = v != nullptr;
        s.value = v ? v : "";
    }
    static void restore(const char* name, const Saved& s)
    {
        if (s.had)
            setenv(name, s.value.c_str(), 1);
        else
            unsetenv(name);
    }
    Saved m_home, m_tmp;
};

} // namespace scenefiles
