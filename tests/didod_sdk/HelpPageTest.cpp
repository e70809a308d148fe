// Node help pages and their table rows.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <unistd.h>

#include "tests/didod_sdk/DefsTestSupport.h"
#include "didod_sdk/defs/NodeHelp.h"

using namespace defstest;
using namespace hv::didod_sdk::impl;

namespace {

std::string str(const hv::String& s) { return std::string(s.buf(), s.len()); }

TEST(HelpEscape, EntitiesAndTabs)
{
    EXPECT_EQ(str(nodeHelpEscape("a\t&amp; <b> \"q\"")), "a&nbsp;&amp;amp; &lt;b&gt; &quot;q&quot;");
}

TEST(HelpSvg, InlinedIconsLoseScriptsHandlersAndOutsideReferences)
{
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"<svg><script>alert(1)</script><rect/></svg>", "<svg><rect/></svg>"},
        {"<svg><SCRIPT type='x'>a<b></SCRIPT><circle r=\"1\"/></svg>", "<svg><circle r=\"1\"/></svg>"},
        {"<svg><foreignObject><div><foreignObject>x</foreignObject></div></foreignObject><g/></svg>",
            "<svg><g/></svg>"},
        {"<svg onload=\"evil()\"><rect onclick='x' width=\"2\"/></svg>", "<svg><rect width=\"2\"/></svg>"},
        {"<svg><use xlink:href=\"http://x/y#z\"/><use href=\"#ok\"/><a href=javascript:x>t</a></svg>",
            "<svg><use/><use href=\"#ok\"/><a>t</a></svg>"},
        {"<?xml version=\"1.0\"?><!-- c --><svg fill=\"url(#SVGID_1_)\"/>",
            "<?xml version=\"1.0\"?><!-- c --><svg fill=\"url(#SVGID_1_)\"/>"},
        {"<svg><script/><rect/></svg>", "<svg><rect/></svg>"},
    };
    for (const Case& c : cases) EXPECT_EQ(str(sanitizeSvgText(c.in)), c.out) << c.in;
}

class HelpFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scene->parseDefs(library(R"(
            "plain": {"help": {"en": "Line one\twith <tag> & \"quote\"\nline two"},
                      "inputs": {"mode": {"type": "int", "enum": {"values": ["fast", "slow", "auto"],
                                          "help": {"en": ["Quick.", "", ""]}}},
                                 "_hidden": {"type": "real"},
                                 "steps": {"type": "object[]", "help": {"en": "One step."},
                                           "inputs": {"size": {"type": "real", "help": {"en": "todo"}}}}},
                      "outputs": {"outValue": {"type": "real", "help": {"en": "The result."}}}},
            "derived": {"bases": ["plain"], "abstract": true, "help": {"en": "Node is derived."}},
            "laid": {"inputs": {"a": {"type": "real"}, "b": {"type": "bool"}},
                     "layout": ["a", {"header": {"en": "Group <1>"}, "layout": ["b"]}],
                     "svgIcon": "<?xml version=\"1.0\"?><svg onload=\"x()\"><linearGradient id=\"SVGID_1_\"/></svg>"})")
                                         .c_str()));
    }
    DefScene scene;
};

TEST_F(HelpFixture, RowsIndentEnumsAndChildren)
{
    hv::String page;
    nodeHelpInputRows(page, inputOf(scene.def("plain"), "mode"), true, 0);
    const std::string rows = str(page);
    EXPECT_NE(rows.find("padding-left:0.000000em'>Mode<br /><span>(mode)</span>"), std::string::npos) << rows;
    EXPECT_NE(
        rows.find("<td class=didod-td-info><span class=didod-todo>TODO</span></td>"), std::string::npos);
    EXPECT_NE(rows.find("padding-left:1.500000em'>Fast</div></td><td class=didod-td-enum-info>Quick.</td>"),
        std::string::npos);
    EXPECT_EQ(rows.find("Slow"), std::string::npos); // items without help get no row
    hv::String hidden;
    nodeHelpInputRows(hidden, inputOf(scene.def("plain"), "_hidden"), true, 0);
    EXPECT_TRUE(hidden.isEmpty());
    const std::string steps = str(nodeHelpInputRow(inputOf(scene.def("plain"), "steps"), 0));
    EXPECT_NE(steps.find("<td class=didod-td-info>One step.</td>"), std::string::npos) << steps;
    EXPECT_NE(steps.find("padding-left:1.500000em'>Size"), std::string::npos) << steps;
    EXPECT_NE(steps.find("<span class=didod-todo>todo</span>"), std::string::npos) << steps;
    EXPECT_EQ(str(nodeHelpHeaderRow(false)),
        "<tr><th class=didod-th-name>Output</th><th class=didod-th-info>Info</th><th "
        "class=didod-th-type>Type</th>"
        "<th class=didod-th-def>Default</th></tr>");
}

TEST_F(HelpFixture, PagesShowFlagsHelpIconsAndLayoutTables)
{
    const std::string derived = str(nodeHelpHtml(scene.def("derived"), false));
    EXPECT_EQ(derived.rfind("<div class=didod-node-header id=derived>\n", 0), 0u);
    EXPECT_NE(derived.find("<svg><use xlink:href=#didod-missing-mat-svg /></svg>"), std::string::npos);
    EXPECT_NE(derived.find("[<span class=didod-abstract>abstract</span>][node, plain]"), std::string::npos)
        << derived;
    EXPECT_NE(derived.find("<strong class=didod-todo>TODO:</strong> there is not yet help for this node."),
        std::string::npos);

    const std::string laid = str(nodeHelpHtml(scene.def("laid"), true));
    EXPECT_EQ(laid.rfind("<html><head>", 0), 0u);
    EXPECT_EQ(laid.substr(laid.size() - 14), "</body></html>");
    EXPECT_EQ(laid.find("onload"), std::string::npos);
    EXPECT_NE(laid.find("id=\"SVGID_laid1_\""), std::string::npos);
    EXPECT_EQ(laid.find("<?xml"), std::string::npos);
    EXPECT_NE(laid.find("colspan=4>Group &lt;1&gt;</th>"), std::string::npos);
    EXPECT_LT(laid.find("(a)"), laid.find("Group &lt;1&gt;"));
}

TEST_F(HelpFixture, APageComparedWhole)
{
    const std::string page = str(nodeHelpHtml(scene.def("plain"), false));
    const std::string expected
        = "<div class=didod-node-header id=plain>\n"
          "<svg><use xlink:href=#didod-missing-mat-svg /></svg>\n"
          "<div class=didod-node-info>[node]</div>\n"
          "<div class='didod-node-label'>Plain</div><br />\n"
          "<div class=didod-node-name>(plain)</div>\n"
          "</div>\n"
          "<p class=didod-node-help>Line one&nbsp;with &lt;tag&gt; &amp; &quot;quote&quot;<br />line "
          "two</p>\n"
          "<table>\n"
          "<tr><th class=didod-th-name>Input</th><th class=didod-th-info>Info</th><th "
          "class=didod-th-type>Type</th>"
          "<th class=didod-th-def>Default</th></tr>\n"
          "<tr><td class=didod-td-name><div style='padding-left:0.000000em'>Name<br "
          "/><span>(name)</span></div></td>"
          "<td class=didod-td-info><span class=didod-todo>TODO</span></td><td class=didod-td-type>string</td>"
          "<td class=didod-td-def title=\"&quot;&quot;\">&quot;&quot;</td></tr>";
    EXPECT_EQ(page.substr(0, expected.size()), expected);
    EXPECT_NE(page.find("<table>\n<tr>\n<th class=didod-layout-header colspan=2>Outputs</th>\n"
                        "<th class=didod-layout-header-type>Type</th>\n</tr>\n"
                        "<tr><td class=didod-td-name><div>Out Value<br /><span>(outValue)</span></div></td>"
                        "<td class=didod-td-info>The result.</td><td class=didod-td-type>real</td>"
                        "<td class=didod-td-def title=\"<span class=didod-italic>n/a</span>\">"
                        "<span class=didod-italic>n/a</span></td></tr>\n</table>\n"),
        std::string::npos)
        << page;
}

TEST_F(HelpFixture, SideBarListsCategoriesWithNodes)
{
    std::vector<std::pair<hv::String, std::vector<hv::didod_sdk::interfaces::INode*>>> table;
    table.emplace_back("maths", std::vector<hv::didod_sdk::interfaces::INode*> {scene.def("plain")});
    table.emplace_back("empty", std::vector<hv::didod_sdk::interfaces::INode*> {});
    hv::StringVector categories;
    categories.push_back("maths");
    categories.push_back("empty");
    categories.push_back("missing");
    const std::string bar = str(nodeHelpJumpTo(categories, table));
    EXPECT_NE(bar.find("<div class=didod-toc-cat-header>Maths</div>\n<ul class=didod-toc-cat-list>\n"
                       "<li><a href=#plain>Plain</a></li>\n</ul>\n"),
        std::string::npos)
        << bar;
    EXPECT_EQ(bar.find("Empty"), std::string::npos);
    const std::string none = str(nodeHelpJumpTo(hv::StringVector(), {}));
    EXPECT_NE(none.find("<div id=side-bar>\n<div id=didod-toc-header>Node Definitions</div>\n</div>\n"),
        std::string::npos);
    const std::string header = str(nodeHelpHeader());
    EXPECT_NE(header.find("<symbol id=didod-missing-mat-svg viewBox=\"0 0 288.00 288.00\"><path"),
        std::string::npos);
    EXPECT_NE(header.find("fill=\"#B6B6B6\""), std::string::npos);
    EXPECT_NE(str(nodeHelpFooter()).find("&copy;"), std::string::npos);
    EXPECT_EQ(str(nodeHelpCss()).rfind("\n<style type=\"text/css\">", 0), 0u);
}

TEST_F(HelpFixture, LibraryIconFoldersGiveIconsByTypeOrBase)
{
    const std::string dir = "/tmp/didod-help-icons-" + std::to_string(::getpid());
    std::system(("mkdir -p " + dir + "/extra").c_str());
    const std::string file = dir + "/extra.qnd";
    const std::string text = R"({"libInfo": {"prefix": "ex", "version": "1", "sdkVersion": "1"},
        "exBox": {"bases": ["plain"]}})";
    std::ofstream(file) << text;
    std::ofstream(dir + "/extra/plain.svg") << "<svg id=\"from-folder\"/>";
    hv::didod_sdk::interfaces::ILibInfo* lib = nullptr;
    ASSERT_TRUE(scene->loadLibInfo(text.c_str(), file.c_str(), lib));
    ASSERT_TRUE(scene->parseDefsText(text.c_str(), lib));
    Node* box = scene.def("exBox");
    ASSERT_TRUE(box);
    box->bindNodeProcs(lib);
    const std::string page = str(nodeHelpHtml(box, false));
    EXPECT_NE(page.find("<svg id=\"from-folder\"/>"), std::string::npos) << page.substr(0, 300);
    std::system(("rm -rf " + dir).c_str());
}

} // namespace
