#pragma once
// What the output guard's tests share: a small picture to read, the test scene saved in a folder.
#include <filesystem>
#include <string>

#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/CliTestSupport.h"
#include "tests/didod_cli/DidodProcess.h"

#include <gtest/gtest.h>

namespace output_guard_test {

using didod_cli_test::contains;

// A 2 x 2 picture of red and blue as a PNG.
inline const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00"
    "\x02\x08\x02\x00\x00\x00\xfd\xd4\x9a\x73\x00\x00\x00\x11\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf"
    "\x00\x04\x20\xe2\x3f\x90\x00\x00\x1b\xf2\x03\xfd\x5c\x61\x17\x8e\x00\x00\x00\x00\x49\x45\x4e"
    "\x44\xae\x42\x60\x82",
    69);

// A short render of the test scene into the folder, with statements added; saved as the named file.
inline std::string writeScene(const didod_cli_test::TempDir& dir, const std::string& name,
    const std::string& solver, const std::string& extra)
{
    didod_cli_test::SceneSpec spec;
    spec.outputDir = dir.path();
    spec.width = spec.height = 32;
    spec.minutes = 0.005;
    spec.solver = solver;
    spec.extra = extra;
    return dir.write(name, didod_cli_test::sceneText(spec));
}

inline std::string canonical(const std::string& path) { return std::filesystem::canonical(path).string(); }

// The render was refused before it started, exit code 1: the picture written would replace read,
// which the scene reads (the use begins so), and read keeps its bytes.
inline void expectRefused(const didod_cli_test::DidodRun& run, const std::string& written,
    const std::string& read, const std::string& use)
{
    EXPECT_EQ(run.status, 1) << run.both;
    EXPECT_TRUE(contains(run.err,
        "[ERROR] Cannot render: the picture " + written + " would replace " + canonical(read)
            + ", which the scene reads (" + use))
        << run.both;
    EXPECT_TRUE(contains(run.err, "); give another name with -o:.")) << run.both;
    EXPECT_FALSE(contains(run.both, "Start rendering")) << run.both;
    EXPECT_EQ(didod_cli_test::fileBytes(read), kPng);
}

} // namespace output_guard_test
