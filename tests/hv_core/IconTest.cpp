#include "hv_core/icons/Icons.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

bool isSvgDocument(const std::string& text)
{
    return text.rfind(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\"",
               0)
        == 0
        && text.find("<svg version=\"1.1\" baseProfile=\"full\" xmlns=\"http://www.w3.org/2000/svg\"")
        != std::string::npos
        && text.size() > 8 && text.substr(text.size() - 7) == "</svg>\n";
}

} // namespace

TEST(Icon, EveryNameHasItsOwnSvgDocument)
{
    hv::StringVector names = hv::icons::svgIconNames();
    ASSERT_EQ(names.size(), 18u);
    std::set<std::string> distinct;
    for (unsigned long i = 0; i < names.size(); ++i) {
        distinct.insert(names[i].c_str());
        if (i > 0) {
            EXPECT_TRUE(names[i - 1] < names[i]) << names[i - 1].c_str() << " " << names[i].c_str();
        }
        hv::String svg = hv::icons::svgIcon(names[i]);
        EXPECT_NE(svg, hv::icons::fallbackSvgIcon) << names[i].c_str();
        EXPECT_TRUE(isSvgDocument(svg.c_str())) << names[i].c_str();
    }
    EXPECT_EQ(distinct.size(), 18u);
    for (const char* name :
        {"didod", "didod-b", "clone-all", "clone-one", "close", "copy", "export", "help", "hidden", "import",
            "info", "inherit", "misc", "node-help", "output-link", "remove", "visible", "x"})
        EXPECT_EQ(distinct.count(name), 1u) << name;
    EXPECT_TRUE(isSvgDocument(hv::icons::fallbackSvgIcon.c_str()));
}

TEST(Icon, SharedAndSimilarTexts)
{
    EXPECT_EQ(hv::icons::svgIcon("help"), hv::icons::svgIcon("node-help"));
    std::string close = hv::icons::svgIcon("close").c_str();
    std::string x = hv::icons::svgIcon("x").c_str();
    EXPECT_NE(close, x);
    EXPECT_NE(close.find("\n    <path"), std::string::npos);
    EXPECT_NE(x.find("\n\t<path"), std::string::npos);
    EXPECT_NE(close.find("#A10000"), std::string::npos);
    EXPECT_NE(x.find("#A10000"), std::string::npos);
}

TEST(Icon, NamesAreTakenExactlyOrGetTheFallback)
{
    for (const char* name : {"Help", "help.svg", " help", "help ", "", "nosuch"})
        EXPECT_EQ(hv::icons::svgIcon(name), hv::icons::fallbackSvgIcon) << name;
    EXPECT_NE(std::string(hv::icons::fallbackSvgIcon.c_str()).find("#B6B6B6"), std::string::npos);
}
