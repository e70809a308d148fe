#include <gtest/gtest.h>

#include <dlfcn.h>

#include "didod_sdk/defs/NodeLoading.h"
#include "didod_sdk/node/ProgramSymbols.h"
#include "tests/didod_sdk/DefsTestSupport.h"

using hv::didod_sdk::impl::programSymbol;

namespace {

void* loaderSymbol(const char* name) { return dlsym(RTLD_DEFAULT, name); }

} // namespace

TEST(ProgramSymbols, TheProgramsOwnDefinitionsMatchTheLoader)
{
    // Exported by the SDK the program links whole, and by this test program itself.
    for (const char* name : {"impl_createScene", "selfKindInit", "selfKindChanged", "halfKindInit"}) {
        bool usable = false;
        void* own = programSymbol(name, usable);
        EXPECT_TRUE(usable) << name;
        EXPECT_NE(own, nullptr) << name;
        EXPECT_EQ(own, loaderSymbol(name)) << name;
    }
}

TEST(ProgramSymbols, EveryCoreProcedureNameResolvesAsTheLoaderResolvesIt)
{
    defstest::DefScene scene;
    ASSERT_TRUE(hv::didod_sdk::impl::loadNodeDefs(scene.get(), hv::String("load-core-nodes-only")));
    const hv::StringVector types = scene->nodeTypes();
    ASSERT_GT(types.size(), 100u);
    for (unsigned long i = 0; i < types.size(); ++i)
        for (const char* suffix : {"Init", "Prep", "Eval", "Modify", "Changed", "Free"}) {
            const hv::String name = types[i] + suffix;
            bool usable = false;
            void* own = programSymbol(name.buf(), usable);
            ASSERT_TRUE(usable) << name.buf();
            EXPECT_EQ(own, loaderSymbol(name.buf())) << name.buf();
        }
}

TEST(ProgramSymbols, NamesTheProgramDoesNotDefineAreNotFound)
{
    // malloc is the C library's: the program only imports it, and the libraries are not asked.
    for (const char* name : {"noSuchProcedureAnywhereInit", "malloc", ""}) {
        bool usable = false;
        EXPECT_EQ(programSymbol(name, usable), nullptr) << name;
        EXPECT_TRUE(usable) << name;
    }
    bool usable = true;
    EXPECT_EQ(programSymbol(nullptr, usable), nullptr);
}
