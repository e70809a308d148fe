#include "didod_gui/window/UnsavedChanges.h"

#include <cstdio>
#include <cstring>

#include "didod_gui/window/Window.h"
#include "hv_core/hash/Hash.h"
#include "hv_core/fs/Dirs.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/fs/Path.h"
#include "hv_core/log/Log.h"
#include "hv_core/sys/Time.h"

namespace hv::didod_gui {

SceneChangeMark markSceneContent(const hv::didod_sdk::Scene& scene)
{
    const hv::String text = scene.serialize(false, nullptr);
    const char* body = std::strstr(text.buf(), "\n\n");
    body = body ? body + 2 : text.buf();
    return SceneChangeMark {hv::hash(body, std::strlen(body)), true};
}

bool sceneChangedSince(const hv::didod_sdk::Scene& scene, const SceneChangeMark& mark)
{
    return mark.taken && markSceneContent(scene).textHash != mark.textHash;
}

hv::String recoveryFilePath(
    const hv::String& baseDir, const hv::String& prefsFileName, const hv::String& localTime)
{
    const hv::String dir = hv::Path::join(baseDir, "recovery");
    const hv::String stem = hv::Path::file(prefsFileName, false, false) + "-" + localTime;
    hv::String path = hv::Path::join(dir, stem + ".qsa");
    for (int n = 2; hv::fs::exists(path); ++n)
        path = hv::Path::join(dir, stem + hv::String::format("-%d.qsa", n));
    return path;
}

UnsavedChanges writeUnsavedChanges(hv::didod_sdk::Scene scene, const SceneChangeMark& mark,
    const hv::String& configDir, bool haveConfigDir, const hv::String& prefsFileName, hv::String* path)
{
    if (!sceneChangedSince(scene, mark)) return UnsavedChanges::None;
    // Without a configuration directory, a folder no other user can plant files in or read.
    hv::String baseDir = configDir;
    const bool privateBase = haveConfigDir || hv::fs::getPrivateRuntimeDir(baseDir);
    const hv::String file
        = recoveryFilePath(baseDir, prefsFileName, hv::sys::Time::strftime("%Y-%m-%d_%H-%M-%S", true));
    if (path) *path = file;
    if (!privateBase) {
        std::fprintf(stderr,
            "Failed to write unsaved changes to %s: %s is not a private folder of this user\n", file.buf(),
            baseDir.buf());
        hv::logError("Failed to write unsaved changes to %s: %s is not a private folder of this user",
            file.buf(), baseDir.buf());
        return UnsavedChanges::Failed;
    }
    const bool ok
        = hv::fs::mkDir(hv::Path::dir(file, true)) && scene.write(file, nullptr) && hv::fs::isFile(file);
    if (!ok) {
        std::fprintf(stderr, "Failed to write unsaved changes to %s\n", file.buf());
        hv::logError("Failed to write unsaved changes to %s", file.buf());
        return UnsavedChanges::Failed;
    }
    std::fprintf(stdout, "Unsaved changes were written to %s\n", file.buf());
    std::fflush(stdout);
    hv::logInfo("Unsaved changes were written to %s", file.buf());
    return UnsavedChanges::Written;
}

UnsavedChanges writeUnsavedChanges(Window& app, hv::String* path)
{
    return writeUnsavedChanges(
        app.ctx.engine.scene(), app.startMark, app.configDir, app.haveConfigDir, app.prefsFileName(), path);
}

} // namespace hv::didod_gui
