#include "hv_core/fs/Dirs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "hv_core/fs/Fs.h"
#include "hv_core/fs/Path.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/Environment.h"
#include "hv_core/os/Error.h"

namespace hv::fs {

String exePath()
{
    char buf[1024];
    std::memset(buf, 0, sizeof(buf));
    os::clearCurrentError();
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf));
    os::captureCurrentError(String("exePath"));
    if (n < 0) {
        os::setCurrentError(0, String("hv::Path::exePath()"), String("Failed to retrieve exe path"));
        return String();
    }
    buf[n >= ssize_t(sizeof(buf)) ? sizeof(buf) - 1 : size_t(n)] = '\0';
    Path p(String(buf), true);
    if (!p.isFile())
        os::setCurrentError(0, String("hv::Path::exePath()"), String("Returning non-existent path"));
    return p.canonical();
}

String exeDir() { return Path(exePath(), true).dir(); }
String appDir() { return exeDir(); }
String resDir() { return exeDir(); }

bool getCurrentDir(String& out)
{
    Path p(String("."), true);
    if (p.isDir()) {
        out = p.canonical();
        return true;
    }
    out = p.normalized();
    return false;
}

bool getHomeDir(String& out)
{
    Path p(os::getEnv(String("HOME")), true);
    if (p.isDir()) {
        out = p.canonical();
        return true;
    }
    logWarning("Failed to find home dir: %s", os::currentErrorMessage().buf());
    return getCurrentDir(out);
}

bool getTempDir(String& out)
{
    Path p(os::getEnv(String("TMPDIR")), true);
    if (!p.isDir()) p = Path(String("/tmp"), true);
    out = p.canonical(); // already resolved: only the current directory's fallback needs resolving
    bool ok = true;
    if (!isDir(out)) {
        String cwd;
        if (getCurrentDir(cwd)) {
            logWarning("Failed to find temp dir, using current dir (%s).", os::currentErrorMessage().buf());
            out = cwd;
        } else {
            logError(
                "Failed to find both temp and current directories (%s).", os::currentErrorMessage().buf());
            ok = false;
        }
        String again = Path::canonical(out);
        if (!again.isEmpty()) out = again;
    }
    return ok;
}

namespace {

// The system's error number for why path names no directory (ENOTDIR for another kind of file), 0
// for a directory.
int notDirError(const String& path)
{
    struct stat st { };
    if (::stat(path.buf(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// The directory at dir: true when it is one, or was created on request. The warning names dir and
// the reason; quietWhenAbsent leaves it out when dir was merely not there yet and not asked for.
bool ensureDir(const String& dir, bool create, const char* warning, bool quietWhenAbsent = false)
{
    if (isDir(dir)) return true;
    if (create) {
        if (mkDir(dir)) return true;
        logWarning(warning, "create", dir.buf(), os::currentErrorMessage().buf());
        return false;
    }
    const int error = notDirError(dir);
    if (!(quietWhenAbsent && error == ENOENT)) logWarning(warning, "find", dir.buf(), std::strerror(error));
    return false;
}

bool userSubDir(String& out, bool create, const char* sub, const char* warning)
{
    if (!getDidodUserDir(out, create)) return false;
    out = Path::normalize(Path::join(out, String(sub)));
    return ensureDir(out, create, warning);
}

} // namespace

bool getDidodUserDir(String& out, bool create)
{
    static const char* const kWarning = "Failed to %s didod user dir: %s (%s).";
    String env = os::getEnv(String("DIDOD_USER_DIR"));
    if (!env.isEmpty()) {
        if (isDir(env)) {
            out = env;
            return true;
        }
        // Named but no directory: never created; the one under the home directory stands in. Said
        // once per value, not at each of the run's look-ups.
        static std::mutex warnedMutex;
        static String warned;
        std::lock_guard<std::mutex> lock(warnedMutex);
        if (!(warned == env)) {
            warned = env;
            logWarning(kWarning, "find", env.buf(), std::strerror(notDirError(env)));
        }
    }
    // Only a home directory holds the user directory: without one, none (never one made in whatever
    // folder the program runs in). Said once, by the first look-up that needs it.
    const String home = os::getEnv(String("HOME"));
    const int homeError = home.isEmpty() ? ENOENT : notDirError(home);
    if (homeError != 0) {
        static std::atomic<bool> said {false};
        if (create && !said.exchange(true)) {
            const String why = home.isEmpty()
                ? String("HOME is not set")
                : String::format("HOME names no directory: %s (%s)", home.buf(), std::strerror(homeError));
            logWarning("No didod user dir: %s; DIDOD_USER_DIR can name one.", why.buf());
        }
        out = String();
        return false;
    }
    if (!getHomeDir(out)) return false;
    out = Path::normalize(Path::join(out, String("didod")));
    // Not there before the first run that asks for it created.
    return ensureDir(out, create, kWarning, true);
}

bool getDidodConfigDir(String& out, bool create)
{
    return userSubDir(out, create, "config", "Failed to %s didod config dir: %s (%s).");
}

bool getDidodOutputDir(String& out, bool create)
{
    return userSubDir(out, create, "output", "Failed to %s didod output dir: %s (%s).");
}

bool getDidodPreviewDir(String& out, bool create)
{
    return userSubDir(out, create, "preview", "Failed to %s didod preview dir: %s (%s).");
}

bool getDidodNodesDir(String& out, bool create)
{
    out = os::getEnv(String("DIDOD_NODES_DIR"));
    if (isDir(out)) return true;
    if (!getDidodUserDir(out, create)) return false;
    out = Path::normalize(Path::join(out, String("nodes")));
    if (isDir(out)) return true;
    if (!create) return false;
    if (mkDir(out)) return true;
    logError("Failed to create didod nodes dir: %s (%s).", out.buf(), os::currentErrorMessage().buf());
    return false;
}

bool makePrivateDir(const String& path)
{
    if (path.isEmpty()) return false;
    if (::mkdir(path.buf(), 0700) != 0 && errno != EEXIST) {
        logError("Failed to create folder %s: %s", path.buf(), std::strerror(errno));
        return false;
    }
    struct stat st { };
    if (::lstat(path.buf(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()
        || (st.st_mode & 077) != 0) {
        logError("Refused folder (not a private folder of this user): %s", path.buf());
        return false;
    }
    return true;
}

bool getPrivateRuntimeDir(String& out)
{
    const String runtime = os::getEnv(String("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && runtime.buf()[0] == '/')
        out = Path::join(runtime, "didod");
    else
        out = Path::join(tempDir(), String::format("didod-%u", unsigned(::geteuid())));
    return makePrivateDir(out);
}

String currentDir()
{
    String out;
    return getCurrentDir(out) ? out : String(".");
}

namespace {

template <class Query>
String orCurrent(Query&& query)
{
    String out;
    return query(out) ? out : currentDir();
}

} // namespace

String homeDir()
{
    return orCurrent([](String& o) { return getHomeDir(o); });
}
String tempDir()
{
    return orCurrent([](String& o) { return getTempDir(o); });
}
String didodUserDir(bool create)
{
    return orCurrent([=](String& o) { return getDidodUserDir(o, create); });
}
String didodConfigDir(bool create)
{
    return orCurrent([=](String& o) { return getDidodConfigDir(o, create); });
}
String didodOutputDir(bool create)
{
    return orCurrent([=](String& o) { return getDidodOutputDir(o, create); });
}
String didodPreviewDir(bool create)
{
    return orCurrent([=](String& o) { return getDidodPreviewDir(o, create); });
}

String didodNodeHelpPath(bool asUrl)
{
    String path = Path::join(didodUserDir(true), String("nodehelp.html"));
    if (!asUrl) return path;
    return String("file://") + path.replace('\\', '/');
}

} // namespace hv::fs
