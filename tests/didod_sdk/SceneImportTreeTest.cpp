// A model whose nodes instance the level below, imported into an open scene as the command
// line's import does: every copy is found under its name, every link stays in the scene, the
// tree keeps its shape, and a second import takes names of its own.
#include <map>
#include <set>
#include <string>

#include "tests/didod_sdk/ModelImportSupport.h"

namespace {

using namespace modeltest;

hv::String S(const std::string& s) { return hv::String(s.c_str()); }

// One triangle below `levels` levels of nodes, each instancing the level below twice.
std::string instanceTree(int levels)
{
    std::string text = R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
<asset><unit meter="1"/><up_axis>Z_UP</up_axis></asset>
<library_geometries><geometry id="tri" name="tri"><mesh>
<source id="p"><float_array id="pa" count="9">0 0 0 1 0 0 0 1 0</float_array>
<technique_common><accessor source="#pa" count="3" stride="3"><param name="X" type="float"/>
<param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>
<vertices id="v"><input semantic="POSITION" source="#p"/></vertices>
<triangles count="1"><input semantic="VERTEX" source="#v" offset="0"/><p>0 1 2</p></triangles>
</mesh></geometry></library_geometries>
<library_nodes><node id="L0" name="L0"><instance_geometry url="#tri"/></node>
)";
    for (int k = 1; k <= levels; ++k) {
        const std::string s = std::to_string(k), below = std::to_string(k - 1), step = std::to_string(1 << k);
        text += "<node id=\"L" + s + "\" name=\"L" + s + "\"><node name=\"a" + s + "\"><translate>" + step
            + " 0 0</translate><instance_node url=\"#L" + below + "\"/></node><node name=\"b" + s
            + "\"><translate>0 " + step + " 0</translate><instance_node url=\"#L" + below
            + "\"/></node></node>\n";
    }
    text += "</library_nodes><library_visual_scenes><visual_scene id=\"s\"><node name=\"top\"><instance_node "
            "url=\"#L"
        + std::to_string(levels)
        + "\"/></node></visual_scene></library_visual_scenes>\n<scene><instance_visual_scene "
          "url=\"#s\"/></scene>\n"
          "</COLLADA>\n";
    return text;
}

// The meshes below the node (counted once per path), and whether every node met on the way
// belongs to the scene.
struct Walk {
    long meshes = 0;
    long foreign = 0;
    std::set<std::string> met;
};

void walk(const Scene& scene, const Node& node, Walk& w)
{
    if (node.scene(false) != scene) ++w.foreign;
    w.met.insert(node.name().buf());
    if (node.isTypeOf(hv::String("mesh"))) {
        ++w.meshes;
        return;
    }
    if (!node.isTypeOf(hv::String("xform"))) return;
    Input children = node["children"];
    for (unsigned long i = 0; i < children.inputCount(); ++i) {
        Node child = children[i].asNode(false, nullptr);
        if (child.isNullHandle()) {
            ++w.foreign;
            continue;
        }
        walk(scene, child, w);
    }
}

class SceneImportTree : public scenefiles::SceneFileTest { };

TEST_F(SceneImportTree, CopiesKeepTheTreeTheirNamesAndTheirLinks)
{
    const int levels = 4;
    const std::string path = work("tree.dae");
    scenefiles::writeText(path, instanceTree(levels));

    // The file read straight into a scene: the names and the shape the import keeps.
    Scene direct = coreScene();
    Node directRoot;
    ASSERT_EQ(hv::didod_sdk::importFile(S(path), direct, directRoot, nullptr, true), 0);
    std::set<std::string> directNames;
    for (Node n : direct.nodes(hv::String(), false)) directNames.insert(n.name().buf());

    Scene scene = coreScene();
    const std::set<std::string> before = [&] {
        std::set<std::string> names;
        for (Node n : scene.nodes(hv::String(), false)) names.insert(n.name().buf());
        return names;
    }();
    Node first = scene.import(S(path), nullptr, true);
    ASSERT_TRUE(ok(first));
    Node second = scene.import(S(path), nullptr, true);
    ASSERT_TRUE(ok(second));
    EXPECT_NE(first, second);

    // Every node is found under its own name, and no two share one.
    std::map<std::string, int> uses;
    for (Node n : scene.nodes(hv::String(), false)) {
        ++uses[n.name().buf()];
        EXPECT_EQ(scene.findNode(n.name()), n) << n.name().buf();
    }
    for (const auto& [name, count] : uses) EXPECT_EQ(count, 1) << name;

    // The first import took the names of the direct read (the scene held none of them).
    for (const std::string& name : directNames)
        if (!before.count(name) && name != "global" && name != "state") {
            EXPECT_TRUE(uses.count(name)) << name;
        }

    struct Case {
        const char* what;
        Scene in;
        Node root;
    };
    std::vector<Walk> walks;
    for (const Case& c : {Case {"direct read", direct, directRoot}, Case {"first import", scene, first},
             Case {"second import", scene, second}}) {
        SCOPED_TRACE(c.what);
        Walk w;
        walk(c.in, c.root, w);
        EXPECT_EQ(w.meshes, 1l << levels);
        EXPECT_EQ(w.foreign, 0);
        EXPECT_EQ(w.met.size(), walks.empty() ? w.met.size() : walks.front().met.size());
        walks.push_back(w);
    }
    // The second import's tree is its own: it reaches no node of the first.
    for (const std::string& name : walks[2].met) EXPECT_FALSE(walks[1].met.count(name)) << name;
}

} // namespace
