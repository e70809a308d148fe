// The clip plane's refresh from its node: re-read on a new or changed node, else the valid flag.
#include <gtest/gtest.h>

#include "tests/didod_core/ProceduralFixture.h"
#include "didod/core/surfaces/ClipPlane.h"

using namespace hv::didod;

TEST(ClipPlane, UpdateReadsOpaqueOnANewOrChangedNode)
{
    proctest::Fixture f;
    scenekit::define(f.s.get(), "clipPlane", {}, {{"opaque", scenekit::AttrType::Bool}});
    hv::didod_sdk::Node node(f.s->createNode("clipPlane", "c", ""));
    ASSERT_TRUE(node.input(hv::String("opaque")).set(true));
    ClipPlane plane;
    plane.valid = false;
    EXPECT_TRUE(plane.update(node));
    EXPECT_TRUE(plane.opaque);
    EXPECT_TRUE(plane.valid);
    node.setDirty(false);
    plane.valid = false;
    EXPECT_FALSE(plane.update(node)); // seen and unchanged: the valid flag as it is
    ASSERT_TRUE(node.input(hv::String("opaque")).set(false));
    EXPECT_TRUE(node.dirty(true));
    EXPECT_TRUE(plane.update(node));
    EXPECT_FALSE(plane.opaque);
}
