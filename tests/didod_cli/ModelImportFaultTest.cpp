// Model files that the model library cannot read safely, on the real executable: files that
// crash it are refused with the reason, directly and through "--import", and a material library
// that is a FIFO does not block the read.
#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

using namespace didod_cli_test;

namespace {

const char* kInstanceLoopDae = R"(<?xml version="1.0"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
 <library_nodes>
  <node id="A" name="A"><instance_node url="#B"/></node>
  <node id="B" name="B"><instance_node url="#A"/></node>
  <node id="C" name="C"><instance_node url="#C"/></node>
 </library_nodes>
 <library_visual_scenes>
  <visual_scene id="S"><node id="root" name="root"><instance_node url="#A"/></node></visual_scene>
 </library_visual_scenes>
 <scene><instance_visual_scene url="#S"/></scene>
</COLLADA>
)";

const char* kSelfInstanceDae = R"(<?xml version="1.0"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
 <library_nodes><node id="C" name="C"><instance_node url="#C"/></node></library_nodes>
 <library_visual_scenes>
  <visual_scene id="S"><node id="root" name="root"><instance_node url="#C"/></node></visual_scene>
 </library_visual_scenes>
 <scene><instance_visual_scene url="#S"/></scene>
</COLLADA>
)";

const char* kConnectionLoopFbx = R"(; FBX 7.4.0 project file
FBXHeaderExtension:  {
	FBXHeaderVersion: 1003
	FBXVersion: 7400
}
Objects:  {
	Model: 2, "Model::A", "Mesh" {
		Version: 232
	}
	Model: 3, "Model::B", "Mesh" {
		Version: 232
	}
}
Connections:  {
	C: "OO",2,0
	C: "OO",2,3
	C: "OO",3,2
}
)";

std::string deepNodesDae(int depth)
{
    std::string text
        = "<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
          "version=\"1.4.1\">\n<library_visual_scenes><visual_scene id=\"S\">";
    for (int i = 0; i < depth; ++i) text += "<node>";
    for (int i = 0; i < depth; ++i) text += "</node>";
    return text
        + "</visual_scene></library_visual_scenes><scene><instance_visual_scene "
          "url=\"#S\"/></scene></COLLADA>\n";
}

// Ended by itself, not by a signal.
bool endedNormally(const DidodRun& run) { return run.status >= 0 && run.status < 128; }

TEST(CliModelImportFaults, FilesThatCrashTheModelLibraryAreRefusedWithAReason)
{
    TempDir dir;
    SceneSpec spec;
    spec.outputDir = dir.path();
    spec.minutes = 0.005;
    const std::string scene = dir.write("scene.qsa", sceneText(spec));
    const struct {
        const char* name;
        std::string text;
    } files[] = {
        {"loop.dae", kInstanceLoopDae},
        {"self.dae", kSelfInstanceDae},
        {"deep.dae", deepNodesDae(100000)},
        {"loop.fbx", kConnectionLoopFbx},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::string model = dir.write(f.name, f.text);
        DidodRun direct = runDidod({"-i:" + model, "-ln:mesh"}, {}, {}, 120);
        EXPECT_TRUE(endedNormally(direct)) << direct.both;
        EXPECT_NE(direct.status, 0) << direct.both;
        EXPECT_NE(direct.both.find("Cannot import '"), std::string::npos) << direct.both;
        EXPECT_NE(direct.both.find("cannot read it safely (it "), std::string::npos) << direct.both;

        DidodRun imported = runDidod({"-i:" + scene, "--import:" + model, "-res:8x8"}, {}, {}, 120);
        EXPECT_TRUE(endedNormally(imported)) << imported.both;
        EXPECT_NE(imported.both.find("Cannot import '"), std::string::npos) << imported.both;
    }
}

TEST(CliModelImportFaults, AMaterialLibraryThatIsAFifoIsRefusedWithoutBlocking)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("pipe.mtl").c_str(), 0600), 0);
    const std::string model
        = dir.write("tri.obj", "mtllib pipe.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl grey\nf 1 2 3\n");
    DidodRun run = runDidod({"-i:" + model, "-ln:mesh"}, {}, {}, 60);
    EXPECT_EQ(run.status, 0) << run.both;
    EXPECT_NE(run.both.find("pipe.mtl' is not a regular file"), std::string::npos) << run.both;
    EXPECT_NE(run.out.find("_aiMesh"), std::string::npos) << run.out;
}

} // namespace
