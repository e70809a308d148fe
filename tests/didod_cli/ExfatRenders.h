#pragma once
// Two dudiv renders into one folder at once, for the tests of render images on a drive that folds
// case: the second starts while the first renders and holds its render image's lock.
#include <signal.h>
#include <sys/stat.h>

#include <string>

#include "tests/didod_cli/CliSceneFiles.h"
#include "tests/didod_cli/DidodProcess.h"

namespace didod_cli_test {

struct TwoRenders {
    DidodRun first, second;
    bool ran = false; // the second render ran while the first held its lock
};

// Renders <folder>/<firstName>.png and, once its lock <firstName>.qsi.lock is there, <folder>/<secondName>.png
// from a scene written to dir; then stops the first.
inline TwoRenders renderTwiceAtOnce(const TempDir& dir, const std::string& folder,
    const std::string& firstName, const std::string& secondName)
{
    SceneSpec spec;
    spec.solver = "dudiv";
    spec.outputDir = folder;
    spec.minutes = 0.5;
    spec.width = spec.height = 32;
    spec.extra = "with beauty:\n  .targetLevel = 30u;\n  .saveQsi = 1;\n";
    const std::string legacy = dir.write("legacy.qsa", sceneText(spec));
    const std::string lock = folder + "/" + firstName + ".qsi.lock";
    TwoRenders runs;
    runs.first = runDidod({"-i:" + legacy, "-o:" + folder + "/" + firstName + ".png"}, {},
        [&](pid_t pid, const std::string& out) {
            struct stat st { };
            if (runs.ran || out.find("Start rendering") == std::string::npos
                || ::lstat(lock.c_str(), &st) != 0)
                return;
            runs.ran = true;
            runs.second = runDidod({"-i:" + legacy, "-o:" + folder + "/" + secondName + ".png"});
            ::kill(pid, SIGINT);
        });
    return runs;
}

} // namespace didod_cli_test
