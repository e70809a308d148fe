// What an imported empty prim holds: its transform node keeps sharing the definition's inputs
// that the import leaves as they are, so each empty Xform makes only the few inputs written.
#include <string>

#include "tests/didod_sdk/UsdImportSupport.h"
#include "didod_sdk/interfaces/IInput.h"
#include "didod_sdk/node/Node.h"

namespace {

using namespace usdimporttest;

std::string emptyPrims(int count)
{
    std::string body;
    for (int i = 0; i < count; ++i) body += "def Xform \"X" + std::to_string(i) + "\" {}\n";
    return usda(body);
}

TEST_F(UsdImport, AnEmptyPrimMakesOnlyTheInputsTheImportWrites)
{
    // Inputs made by importing count empty prims into a scene of the core kinds.
    auto inputsMade = [this](int count, Scene& scene, Node& root) {
        const long before = impl_inputInstanceCount();
        EXPECT_EQ(importText("empty" + std::to_string(count) + ".usda", emptyPrims(count), scene, root), 0);
        return impl_inputInstanceCount() - before;
    };
    Scene few = coreScene(), many = coreScene();
    Node fewRoot, manyRoot;
    const long perPrim = (inputsMade(60, many, manyRoot) - inputsMade(10, few, fewRoot)) / 50;
    // The step written with its object and time, the display name, the parent's element, the
    // material and children that the light check and the path walk read; a transform copying
    // its definition's inputs makes more than twice as many.
    EXPECT_LE(perPrim, 8);

    const auto* node
        = static_cast<const hv::didod_sdk::impl::Node*>(many.findNode(manyRoot.id() + "_X7_xf").impl());
    ASSERT_NE(node, nullptr);
    for (const char* name : {"channels", "materials", "renderFlags", "subdivision", "visibility"}) {
        SCOPED_TRACE(name);
        const long at = node->indexOfInputNoCase(name);
        ASSERT_GE(at, 0);
        EXPECT_TRUE(node->inputIsShared(static_cast<unsigned long>(at)));
    }
}

} // namespace
