// The bundled sample scene: every node kind and input it names exists, and it renders.
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"
#include "tests/didod_nodes/CoreOnlyScene.h"

#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <fstream>
#include <regex>

using namespace didod_cli_test;
namespace sdk = hv::didod_sdk;

namespace {

const std::string kDemo = std::string(HV_SOURCE_DIR) + "/samples/demo.qsa";

} // namespace

// The reader passes over unknown kinds and inputs quietly, so the text is checked line by line.
TEST(SampleScene, NamesOnlyKindsAndInputsThatExist)
{
    sdk::Scene scene = coreonly::coreScene();
    ASSERT_FALSE(scene.read(kDemo.c_str(), false, nullptr).isNullHandle());
    std::ifstream in(kDemo);
    std::string line;
    std::regex declaration(R"(^([A-Za-z]\w*) ([A-Za-z]\w*)[:;]\s*$)");
    std::regex assignment(R"(^\s+\.([A-Za-z]\w*)[^=]*=.*;\s*$)");
    sdk::Node current;
    int declarations = 0, assignments = 0;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_match(line, m, declaration)) {
            current = scene.findNode(m[2].str().c_str());
            ASSERT_FALSE(current.isNullHandle()) << line;
            EXPECT_EQ(std::string(current.type().c_str()), m[1].str()) << line;
            ++declarations;
        } else if (std::regex_match(line, m, assignment)) {
            ASSERT_FALSE(current.isNullHandle()) << line;
            EXPECT_FALSE(current.input(m[1].str().c_str()).isNullHandle())
                << current.type().c_str() << " has no input " << m[1].str();
            ++assignments;
        } else {
            EXPECT_TRUE(line.empty() || line[0] == '#') << "unexpected line: " << line;
        }
    }
    EXPECT_GT(declarations, 0);
    EXPECT_GT(assignments, 0);
    // What the demo is made of.
    for (const char* kind :
        {"lambert", "conductor", "glass", "areaLight", "skyDome", "groundPlane", "camera"})
        EXPECT_FALSE(scene.nodes(hv::String(kind), false).empty()) << kind;
    EXPECT_FALSE(scene.beautyPass().isNullHandle());
    EXPECT_FALSE(scene.camera().isNullHandle());
}

TEST(SampleScene, RendersASmallCopyToAnSrgbPng)
{
    TempDir dir;
    std::string out = dir.file("demo.png");
    DidodRun run
        = runDidod({"-i:" + kDemo, "-o:" + out, "-res:64x36", "-pf:with beauty:\n  .timeLimit = 0.0333;\n"});
    if (refusedForLackOfSolver(run.both)) {
        EXPECT_EQ(run.status, 2) << run.both;
        EXPECT_NE(run.err.find("Failed to start rendering input file."), std::string::npos) << run.err;
        return;
    }
    ASSERT_EQ(run.status, 0) << run.both;
    EXPECT_NE(run.out.find(" Done.\n"), std::string::npos);
    auto image = OIIO::ImageInput::open(out);
    ASSERT_TRUE(image) << OIIO::geterror();
    const OIIO::ImageSpec& spec = image->spec();
    EXPECT_EQ(spec.width, 64);
    EXPECT_EQ(spec.height, 36);
    EXPECT_EQ(spec.format, OIIO::TypeDesc::UINT8);
    std::vector<unsigned char> pixels(size_t(spec.width) * spec.height * spec.nchannels);
    ASSERT_TRUE(image->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::UINT8, pixels.data()));
    // Lit: the picture is neither black nor a single colour.
    unsigned lo = 255, hi = 0;
    for (size_t i = 0; i < pixels.size(); i += spec.nchannels) {
        lo = std::min<unsigned>(lo, pixels[i]);
        hi = std::max<unsigned>(hi, pixels[i]);
    }
    EXPECT_GT(hi, 40u);
    EXPECT_GT(hi - lo, 20u);
}
