// The reference refresh of the scene update and the composed paths through reference nodes, over
// scene files written by the test.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "didod/core/raytrace/Instance.h"
#include "didod/core/scene/Scene.h"
#include "didod/core/scene/UpdateFlags.h"
#include "tests/didod_core/LogCapture.h"
#include "tests/didod_nodes/CoreOnlyScene.h"

namespace {

using namespace hv::didod;
namespace sdk = hv::didod_sdk;
using hv::String;

// A folder with "parts.qsa" (three meshes a, b, c under their own xforms) and a copy "other.qsa".
class PartsFiles {
public:
    PartsFiles()
    {
        char dir[] = "/tmp/didod-refresh-XXXXXX";
        if (::mkdtemp(dir)) m_dir = dir;
        sdk::Scene s = coreonly::coreScene();
        for (const char* name : {"a", "b", "c"}) {
            sdk::Node x = s.createNode(String("xform"), String((std::string("x") + name).c_str()), String());
            sdk::Node m = s.createNode(String("mesh"), String(name), String());
            EXPECT_TRUE(x.parentTo(s.world(true)));
            EXPECT_TRUE(m.parentTo(x));
        }
        EXPECT_TRUE(s.write(String(file("parts").c_str()), nullptr));
        EXPECT_TRUE(s.write(String(file("other").c_str()), nullptr));
        setTime("parts", 1000000000);
        setTime("other", 1000000000);
    }
    ~PartsFiles()
    {
        std::remove(file("parts").c_str());
        std::remove(file("other").c_str());
        ::rmdir(m_dir.c_str());
    }
    std::string file(const char* stem) const { return m_dir + "/" + stem + ".qsa"; }
    void setTime(const char* stem, time_t t) const
    {
        utimbuf times {t, t};
        EXPECT_EQ(::utime(file(stem).c_str(), &times), 0);
    }
    const std::string& dir() const { return m_dir; }

private:
    std::string m_dir;
};

struct Rendered {
    Scene scene;
    sdk::Scene& s = scene.sdkScene;
    sdk::Node reference;

    explicit Rendered(const PartsFiles& files)
    {
        scene.sdkScene = coreonly::coreScene();
        reference = s.createNode(String("reference"), String("ref"), String());
        EXPECT_TRUE(reference.setPath(String(files.dir().c_str()), String("parts"), String(".qsa")));
    }
    // The reference under a new xform below the world; the xform.
    sdk::Node occurrence(const char* name, const char* visibility = "inherit")
    {
        sdk::Node x = s.createNode(String("xform"), String(name), String());
        x[String("visibility")].set(String(visibility));
        EXPECT_TRUE(x.parentTo(s.world(true)));
        x[String("children")].appendElement().set(reference);
        return x;
    }
    UpdateFlags refresh()
    {
        UpdateFlags flags;
        scene.refreshReferences(flags);
        return flags;
    }
    const sdk::Scene* loaded() { return scene.referenceScenes.find(reference); }
    std::vector<std::string> composedTexts()
    {
        std::vector<std::string> out;
        if (const sdk::PathVector* p = scene.composedReferencePaths.find(reference))
            for (unsigned long i = 0; i < p->size(); ++i) out.push_back((*p)[i].path().buf());
        return out;
    }
};

TEST(ReferenceRefresh, OccurrencesLoadOnceAndComposeOuterMajor)
{
    PartsFiles files;
    Rendered r(files);
    r.occurrence("p1");
    r.occurrence("p2");
    r.occurrence("hid", "hidden");
    UpdateFlags flags = r.refresh();
    EXPECT_TRUE(flags.instances && flags.materials && flags.geometry);
    ASSERT_NE(r.scene.allReferencePaths.find(r.reference), nullptr);
    EXPECT_EQ(r.scene.allReferencePaths.find(r.reference)->size(), 3u);
    ASSERT_NE(r.scene.visibleReferencePaths.find(r.reference), nullptr);
    EXPECT_EQ(r.scene.visibleReferencePaths.find(r.reference)->size(), 2u);
    ASSERT_NE(r.loaded(), nullptr);
    const void* first = r.loaded()->impl();
    const std::vector<std::string> composed = r.composedTexts();
    ASSERT_EQ(composed.size(), 6u) << "two outer paths by three inner ones";
    for (size_t i = 0; i < composed.size(); ++i) {
        EXPECT_EQ(composed[i].rfind(i < 3 ? "world|p1|ref|" : "world|p2|ref|", 0), 0u) << composed[i];
        EXPECT_NE(composed[i].find(std::string("|") + "abc"[i % 3]), std::string::npos) << composed[i];
    }
    // Unchanged file: not read again.
    r.refresh();
    EXPECT_EQ(r.loaded()->impl(), first);
    sdk::PathVector gathered;
    r.scene.appendComposedPaths(gathered);
    EXPECT_EQ(gathered.size(), 6u);

    // Touched: read again. Renamed to a file with the same time: read again.
    files.setTime("parts", 1000000500);
    r.refresh();
    EXPECT_NE(r.loaded()->impl(), first);
    const void* second = r.loaded()->impl();
    EXPECT_TRUE(r.reference.setPath(String(files.dir().c_str()), String("other"), String(".qsa")));
    files.setTime("other", 1000000500);
    r.refresh();
    EXPECT_NE(r.loaded()->impl(), second);
    // A world without "_mtime" counts as time 0: read again while the file's time is not 0.
    const void* third = r.loaded()->impl();
    r.loaded()->world(false).removeInput(String("_mtime"));
    r.refresh();
    EXPECT_NE(r.loaded()->impl(), third);

    // Deleted from the scene: gone from all four tables.
    r.s.removeNode(r.reference);
    r.refresh();
    EXPECT_EQ(r.scene.referenceScenes.size(), 0u);
    EXPECT_EQ(r.scene.allReferencePaths.size(), 0u);
    EXPECT_EQ(r.scene.visibleReferencePaths.size(), 0u);
    EXPECT_EQ(r.scene.composedReferencePaths.size(), 0u);
}

// A file changed within the second of its last modification time (only the nanoseconds and the
// change time tell): the referenced file itself, or a file it references in turn ("inner.qsa", named
// by "parts.qsa" rewritten to reference it), reads the scene again; unchanged files do not.
TEST(ReferenceRefresh, AChangeOfAnyFileTheReadTookInReadsItAgain)
{
    PartsFiles files;
    const std::string inner = files.dir() + "/inner.qsa";
    {
        sdk::Scene s = coreonly::coreScene();
        sdk::Node n = s.createNode(String("reference"), String("nested"), String());
        EXPECT_TRUE(n.setPath(String(files.dir().c_str()), String("inner"), String(".qsa")));
        EXPECT_TRUE(n.parentTo(s.world(true)));
        EXPECT_TRUE(s.write(String(files.file("parts").c_str()), nullptr));
        EXPECT_TRUE(s.write(String(inner.c_str()), nullptr));
    }
    // Rewrites the file as it was and gives it back its modification time's second.
    const auto rewriteWithinItsSecond = [](const std::string& path) {
        struct stat st { };
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        const std::string bytes = [&] {
            std::ifstream in(path, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }();
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        times[1].tv_nsec = (times[1].tv_nsec + 1) % 1000000000;
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    Rendered r(files);
    r.occurrence("p1");
    r.refresh();
    ASSERT_NE(r.loaded(), nullptr);
    const void* first = r.loaded()->impl();
    r.refresh();
    EXPECT_EQ(r.loaded()->impl(), first);
    rewriteWithinItsSecond(inner);
    r.refresh();
    const void* second = r.loaded()->impl();
    EXPECT_NE(second, first) << "the nested file changed";
    r.refresh();
    EXPECT_EQ(r.loaded()->impl(), second);
    rewriteWithinItsSecond(files.file("parts"));
    r.refresh();
    EXPECT_NE(r.loaded()->impl(), second) << "the referenced file changed";
    ::unlink(inner.c_str());
}

TEST(ReferenceRefresh, HiddenUnchangedReferencesSetNothing)
{
    PartsFiles files;
    Rendered r(files);
    r.occurrence("hid", "hidden");
    r.refresh();
    EXPECT_TRUE(r.composedTexts().empty());
    for (sdk::Node n : r.s.nodes(String(), false)) n.setDirty(false);
    const UpdateFlags flags = r.refresh();
    EXPECT_FALSE(flags.instances);
    EXPECT_TRUE(r.composedTexts().empty());
}

TEST(ReferenceRefresh, ComposingCopiesVisibilityRepointsInstancesAndNamesWorldlessScenes)
{
    PartsFiles files;
    Rendered r(files);
    r.occurrence("p1");
    r.reference[String("visibility")].set(String("hidden"));
    r.refresh();
    EXPECT_EQ(r.loaded()->world(false)[String("visibility")].asString(false, nullptr), "hidden");
    EXPECT_TRUE(r.composedTexts().empty()) << "nothing visible inside";
    r.reference[String("visibility")].set(String("inherit"));
    r.refresh();

    // After a reload an instance registered under a composed path's hash takes the new path.
    const sdk::PathVector& stored = *r.scene.composedReferencePaths.find(r.reference);
    const std::vector<sdk::Path> before(stored.begin(), stored.end()); // the handles, not the shared list
    ASSERT_EQ(before.size(), 3u);
    Instance instance;
    instance.path = before[0];
    r.scene.instanceTable.set(before[0].hash(), &instance);
    bool reloaded = true;
    r.scene.composeReferencePaths(r.reference, r.reference, reloaded);
    const std::vector<sdk::Path> after(stored.begin(), stored.end());
    ASSERT_EQ(after.size(), 3u);
    EXPECT_NE(after[0].impl(), before[0].impl());
    EXPECT_EQ(instance.path.impl(), after[0].impl());
    EXPECT_EQ(instance.parentNode, after[0].parent(0).impl()); // shading's node follows the path
    reloaded = false;
    r.scene.composeReferencePaths(r.reference, r.reference, reloaded);
    EXPECT_EQ(instance.path.impl(), after[0].impl()) << "no re-pointing without a reload";
    r.scene.instanceTable.erase(before[0].hash());

    // A referenced scene without a world: the error names the node, world type and name empty.
    sdk::Node lone = r.s.createNode(String("reference"), String("lone"), String());
    r.scene.referenceScenes.insert(lone, sdk::Scene());
    LogCapture log;
    r.scene.composeReferencePaths(lone, lone, reloaded);
    EXPECT_EQ(log.count("Expected reference for lone, found  ."), 1);
}

} // namespace
