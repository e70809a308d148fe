#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "hv_core/fs/Path.h"
#include "hv_core/sys/Version.h"
#include "didod_sdk/node/LibInfo.h"
#include "didod_sdk/node/Input.h"
#include "didod_sdk/interfaces/EvalCtx.h"
#include "didod_sdk/interfaces/ISvg.h"
#include "didod_sdk/node/Node.h"
#include "didod_sdk/node/NodeObserver.h"
#include "didod_sdk/scene/Scene.h"
#include "didod_sdk/util/QndJson.h"
#include "tests/didod_sdk/AttrTestSupport.h"

using hv::didod_sdk::AttrType;
using hv::didod_sdk::EvalCtx;
using hv::didod_sdk::NodeObserver;
using hv::didod_sdk::SceneObserver;
namespace interfaces = hv::didod_sdk::interfaces;
using namespace hv::didod_sdk::impl;

namespace {
std::mutex g_eventsMutex;
std::vector<std::string> g_events;

std::vector<std::string> takeEvents()
{
    std::lock_guard<std::mutex> lock(g_eventsMutex);
    std::vector<std::string> e;
    e.swap(g_events);
    return e;
}

long countOf(const std::vector<std::string>& events, const char* name)
{
    long n = 0;
    for (auto& e : events) n += e == name;
    return n;
}
} // namespace

// Called by the test node library.
extern "C" void didodTestRecord(const char* event)
{
    std::lock_guard<std::mutex> lock(g_eventsMutex);
    g_events.emplace_back(event);
}

// Callbacks of a kind "selfKind" found in the program itself.
extern "C" bool selfKindInit(interfaces::INode*, void** data)
{
    static int value = 1;
    *data = &value;
    return true;
}
extern "C" bool selfKindFree(interfaces::INode*, void** data)
{
    *data = nullptr;
    return true;
}
extern "C" bool selfKindChanged(interfaces::IInput*) { return true; }

// A Changed callback that edits two other inputs of its node.
namespace {
int g_guardCalls = 0;
}
extern "C" bool guardKindChanged(interfaces::IInput* in)
{
    ++g_guardCalls;
    auto* node = static_cast<Node*>(in->node());
    node->inputNamed(hv::String("a"))->setReal(10.0 + g_guardCalls);
    node->inputNamed(hv::String("b"))->setReal(20.0 + g_guardCalls);
    return true;
}
// A Free callback that leaves the node's data set.
extern "C" bool leakyKindInit(interfaces::INode*, void** data)
{
    static int value;
    *data = &value;
    return true;
}
extern "C" bool leakyKindFree(interfaces::INode*, void**) { return true; }
// Init without Free: the pair is not taken from this kind.
extern "C" bool halfKindInit(interfaces::INode*, void**) { return true; }

namespace {

namespace fs = std::filesystem;

const char* kCoreText = R"({ "libInfo": { "name": "core", "version": "1", "sdkVersion": "26.4" } })";

// A temporary directory removed with the object.
struct TempDir {
    fs::path path;
    TempDir()
    {
        char name[] = "/tmp/didod-libtest-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir() { fs::remove_all(path); }
    hv::String write(const char* file, const std::string& text) const
    {
        std::ofstream(path / file) << text;
        return hv::String((path / file).c_str());
    }
};

std::string qnd(const std::string& libInfo) { return "{ \"libInfo\": " + libInfo + " }"; }

hv::String testLibrary() { return hv::String(DIDOD_TEST_NODES_DIR "/testnodes-1.qnl"); }

struct NodesDir {
    NodesDir() { setenv("DIDOD_NODES_DIR", DIDOD_TEST_NODES_DIR, 1); }
    ~NodesDir() { unsetenv("DIDOD_NODES_DIR"); }
};

} // namespace

TEST(Library, SharedLibraryRoundTrip)
{
    NodesDir dir;
    takeEvents();
    auto* lib = hv::newCounted<LibInfo>();
    ASSERT_TRUE(lib->load(testLibrary())) << lib->status().buf();
    EXPECT_EQ(lib->name(), "Test nodes");
    EXPECT_EQ(lib->prefix(), "tst");
    EXPECT_EQ(lib->libHash().len(), 64u);
    EXPECT_TRUE(lib->resolveNodeProcs(hv::String("probe")));
    EXPECT_NE(lib->initProc(hv::String("probe")), nullptr);
    EXPECT_NE(lib->evalProc(hv::String("probe")), nullptr);
    EXPECT_EQ(lib->prepProc(hv::String("probe")), nullptr);

    Node* node = hv::newCounted<Node>(nullptr, hv::String("probe"), hv::String("p"));
    EXPECT_TRUE(node->bindNodeProcs(lib));
    EXPECT_TRUE(node->nodeInit());
    ASSERT_NE(node->data(), nullptr);
    EXPECT_EQ(*static_cast<int*>(node->data()), 42);
    EvalCtx ctx;
    double result = 0;
    EXPECT_TRUE(node->nodeEval(&ctx, &result));
    EXPECT_EQ(result, 0.25);
    EXPECT_FALSE(node->nodeEval(nullptr, &result));

    // A second copy of the library shares the first initialisation.
    auto* second = hv::newCounted<LibInfo>();
    ASSERT_TRUE(second->load(testLibrary()));
    node->decRef(); // runs probeFree; the node held the first library
    lib->decRef();
    auto events = takeEvents();
    EXPECT_EQ(countOf(events, "libInit"), 1);
    EXPECT_EQ(countOf(events, "probeInit"), 1);
    EXPECT_EQ(countOf(events, "probeFree"), 1);
    EXPECT_EQ(countOf(events, "libFree"), 0);
    second->decRef();
    events = takeEvents();
    EXPECT_EQ(countOf(events, "libFree"), 1);
    EXPECT_EQ(LibInfo::loadCount(hv::Path::canonical(testLibrary())), 0);
}

TEST(Library, AFailedInitCountsForNothingAndClosesTheLibrary)
{
    NodesDir dir;
    takeEvents();
    hv::String path(DIDOD_TEST_NODES_DIR "/failnodes.qnl");
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto* lib = hv::newCounted<LibInfo>();
        EXPECT_FALSE(lib->load(path));
        EXPECT_EQ(lib->status(), "libInit() returned 7");
        EXPECT_EQ(lib->libHandle(), nullptr);
        lib->decRef();
    }
    auto events = takeEvents();
    EXPECT_EQ(countOf(events, "libInit"), 2); // each load tries again: no success was counted
    EXPECT_EQ(countOf(events, "libFree"), 0);
    EXPECT_EQ(LibInfo::loadCount(hv::Path::canonical(path)), 0);
}

TEST(Library, SharedLibrariesLoadOnlyFromTheNodesDirectory)
{
    TempDir elsewhere;
    fs::copy_file(DIDOD_TEST_NODES_DIR "/testnodes-1.qnl", elsewhere.path / "testnodes-1.qnl");
    NodesDir dir;
    takeEvents();
    LibInfo* lib = hv::newCounted<LibInfo>();
    EXPECT_FALSE(lib->load(hv::String((elsewhere.path / "testnodes-1.qnl").c_str())));
    EXPECT_TRUE(lib->status().startsWith(hv::String("refusing to load testnodes-1.qnl")));
    EXPECT_EQ(lib->libHandle(), nullptr);
    lib->decRef();
    EXPECT_EQ(countOf(takeEvents(), "libInit"), 0);
}

TEST(Library, TheProgramItselfProvidesCoreCallbacks)
{
    auto* core = hv::newCounted<LibInfo>();
    ASSERT_TRUE(core->loadLibrary(hv::String("didod_nodes.qnd"), hv::String(kCoreText)))
        << core->status().buf();
    EXPECT_EQ(core->libPath(), "didod_nodes.qnd");
    EXPECT_TRUE(core->prefix().isEmpty());
    EXPECT_TRUE(core->qndText().isEmpty());
    hv::String summary = core->summary(nullptr);
    EXPECT_FALSE(summary.contains(hv::String("Prefix:")));
    EXPECT_FALSE(summary.contains(hv::String("Types:")));
    EXPECT_TRUE(summary.contains(hv::String("   Status:        OK")));
    interfaces::ISvg* icon = core->renderSvg(16, 16, 0, false);
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(icon->ok()); // the library has no icon
    EXPECT_EQ(icon->status(), "The given SVG text was blank.");
    icon->decRef();

    ASSERT_TRUE(core->resolveNodeProcs(hv::String("selfKind")));
    Node* node = hv::newCounted<Node>(nullptr, hv::String("selfKind"), hv::String("s"));
    EXPECT_TRUE(node->bindNodeProcs(core));
    EXPECT_TRUE(node->hasNodeInit());
    EXPECT_TRUE(node->hasNodeChanged());
    EXPECT_FALSE(node->hasNodeEval());
    EXPECT_TRUE(node->nodeInit());
    EXPECT_NE(node->data(), nullptr);
    // A copy runs its own Init.
    Node* copy = Node::duplicate(node, nullptr, hv::String("s2"));
    EXPECT_NE(copy->data(), nullptr);
    copy->decRef();
    node->decRef();

    // Init without Free is reported and not bound.
    core->resolveNodeProcs(hv::String("halfKind"));
    Node* half = hv::newCounted<Node>(nullptr, hv::String("halfKind"), hv::String("h"));
    didod_test::LogRecorder log;
    EXPECT_FALSE(half->bindNodeProcs(core));
    EXPECT_TRUE(
        log.contains("Found halfKindInit but not halfKindFree for node type halfKind (didod_nodes.qnd)."));
    EXPECT_FALSE(half->hasNodeInit());
    half->decRef();
    core->decRef();
}

TEST(Library, DataLeftByTheFreeCallbackIsReportedOnce)
{
    auto* core = hv::newCounted<LibInfo>();
    ASSERT_TRUE(core->loadLibrary(hv::String("didod_nodes.qnd"), hv::String(kCoreText)));
    core->resolveNodeProcs(hv::String("leakyKind"));
    Node* node = hv::newCounted<Node>(nullptr, hv::String("leakyKind"), hv::String("leak"));
    ASSERT_TRUE(node->bindNodeProcs(core));
    node->nodeInit();
    didod_test::LogRecorder log;
    node->decRef();
    EXPECT_TRUE(log.contains("MEMORY LEAK: user data not freed for node 'leak'."));
    core->decRef();
}

TEST(Library, TheChangedCallbackIsNeverReentered)
{
    struct Count : NodeObserver {
        int changes = 0;
        void onInputChanged(const hv::didod_sdk::Input&) override { ++changes; }
    };
    auto* core = hv::newCounted<LibInfo>();
    ASSERT_TRUE(core->loadLibrary(hv::String("didod_nodes.qnd"), hv::String(kCoreText)));
    core->resolveNodeProcs(hv::String("guardKind"));
    Node* node = hv::newCounted<Node>(nullptr, hv::String("guardKind"), hv::String("g"));
    node->createInput(hv::String("a"), AttrType::Real);
    node->createInput(hv::String("b"), AttrType::Real);
    Input* c = node->createInput(hv::String("c"), AttrType::Real);
    EXPECT_TRUE(node->bindNodeProcs(core));
    Count count;
    node->subscribe(&count);
    g_guardCalls = 0;
    c->setReal(1);
    EXPECT_EQ(g_guardCalls, 1);
    EXPECT_EQ(count.changes, 3);
    node->unsubscribe(&count);
    node->decRef();
    core->decRef();
}

TEST(Library, LibraryInformationIsChecked)
{
    TempDir dir;
    struct Row {
        const char* file;
        std::string text;
        const char* status; // expected start of the status; null for success
    };
    const Row rows[] = {
        {"ok.qnd", qnd(R"({"prefix": "_ok1", "version": "1.0", "sdkVersion": "26.4.0.0"})"), nullptr},
        {"older.qnd", qnd(R"({"prefix": "p", "version": "1", "sdkVersion": "25.9.9"})"), nullptr},
        {"comments.qnd",
            "// lead\n" + qnd(R"({"prefix": "p", /* inline */ "version": "1", "sdkVersion": "26"})"),
            nullptr},
        {"missing.qnd", qnd("{}"), "QND libInfo missing required attrs: prefix, version, sdkVersion"},
        {"numeric.qnd", qnd(R"({"prefix": "p", "version": 2, "sdkVersion": "26"})"),
            "QND libInfo missing required attrs: version"},
        {"badprefix.qnd", qnd(R"({"prefix": "9p", "version": "1", "sdkVersion": "26"})"),
            "QND libInfo prefix '9p' is not a valid C identifier."},
        {"newer.qnd", qnd(R"({"prefix": "p", "version": "1", "sdkVersion": "26.4.1"})"),
            "QND SDK version 26.4.1.0 is too new for Didod SDK version 26.4.0.0."},
        {"broken.qnd", "{ \"libInfo\": { ", "failed to parse QND: "},
        {"array.qnd", "[1, 2]", "QND doc is invalid (not a JSON object)."},
        {"noinfo.qnd", "{ \"types\": {} }", "QND must provide a libInfo object."},
        {"stringinfo.qnd", "{ \"libInfo\": \"x\" }", "failed to parse QND: "},
        {"empty.qnd", "   ", "failed to get QND text."},
        {"data.txt", "{}", "unknown file type (must be .qnd or .qnl): data.txt ("},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        hv::String path = dir.write(r.file, r.text);
        auto* lib = hv::newCounted<LibInfo>();
        bool ok = lib->load(path);
        if (!r.status) {
            EXPECT_TRUE(ok) << lib->status().buf();
            EXPECT_TRUE(lib->ok());
            EXPECT_FALSE(lib->resolveNodeProcs(hv::String("any")));
        } else {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(lib->status().startsWith(hv::String(r.status))) << lib->status().buf();
        }
        lib->decRef();
    }
    auto* lib = hv::newCounted<LibInfo>();
    EXPECT_FALSE(lib->load(hv::String((dir.path / "absent.qnd").c_str())));
    EXPECT_TRUE(lib->status().startsWith(hv::String("failed to find absent.qnd: ")));
    lib->decRef();
}

TEST(Library, IdsComeFromTheNameUpToTheFirstDash)
{
    TempDir dir;
    std::string text = qnd(R"({"prefix": "p", "version": "1", "sdkVersion": "26"})");
    auto idOf = [&](const char* file) {
        auto* lib = hv::newCounted<LibInfo>();
        lib->load(dir.write(file, text));
        hv::String id = lib->id();
        lib->decRef();
        return id;
    };
    hv::String a1 = idOf("shade-1.qnd");
    EXPECT_EQ(a1, idOf("shade-2.qnd"));
    hv::String plain = idOf("plain.qnd");
    hv::String other = idOf("other.qnd");
    EXPECT_FALSE(plain.isEmpty());
    EXPECT_NE(plain, other);
    EXPECT_NE(plain, a1);
}

TEST(Library, ThirdPartyNoticesListTheLinkedLibraries)
{
    const hv::String& text = thirdPartyLicenseText();
    for (const char* lib : {"zlib", "libzip", "fmt", "utf8proc", "nlohmann-json"})
        EXPECT_TRUE(text.contains(hv::String(lib))) << lib;
    EXPECT_TRUE(text.contains(hv::String("MIT")));
    EXPECT_GT(text.len(), 10000u);
}

TEST(Library, MalformedDefinitionTextLeavesTheScenesRegistryUnchanged)
{
    TempDir dir;
    hv::String path = dir.write("broken.qnd", "{ \"libInfo\": { \"prefix\": ");
    auto* scene = new Scene();
    scene->incRef();
    unsigned long defs = scene->defCount();
    interfaces::ILibInfo* lib = nullptr;
    didod_test::LogRecorder log;
    EXPECT_FALSE(scene->loadLibInfo(hv::String(), path, lib));
    EXPECT_TRUE(log.contains("Nodelib load error: failed to parse QND: "));
    EXPECT_EQ(scene->defCount(), defs);
    scene->decRef();
}

TEST(Library, TheDocumentReadAtLoadIsHandedOnceToTheReaderOfTheSameText)
{
    auto* core = hv::newCounted<LibInfo>();
    const hv::String text(kCoreText);
    ASSERT_TRUE(core->loadLibrary(hv::String("didod_nodes.qnd"), text));
    EXPECT_EQ(core->takeParsedText(hv::String(R"({ "libInfo": {} })")), nullptr);
    const auto doc = core->takeParsedText(hv::String(kCoreText)); // equal text, another copy
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ((*doc)["libInfo"]["name"], "core");
    EXPECT_EQ(core->takeParsedText(text), nullptr);
    core->decRef();
}
