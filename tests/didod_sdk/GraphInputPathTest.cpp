#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "didod_sdk/graph/InputPath.h"

using hv::didod_sdk::impl::InputPathPart;
using hv::didod_sdk::impl::splitInputPath;

TEST(GraphInputPath, SplitsPathsIntoNamedAndIndexedParts)
{
    struct Part {
        const char* name;
        int kind;
        long index;
    };
    struct Case {
        const char* path;
        std::vector<Part> parts;
    };
    const Case cases[] = {
        {"", {}},
        {"color", {{"color", 2, -1}}},
        {"xform.steps[0].xform", {{"xform", 1, -1}, {"steps", 4, -1}, {"[0]", 3, 0}, {"xform", 2, -1}}},
        {"steps[*]", {{"steps", 1, -1}, {"[*]", 2, -2}}},
        {"steps[x]", {{"steps", 1, -1}, {"[x]", 2, -3}}},
        {"a..b", {{"a", 1, -1}, {".b", 2, -1}}},
        {".a", {{".a", 2, -1}}},
        {"a[0", {{"a", 1, -1}, {"0", 2, -1}}},
        {"a[0][1]", {{"a", 1, -1}, {"[0]", 4, 0}, {"[1]", 2, 1}}},
        {"a.grid[2][3].x", {{"a", 1, -1}, {"grid", 4, -1}, {"[2]", 4, 2}, {"[3]", 3, 3}, {"x", 2, -1}}},
        // A sign is no index: "[-1]" would stand for "no index", "[-2]" for "[*]".
        {"a[-1]", {{"a", 1, -1}, {"[-1]", 2, -3}}},
        {"a[+2]", {{"a", 1, -1}, {"[+2]", 2, -3}}},
        {"a]", {{"", 2, -3}}},
        {"a[]", {{"a", 1, -1}, {"[]", 2, -3}}},
        {"]]]", {{"", 2, -3}, {"]]", 2, -3}, {"]]", 2, -3}}},
        {"a[99999999999999999999999]", {{"a", 1, -1}, {"[99999999999999999999999]", 2, -3}}},
        {"n.arr[12].obj.leaf",
            {{"n", 1, -1}, {"arr", 4, -1}, {"[12]", 3, 12}, {"obj", 3, -1}, {"leaf", 2, -1}}},
    };
    for (const Case& c : cases) {
        const auto parts = splitInputPath(c.path);
        ASSERT_EQ(parts.size, c.parts.size()) << c.path;
        for (unsigned long i = 0; i < parts.size; ++i) {
            EXPECT_STREQ(parts.data[i].name.buf(), c.parts[i].name) << c.path << " part " << i;
            EXPECT_EQ(parts.data[i].kind, c.parts[i].kind) << c.path << " part " << i;
            EXPECT_EQ(parts.data[i].index, c.parts[i].index) << c.path << " part " << i;
        }
    }
}
