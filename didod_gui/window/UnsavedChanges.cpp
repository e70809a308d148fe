#include "didod_gui/window/UnsavedChanges.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

// True for any entry at the path, a link (dangling or not) included.
bool entryExists(const hv::String& path)
{
    struct stat st { };
    return ::lstat(path.buf(), &st) == 0;
}

// The recovery folder as a folder of this user: a link in its place is removed, never followed,
// and a folder made there.
bool makeRecoveryFolder(const hv::String& dir)
{
    struct stat st { };
    if (::lstat(dir.buf(), &st) == 0 && S_ISLNK(st.st_mode)) {
        hv::logWarning("Removed the link %s: the recovery folder is made in its place.", dir.buf());
        if (::unlink(dir.buf()) != 0) return false;
    }
    if (::mkdir(dir.buf(), 0700) != 0 && errno != EEXIST) return false;
    return ::lstat(dir.buf(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// Takes the name with a new empty file of this user, so that the save below replaces a file of
// ours and never a link put there.
bool reserveFile(const hv::String& path)
{
    const int fd = ::open(path.buf(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

} // namespace

hv::String recoveryFilePath(
    const hv::String& baseDir, const hv::String& prefsFileName, const hv::String& localTime)
{
    const hv::String dir = hv::Path::join(baseDir, "recovery");
    const hv::String stem = hv::Path::file(prefsFileName, false, false) + "-" + localTime;
    hv::String path = hv::Path::join(dir, stem + ".qsa");
    for (int n = 2; entryExists(path); ++n)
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
    // The scene's save writes a temporary beside the reserved file and moves it over that name.
    const hv::String folder = hv::Path::dir(file, true);
    const bool reserved
        = hv::fs::mkDir(hv::Path::dir(folder, true)) && makeRecoveryFolder(folder) && reserveFile(file);
    // The file names the files the scene finds so that they are found from the recovery folder; it
    // is a copy, the scene stays at its own file.
    const bool ok = reserved && scene.writeCopy(file, nullptr) && hv::fs::isFile(file);
    if (!ok) {
        if (reserved) ::unlink(file.buf());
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
