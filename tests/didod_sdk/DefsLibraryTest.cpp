// Node-type inheritance, the type graph and loading node libraries into scenes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

#include "tests/didod_sdk/DefsTestSupport.h"
#include "didod_sdk/defs/NodeLoading.h"
#include "didod_sdk/defs/TypeGraph.h"
#include "didod_sdk/interfaces/ILayout.h"
#include "didod_sdk/interfaces/ILibInfo.h"
#include "didod_sdk/node/LibInfo.h"
#include "hv_core/fs/Fs.h"

using namespace defstest;
using hv::didod_sdk::impl::TypeGraph;

namespace {

std::vector<std::string> basesOf(Node* def)
{
    std::vector<std::string> out;
    const hv::StringVector b = def->bases();
    for (unsigned long i = 0; i < b.size(); ++i) out.emplace_back(b[i].buf());
    return out;
}

TEST(DefsTypeGraph, AddBaseOrderAndCycles)
{
    TypeGraph g;
    EXPECT_FALSE(g.addBase("a", "a"));
    EXPECT_EQ(g.size(), 1u);
    EXPECT_TRUE(g.addBase("b", "a"));
    EXPECT_FALSE(g.addBase("b", "a"));
    hv::StringVector order;
    bool deep = false;
    ASSERT_TRUE(g.order(order, deep));
    EXPECT_EQ(std::string(order[0].buf()), "a");
    EXPECT_EQ(std::string(order[1].buf()), "b");
    EXPECT_TRUE(g.addBase("a", "b"));
    hv::StringVector again;
    EXPECT_FALSE(g.order(again, deep));
    EXPECT_FALSE(deep);
    for (unsigned long i = 0; i < g.size(); ++i) EXPECT_EQ(g.at(i).mark, 0);
}

TEST(DefsTypeGraph, CollectBasesIsPreOrderAndLinearOnDiamonds)
{
    TypeGraph g;
    g.addBase("T", "A");
    g.addBase("T", "B");
    g.addBase("A", "N");
    g.addBase("B", "N");
    hv::StringVector list;
    g.collectBases(g.find("T"), list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(std::string(list[0].buf()), "A");
    EXPECT_EQ(std::string(list[1].buf()), "N");
    EXPECT_EQ(std::string(list[2].buf()), "B");

    // 40 stacked diamonds: every level has two types sharing the two types below them.
    TypeGraph stack;
    for (int level = 0; level < 40; ++level)
        for (const char* side : {"l", "r"})
            for (const char* below : {"l", "r"})
                stack.addBase(
                    (side + std::to_string(level)).c_str(), (below + std::to_string(level + 1)).c_str());
    const auto start = std::chrono::steady_clock::now();
    hv::StringVector all;
    stack.collectBases(stack.find("l0"), all);
    EXPECT_EQ(all.size(), 80u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(DefsInheritance, TypesMergeTheirBasesKeyByKey)
{
    DefScene scene;
    LogLines log;
    ASSERT_TRUE(scene->parseDefs(library(R"(
        "shape": {"abstract": true, "label": {"en": "Shape", "es": "Forma"}, "help": {"en": "A shape."},
                  "inputs": {"size": {"type": "real", "min": 2}, "width": {"type": "real"}},
                  "outputs": {"outSize": {"type": "real"}},
                  "layout": ["size", {"header": {"en": "More"}, "expand": false, "layout": ["width"]}]},
        "part": {"inputs": {"count": {"type": "int"}}},
        "box": {"bases": ["shape", "part"], "inputs": {"size": {"type": "real", "value": 5}}},
        "cube": {"bases": ["box"], "layout": ["size", "count", {"header": "More", "base": "shape"}],
                 "inputs": {"Alpha": {"type": "real"}, "beta": {"type": "real"}}})")
                                     .c_str()))
        << (log.qnd().empty() ? "" : log.qnd().front());
    EXPECT_TRUE(log.qnd().empty());
    Node* box = scene.def("box");
    ASSERT_TRUE(box);
    EXPECT_EQ(basesOf(box), (std::vector<std::string> {"node", "part", "shape"}));
    EXPECT_FALSE(box->isAbstract());
    EXPECT_TRUE(scene.def("shape")->isAbstract());
    Input* size = inputOf(box, "size");
    EXPECT_EQ(size->info()->item(1).p.realValue, 2.0);
    EXPECT_EQ(size->value().p.realValue, 5.0);
    EXPECT_TRUE(box->hasInput("count", AttrType::Int));
    EXPECT_TRUE(box->hasInput("_libID", AttrType::String));
    EXPECT_TRUE(box->hasOutput("outSize", AttrType::Real));
    EXPECT_EQ(std::string(box->label("en").buf()), "Box");
    EXPECT_EQ(std::string(box->label("es").buf()), "Forma");
    EXPECT_EQ(std::string(box->help("en").buf()), "A shape.");
    // No layout of its own: the last base with one gives it.
    EXPECT_EQ(box->layout(), scene.def("shape")->layout());
    Node* cube = scene.def("cube");
    ASSERT_TRUE(cube->layout());
    EXPECT_NE(cube->layout(), box->layout());
    auto* layout = cube->layout();
    ASSERT_EQ(layout->layoutCount(), 4u); // name, size, count, header
    EXPECT_EQ(std::string(layout->layout(0)->name().buf()), "name");
    auto* header = layout->layout(3);
    EXPECT_TRUE(header->isHeader());
    EXPECT_EQ(std::string(header->label("en").buf()), "More");
    EXPECT_FALSE(header->expand()); // the matched header's own flag replaces the item's
    ASSERT_EQ(header->layoutCount(), 1u);
    EXPECT_EQ(std::string(header->layout(0)->name().buf()), "width");
}

TEST(DefsInheritance, PluginTypesCarryTheLibraryMarks)
{
    DefScene scene;
    ASSERT_TRUE(scene->parseDefs(library("").c_str()));
    const std::string text = R"({"libInfo": {"prefix": "acme", "version": "2", "sdkVersion": "1"},
        "acmeThing": {"inputs": {"v": {"type": "real"}}, "layout": ["v"]}})";
    hv::didod_sdk::interfaces::ILibInfo* registered = nullptr;
    const std::string file = "/tmp/didod-defs-acme-" + std::to_string(::getpid()) + ".qnd";
    std::ofstream(file) << text;
    ASSERT_TRUE(scene->loadLibInfo(text.c_str(), file.c_str(), registered));
    ASSERT_TRUE(scene->parseDefsText(text.c_str(), registered));
    Node* thing = scene.def("acmeThing");
    ASSERT_TRUE(thing);
    hv::String id, prefix;
    inputOf(thing, "_libID")->asString(id, false, nullptr);
    inputOf(thing, "_libPrefix")->asString(prefix, false, nullptr);
    EXPECT_EQ(std::string(id.buf()), std::string(registered->id().buf()));
    EXPECT_EQ(std::string(prefix.buf()), "acme");
    ASSERT_TRUE(thing->layout());
    EXPECT_EQ(thing->layout()->layoutCount(), 2u); // name, v

    DefScene other;
    LogLines log;
    ASSERT_TRUE(other->parseDefs(library("").c_str()));
    const std::string bad = R"({"libInfo": {"prefix": "acme", "version": "2", "sdkVersion": "1"},
        "acmeThing": {"inputs": {"_libID": {"type": "string", "value": "other"}}}, "wrong": {}})";
    std::ofstream(file) << bad;
    ASSERT_TRUE(other->loadLibInfo(bad.c_str(), file.c_str(), registered));
    EXPECT_FALSE(other->parseDefsText(bad.c_str(), registered));
    EXPECT_TRUE(log.contains("QND: node type 'wrong' must have prefix 'acme' in " + file + "."));
    std::remove(file.c_str());
}

TEST(DefsInheritance, TypesOfLaterLibrariesCopyObjectInputsOfEarlierOnes)
{
    DefScene scene;
    ASSERT_TRUE(scene->parseDefs(library(R"("holder": {"inputs": {
        "o": {"type": "object", "inputs": {"a": {"type": "real", "value": 2}}},
        "list": {"type": "object[]", "inputs": {"x": {"type": "int", "value": 4}}}},
        "outputs": {"out": {"type": "rgba", "value": 1}, "buf": {"type": "vec3f[]"}}})")
                                     .c_str()));
    ASSERT_TRUE(scene->parseDefs(R"({"libInfo": {"prefix": "p", "version": "1", "sdkVersion": "1"},
        "pHolder": {"bases": ["holder"]}})"));
    Node* p = scene.def("pHolder");
    ASSERT_TRUE(p);
    Input* a = inputOf(p, "o.a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->value().p.realValue, 2.0);
    EXPECT_EQ(a->info(), inputOf(scene.def("holder"), "o.a")->info()); // shared, not copied
    Input* list = inputOf(p, "list");
    ASSERT_TRUE(list && list->isObjectArray());
    ASSERT_EQ(list->inputCount(), 1u);
    auto* x = static_cast<Input*>(static_cast<Input*>(list->input(0ul))->input(hv::String("x")));
    ASSERT_TRUE(x);
    EXPECT_EQ(x->value().p.intValue, 4);
    EXPECT_TRUE(p->hasOutput("out", AttrType::Rgba));
    EXPECT_TRUE(p->hasOutput("buf", AttrType::Buffer));
}

TEST(DefsInheritance, DuplicateTypesNameTheirFirstLibrary)
{
    DefScene scene;
    LogLines log;
    ASSERT_TRUE(scene->parseDefs(library(R"("t": {})").c_str()));
    EXPECT_FALSE(
        scene->parseDefs(R"({"libInfo": {"prefix": "x", "version": "1", "sdkVersion": "1"}, "t": {}})"));
    EXPECT_TRUE(log.contains("QND: duplicate definition of type 't' in , already defined in unknown."));
}

// ---- Loading -------------------------------------------------------------------------------

class NodesDir {
public:
    NodesDir()
    {
        m_dir = "/tmp/didod-defs-test-" + std::to_string(::getpid()) + "-" + std::to_string(++s_count);
        std::string cmd = "mkdir -p " + m_dir;
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        const char* old = std::getenv("DIDOD_NODES_DIR");
        m_old = old ? old : "";
        m_hadOld = old != nullptr;
        setenv("DIDOD_NODES_DIR", m_dir.c_str(), 1);
    }
    ~NodesDir()
    {
        if (m_hadOld)
            setenv("DIDOD_NODES_DIR", m_old.c_str(), 1);
        else
            unsetenv("DIDOD_NODES_DIR");
        std::system(("rm -rf " + m_dir).c_str());
    }
    std::string write(const std::string& name, const std::string& text) const
    {
        const std::string path = m_dir + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    const std::string& path() const { return m_dir; }

private:
    std::string m_dir, m_old;
    bool m_hadOld = false;
    static inline int s_count = 0;
};

TEST(DefsLoading, TheCoreLibraryLoadsWithoutWarnings)
{
    NodesDir dir;
    DefScene scene;
    LogLines log;
    ASSERT_TRUE(scene->loadDefs(""));
    EXPECT_GT(scene->defCount(), 10u);
    for (const std::string& line : log.lines()) ADD_FAILURE() << line;
    EXPECT_TRUE(scene->findDef(hv::String("global")));
    EXPECT_TRUE(scene->libInfo(hv::String("didod_nodes.qnd")));
}

TEST(DefsLoading, ModesPathsAndTheNodesDirectory)
{
    NodesDir dir;
    const std::string good
        = dir.write("acme.qnd", R"({"libInfo": {"prefix": "acme", "version": "1", "sdkVersion": "1"},
        "acmeThing": {"bases": ["node"]}})");
    dir.write("broken.qnd", "{ not json");
    dir.write("notes.txt", "ignored");
    {
        DefScene scene;
        EXPECT_TRUE(hv::didod_sdk::impl::loadNodeDefs(scene.get(), "load-none"));
        EXPECT_EQ(scene->defCount(), 0u);
        LogLines log;
        EXPECT_FALSE(hv::didod_sdk::impl::loadNodeLibrary(scene.get(), good.c_str()));
        EXPECT_TRUE(log.contains("You must load default nodes before attempting to load '" + good + "'."));
        EXPECT_TRUE(hv::didod_sdk::impl::loadNodeDefs(scene.get(), "load-core-nodes-only"));
        EXPECT_FALSE(scene->findDef(hv::String("acmeThing")));
    }
    {
        DefScene scene;
        LogLines log;
        EXPECT_TRUE(hv::didod_sdk::impl::loadNodeDefs(scene.get(), ""));
        EXPECT_TRUE(scene->findDef(hv::String("acmeThing")));
        EXPECT_TRUE(log.contains("Failed to load node defs from " + dir.path() + "/broken.qnd"));
        // Loading the same library again is harmless.
        EXPECT_TRUE(hv::didod_sdk::impl::loadNodeDefs(scene.get(), good.c_str()));
    }
    {
        DefScene scene;
        LogLines log;
        ASSERT_TRUE(hv::didod_sdk::impl::loadNodeDefs(scene.get(), "load-core-nodes-only"));
        const std::string txt = dir.write("lib.txt", "x");
        EXPECT_FALSE(hv::didod_sdk::impl::loadNodeDefs(scene.get(), txt.c_str()));
        EXPECT_TRUE(log.contains("Unsupported nodelib file type (must be .qnl or .qnd): " + txt));
        EXPECT_FALSE(hv::didod_sdk::impl::loadNodeDefs(scene.get(), "/no/such/lib.qnd"));
        EXPECT_TRUE(log.contains("Nodelib not found: /no/such/lib.qnd."));
        const std::string upper = dir.write(
            "UP.QND", R"({"libInfo": {"prefix": "up", "version": "1", "sdkVersion": "1"}, "upA": {}})");
        EXPECT_TRUE(hv::didod_sdk::impl::loadNodeDefs(scene.get(), upper.c_str()));
        EXPECT_TRUE(scene->findDef(hv::String("upA")));
    }
}

TEST(DefsLoading, SharedNodeLibrariesGiveTheirTextThroughQndText)
{
    NodesDir dir;
    const std::string libs = DIDOD_TEST_NODES_DIR;
    setenv("DIDOD_NODES_DIR", libs.c_str(), 1); // shared libraries load only from the nodes directory
    struct Case {
        std::string path;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        // The test library's one type lacks the library's prefix.
        {libs + "/testnodes-1.qnl",
            {"QND: node type 'probe' must have prefix 'tst' in ",
                "Failed to parse node defs from " + libs + "/testnodes-1.qnl."}},
        {libs + "/failnodes.qnl", {"Failed to load " + libs + "/failnodes.qnl."}},
    };
    for (const Case& c : cases) {
        DefScene scene;
        ASSERT_TRUE(scene->loadDefs("load-core-nodes-only"));
        LogLines log;
        EXPECT_FALSE(scene->loadDefs(c.path.c_str())) << c.path;
        for (const std::string& m : c.messages) EXPECT_TRUE(log.contains(m)) << c.path << ": " << m;
    }
}

TEST(DefsLoading, CoreDefinitionsWithoutIconsTakeBuiltInOnes)
{
    NodesDir dir;
    DefScene scene;
    ASSERT_TRUE(hv::didod_sdk::impl::loadNodeDefs(scene.get(), "load-core-nodes-only"));
    Node* camera = scene.def("camera");
    ASSERT_TRUE(camera);
    EXPECT_FALSE(camera->svgIcon(true).isEmpty());
}

TEST(DefsHelpFile, WritingReportsFailuresThroughTheErrorText)
{
    NodesDir dir;
    const char* old = std::getenv("DIDOD_USER_DIR");
    const std::string saved = old ? old : "";
    const std::string user = dir.path() + "/user";
    std::system(("mkdir -p " + user).c_str());
    setenv("DIDOD_USER_DIR", user.c_str(), 1);
    DefScene scene;
    hv::String error;
    const hv::String path = hv::didod_sdk::impl::writeNodeHelpFile(scene.get(), error);
    EXPECT_GT(scene->defCount(), 0u); // definitions were loaded first
    ASSERT_EQ(std::string(path.buf()), user + "/nodehelp.html") << error.buf();
    std::ifstream in(path.buf());
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "<html><head>");
    hv::String viaScene;
    EXPECT_TRUE(scene->writeHtmlHelp(viaScene, hv::String()));
    EXPECT_EQ(std::string(viaScene.buf()), user + "/nodehelp.html");

    // A file that takes no bytes: the write fails, not only the open.
    std::remove(path.buf());
    ASSERT_EQ(::symlink("/dev/full", path.buf()), 0);
    hv::String failed;
    EXPECT_TRUE(hv::didod_sdk::impl::writeNodeHelpFile(scene.get(), failed).isEmpty());
    EXPECT_EQ(std::string(failed.buf()), "Failed to write help file [" + user + "/nodehelp.html].");
    // A path that cannot be opened for writing.
    std::remove(path.buf());
    std::system(("mkdir -p " + user + "/nodehelp.html").c_str());
    hv::String refused;
    EXPECT_FALSE(scene->writeHtmlHelp(refused, hv::String()));
    EXPECT_EQ(
        std::string(refused.buf()), "Failed to open help file [" + user + "/nodehelp.html] for writing.");
    if (old)
        setenv("DIDOD_USER_DIR", saved.c_str(), 1);
    else
        unsetenv("DIDOD_USER_DIR");
}

} // namespace
