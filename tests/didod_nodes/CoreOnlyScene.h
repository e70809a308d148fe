#pragma once
// Scenes that load only the core node library: the node libraries directory is an empty one for
// the whole test program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "didod_sdk/api/Handles.h"

namespace coreonly {

class EmptyNodesDir : public ::testing::Environment {
public:
    void SetUp() override
    {
        char dir[] = "/tmp/didod-core-qnd-XXXXXX";
        if (::mkdtemp(dir)) m_dir = dir;
        setenv("DIDOD_NODES_DIR", m_dir.c_str(), 1);
    }
    void TearDown() override
    {
        if (!m_dir.empty()) ::rmdir(m_dir.c_str());
    }

private:
    std::string m_dir;
};

inline const auto* const g_env = ::testing::AddGlobalTestEnvironment(new EmptyNodesDir);

inline hv::didod_sdk::Scene coreScene()
{
    hv::didod_sdk::Scene scene;
    EXPECT_TRUE(scene.loadDefs(hv::String("")));
    return scene;
}

} // namespace coreonly
