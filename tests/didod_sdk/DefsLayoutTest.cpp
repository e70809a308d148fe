// Layout trees read from "layout" elements, references into base layouts included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/didod_sdk/DefsTestSupport.h"
#include "didod_sdk/defs/DefReaders.h"
#include "didod_sdk/interfaces/ILayout.h"

using namespace defstest;
using hv::didod_sdk::interfaces::ILayout;

namespace {

// The tree as text: items by kind and name, children in brackets.
std::string shape(const ILayout* item)
{
    std::string s;
    for (unsigned long i = 0; i < item->layoutCount(); ++i) {
        const ILayout* c = item->layout(i);
        if (i) s += " ";
        if (c->isSeparator())
            s += "-";
        else if (c->isHeader())
            s += "H:" + std::string(c->label("en").buf()) + (c->expand() ? "" : "!");
        else
            s += std::string(c->name().buf()) + (c->expand() ? "" : "!");
        if (c->layoutCount()) s += "[" + shape(c) + "]";
    }
    return s;
}

struct LayoutCase {
    const char* what;
    std::string types;
    const char* type;
    const char* tree;
};

TEST(DefsLayouts, LayoutElementsBuildTheirTrees)
{
    const std::string inputs = R"("inputs": {"a": {"type": "real"}, "b": {"type": "bool"},
        "o": {"type": "object", "inputs": {"x": {"type": "real"}, "y": {"type": "real"}}},
        "list": {"type": "object[]", "inputs": {"xform": {"type": "mat4"}}}})";
    const LayoutCase cases[] = {
        {"inputs and separators", R"("t": {)" + inputs + R"(, "layout": ["a", "---", "b", "-"]})", "t",
            "name a - b -"},
        {"attribute paths", R"("t": {)" + inputs + R"(, "layout": ["o.x"]})", "t", "name x"},
        {"objects and object arrays",
            R"("t": {)" + inputs + R"(, "layout": [{"object": "o", "expand": false, "layout": ["y"]},
                                             {"object": "list", "layout": ["xform"]}]})",
            "t", "name o![y] list[xform]"},
        {"header with one language",
            R"("t": {)" + inputs + R"(, "layout": [{"header": {"es": "Eje"}, "layout": ["a"]}]})", "t",
            "name H:Eje[a]"},
        {"header reference past objects and other headers",
            R"("s": {)" + inputs
                + R"(, "layout": [{"object": "o", "layout": ["x"]}, {"header": {"en": "First"}, "layout": ["a"]},
                                             {"header": {"en": "Second"}, "layout": [{"header": {"en": "Deep"}, "layout": ["b"]}]}]},
            "t": {"bases": ["s"], "layout": [{"header": "Deep", "base": "s", "expand": false}]})",
            "t", "name H:Deep![b]"},
        {"object reference",
            R"("s": {)" + inputs
                + R"(, "layout": [{"header": {"en": "G"}, "layout": [{"object": "o", "layout": ["x", "y"]}]}]},
            "t": {"bases": ["s"], "layout": [{"object": "o", "base": "s"}]})",
            "t", "name o[x y]"},
    };
    for (const LayoutCase& c : cases) {
        DefScene scene;
        LogLines log;
        ASSERT_TRUE(scene->parseDefs(library(c.types).c_str()))
            << c.what << ": " << (log.qnd().empty() ? "" : log.qnd().front());
        EXPECT_TRUE(log.qnd().empty()) << c.what;
        Node* def = scene.def(c.type);
        ASSERT_TRUE(def && def->layout()) << c.what;
        EXPECT_EQ(shape(def->layout()), c.tree) << c.what;
    }
    DefScene scene;
    ASSERT_TRUE(scene->parseDefs(
        library(R"("t": {"layout": [{"header": {"es": "Eje", "fr": "Axe"}, "layout": []}]})").c_str()));
    const ILayout* header = scene.def("t")->layout()->layout(1);
    EXPECT_EQ(std::string(header->label("es").buf()), "Eje");
    EXPECT_EQ(std::string(header->name().buf()), "Eje");
}

TEST(DefsLayouts, OnlyTypesWithTheirOwnLayoutOrderInputsByName)
{
    const std::string inputs
        = R"("inputs": {"Zeta": {"type": "real"}, "beta": {"type": "bool"}, "Alpha": {"type": "int"}})";
    DefScene scene;
    LogLines log;
    ASSERT_TRUE(
        scene->parseDefs(library(R"("s": {)" + inputs + R"(}, "t": {"bases": ["s"], "layout": ["beta"]},
        "u": {"bases": ["s"], "inputs": {"c": {"type": "real"}}})")
                             .c_str()));
    auto names = [&](const char* type) {
        std::string s;
        Node* def = scene.def(type);
        for (unsigned long i = 0; def && i < def->inputCount(); ++i)
            s += std::string(i ? " " : "") + def->input(i)->name().buf();
        return s;
    };
    EXPECT_EQ(names("t"), "_libID _libPrefix Alpha beta name Zeta");
    // Without a layout of its own a type keeps the order its inputs were made in.
    EXPECT_EQ(names("u").find("_libID _libPrefix Alpha beta name Zeta"), std::string::npos) << names("u");
}

// A header or object reference looked up in the base type "s" from "t": the layout found, or
// the message logged when there is none.
struct RefCase {
    const char* what;
    bool header; // else an object reference
    const char* name;
    const char* baseLayout;
    const char* found; // the found layout as JSON text; null when the search fails
    const char* message;
};

TEST(DefsLayouts, ReferencesSearchBaseLayoutsDepthFirst)
{
    using hv::didod_sdk::impl::Json;
    const RefCase cases[] = {
        {"header inside an object's layout", true, "Deep",
            R"([{"object": "o", "layout": [{"header": {"en": "Deep"}, "layout": ["b"]}]}])", R"(["b"])",
            nullptr},
        {"an item with both object and header is no header", true, "H",
            R"([{"object": "o", "header": {"en": "H"}, "layout": ["x"]}, {"header": {"en": "H"}, "layout": ["y"]}])",
            R"(["y"])", nullptr},
        {"unreadable captions never match", true, "H", R"([{"header": {"en": 1}, "layout": ["x"]}])", nullptr,
            nullptr},
        {"a fault inside a nested layout only skips it", true, "H",
            R"([{"header": {"en": "A"}, "layout": [{"expand": true}]}, {"header": {"en": "H"}, "layout": ["y"]}])",
            R"(["y"])",
            "missing 'object' or 'header' element in layout for 's' header 'H', referenced from 't'"},
        {"matching header without layout", true, "H", R"([{"header": {"en": "H"}}])", nullptr,
            "missing 'layout' for 's' header 'H', referenced from 't'"},
        {"matching header with a layout that is no array", true, "H",
            R"([{"header": {"en": "H"}, "layout": "x"}])", nullptr,
            "expected 'layout' to be array, found string in 's' header 'H', referenced from 't'"},
        {"header search in a layout that is no array", true, "H", "{}", nullptr,
            "expected 'layout' to be array, found object in 's' header 'H', referenced from 't'"},
        {"object inside a header's layout", false, "o",
            R"([{"header": {"en": "G"}, "layout": [{"object": "p", "layout": []}, {"object": "o", "layout": ["x"]}]}])",
            R"(["x"])", nullptr},
        {"object names that are no text never match", false, "o", R"([{"object": 1, "layout": ["x"]}])",
            nullptr, nullptr},
        {"matching object without layout", false, "o", R"([{"object": "o"}])", nullptr,
            "missing 'layout' for 's' header 'o', referenced from 't'"},
        {"object search in a layout that is no array", false, "o", "3", nullptr,
            "expected 'layout' to be array, found number in 's' object 'o', referenced from 't'"},
    };
    for (const RefCase& c : cases) {
        LogLines log;
        const Json layout = Json::parse(c.baseLayout);
        const Json* found = nullptr;
        hv::didod_sdk::impl::LabelMap labels;
        bool expand = true;
        const bool ok = c.header
            ? hv::didod_sdk::impl::resolveLayoutHeaderRef("s", c.name, layout, "t", labels, expand, found)
            : hv::didod_sdk::impl::resolveLayoutObjectRef("s", c.name, layout, "t", found);
        EXPECT_EQ(ok, c.found != nullptr) << c.what;
        if (ok && found) {
            EXPECT_EQ(*found, Json::parse(c.found)) << c.what;
        }
        if (c.message)
            EXPECT_TRUE(log.contains(c.message)) << c.what;
        else
            EXPECT_TRUE(log.qnd().empty()) << c.what << ": " << log.qnd().front();
    }
}

TEST(DefsLayouts, HeaderReferenceTakesTheFoundCaptionsAndExpandFlag)
{
    using hv::didod_sdk::impl::Json;
    const Json layout = Json::parse(R"([{"header": {"en": "A"}, "expand": true, "layout": []},
        {"header": {"es": "H", "fr": "Hf"}, "expand": false, "layout": ["a"]}])");
    hv::didod_sdk::impl::LabelMap labels;
    bool expand = true;
    const Json* found = nullptr;
    ASSERT_TRUE(hv::didod_sdk::impl::resolveLayoutHeaderRef("s", "H", layout, "t", labels, expand, found));
    EXPECT_FALSE(expand);
    ASSERT_TRUE(labels.find(hv::String("fr")));
    EXPECT_EQ(std::string(labels.find(hv::String("fr"))->buf()), "Hf");
    // Without an "expand" of its own the found header leaves the referencing item's flag.
    const Json plain = Json::parse(R"([{"header": {"en": "H"}, "layout": []}])");
    expand = false;
    ASSERT_TRUE(hv::didod_sdk::impl::resolveLayoutHeaderRef("s", "H", plain, "t", labels, expand, found));
    EXPECT_FALSE(expand);
    EXPECT_EQ(std::string(labels.find(hv::String("en"))->buf()), "H");
}

TEST(DefsLayouts, ReferenceFailuresNameTheBaseAndTheItem)
{
    struct ChainCase {
        const char* what;
        std::string types;
        std::vector<std::string> chain;
    };
    const std::string object = R"("inputs": {"o": {"type": "object", "inputs": {"x": {"type": "real"}}}})";
    const ChainCase cases[] = {
        {"object reference outside the bases",
            R"("u": {"layout": []}, "t": {)" + object + R"(, "layout": [{"object": "o", "base": "u"}]})",
            {"QND: attempting to reference layout object for 'u' from 't', but that is not a base node."}},
        {"object reference to a missing input",
            R"("s": {"layout": []}, "t": {"bases": ["s"], "layout": [{"object": "o", "base": "s"}]})",
            {"QND: could not find attribute 'o' for layout in 't'."}},
        {"object reference to a base without layout",
            R"("s": {)" + object + R"(}, "t": {"bases": ["s"], "layout": [{"object": "o", "base": "s"}]})",
            {"QND: cannot reference layout object 'o' for 's' from 't', as it has no layout."}},
        {"header reference to a base without layout",
            R"("s": {}, "t": {"bases": ["s"], "layout": [{"header": "H", "base": "s"}]})",
            {"QND: cannot reference layout header 'H' for 's' from 't', as it has no layout."}},
        {"object reference not found",
            R"("s": {)" + object
                + R"(, "layout": []}, "t": {"bases": ["s"], "layout": [{"object": "o", "base": "s"}]})",
            {"QND: failed to find layout object reference 'o' for 's' in 't'."}},
        {"header reference not found",
            R"("s": {"layout": []}, "t": {"bases": ["s"], "layout": [{"header": "H", "base": "s"}]})",
            {"QND: failed to find layout header reference 'H' for 's' in 't'."}},
    };
    for (const ChainCase& c : cases) {
        DefScene scene;
        LogLines log;
        EXPECT_FALSE(scene->parseDefs(library(c.types).c_str())) << c.what;
        std::vector<std::string> chain = c.chain;
        chain.push_back("QND: failed to parse 'layout' for node type 't'.");
        EXPECT_EQ(log.qnd(), chain) << c.what;
    }
}

} // namespace
