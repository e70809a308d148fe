// The SDK icon table: loose names, the name list and rendering.
#include <gtest/gtest.h>

#include <string>

#include "didod_sdk/icons/SdkIcons.h"
#include "didod_sdk/image/Svg.h"
#include "hv_core/icons/Icons.h"

using namespace hv::didod_sdk::impl;

namespace {

TEST(SdkIcons, LooseNamesFindOneIcon)
{
    EXPECT_EQ(sdkIconCount(), 152u);
    const hv::String a = findSvg("areaLight");
    ASSERT_FALSE(a.isEmpty());
    EXPECT_EQ(std::string(a.buf()).rfind("<?xml", 0), 0u);
    for (const char* name : {"AREALIGHT", "areaLight_svg", "areaLight.svg", "AreaLight"})
        EXPECT_TRUE(findSvg(name) == a) << name;
    EXPECT_TRUE(findSvg("clone-all") == hv::icons::svgIcon("clone-all"));
    for (const char* none : {"Clone-All", "", "unnamed", "area light"})
        EXPECT_TRUE(findSvg(none).isEmpty()) << none;
}

TEST(SdkIcons, MissingIsTheFallbackDrawing)
{
    const std::string missing(findSvg("missing").buf());
    const std::string fallback(hv::icons::fallbackSvgIcon.buf());
    const auto pathOf = [](const std::string& s) {
        return s.substr(s.find("<path"), s.find("/>", s.find("<path")) - s.find("<path"));
    };
    EXPECT_EQ(pathOf(missing), pathOf(fallback));
    EXPECT_NE(missing.find("\r\n"), std::string::npos);
}

TEST(SdkIcons, NamesListSdkNamesSortedThenCoreNames)
{
    hv::StringVector names = svgIconNames();
    const hv::StringVector core = hv::icons::svgIconNames();
    ASSERT_EQ(names.size(), 152u + core.size());
    EXPECT_EQ(std::string(names[0].buf()), "areaLight");
    for (unsigned long i = 1; i < 152; ++i)
        EXPECT_LT(names[i - 1], names[i]) << names[i - 1].buf() << " " << names[i].buf();
    EXPECT_TRUE(names[152] == core[0]);
    names.push_back("extra");
    EXPECT_EQ(svgIconNames().size(), 152u + core.size());
    for (unsigned long i = 0; i < 152; ++i) EXPECT_FALSE(findSvg(names[i]).isEmpty()) << names[i].buf();
}

TEST(SdkIcons, RenderingUnknownNamesGivesNoImage)
{
    Svg* none = renderSvg("noSuchIcon", 64, 64, 0, false);
    none->incRef();
    EXPECT_FALSE(none->ok());
    none->decRef();
    Svg* tiny = renderSvg("missing", 4, 4, 0, false);
    tiny->incRef();
    EXPECT_TRUE(tiny->ok());
    EXPECT_EQ(tiny->xres(), 10);
    tiny->decRef();
}

} // namespace
