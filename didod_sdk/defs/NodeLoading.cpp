#include "didod_sdk/defs/NodeLoading.h"

#include <sys/stat.h>

#include <mutex>

#include "didod_sdk/api/Sdk.h"
#include "didod_sdk/defs/NodeLibrary.h"
#include "didod_sdk/icons/SdkIcons.h"
#include "didod_sdk/node/LibInfo.h"
#include "didod_sdk/node/Node.h"
#include "didod_sdk/scene/Scene.h"
#include "didod_sdk/scene/SceneScopes.h"
#include "hv_core/fs/Dirs.h"
#include "hv_core/fs/File.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/fs/Path.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/Environment.h"
#include "hv_core/os/Error.h"
#include "hv_core/fs/Library.h"
#include "hv_core/os/Process.h"

namespace hv::didod_sdk::impl {

namespace {

const hv::String& coreLibraryText()
{
    static const hv::String text = [] {
        const auto& bytes = coreQndText();
        return bytes.size ? hv::String(reinterpret_cast<const char*>(bytes.data), bytes.size) : hv::String();
    }();
    return text;
}

bool isQnd(const hv::String& path) { return path.endsWith(hv::String(".qnd"), true); }

bool isQnl(const hv::String& path) { return path.endsWith(hv::String(".qnl"), true); }

using QndTextProc = const char* (*)();

} // namespace

bool loadNodeLibrary(Scene* scene, const hv::String& requested)
{
    const auto held = hv::Ref<Scene>::retain(scene);
    LoadScope scope(scene);
    hv::String path = requested;
    if (!path.isEmpty() && scene->defCount() == 0) {
        hv::logError("You must load default nodes before attempting to load '%s'.", path.buf());
        return false;
    }
    struct stat examined { };
    if (!path.isEmpty() && ::stat(hv::Path::normalize(path).buf(), &examined) == 0
        && !S_ISREG(examined.st_mode)) {
        hv::logError("Not a regular file: %s.", path.buf());
        return false;
    }
    if (!path.isEmpty() && hv::Path::isFile(path, true)) path = hv::Path::canonical(path);
    if (!path.isEmpty() && scene->libInfo(path)) return true;
    hv::String text;
    if (path.isEmpty()) {
        path = kCoreLibraryPath;
        if (scene->libInfo(path)) return true;
        text = coreLibraryText();
    } else if (!hv::Path::isFile(path, true)) {
        hv::logError("Nodelib not found: %s.", path.buf());
        return false;
    } else if (isQnd(path)) {
        hv::File file;
        if (!file.open(path, hv::File::Read, hv::File::Text)) {
            hv::logError("Nodelib could not be opened: %s.", path.buf());
            return false;
        }
        text = file.read();
        file.close();
    } else if (isQnl(path)) {
        hv::os::clearCurrentError();
        void* handle = hv::os::dlOpen(path);
        hv::os::captureCurrentError(hv::String("loadDefsInternal"));
        if (!handle)
            hv::logError("Failed to open %s [error: %s]", path.buf(), hv::os::currentErrorMessage().buf());
        else {
            auto proc = reinterpret_cast<QndTextProc>(hv::os::dlSym(hv::String("qndText"), handle));
            if (!proc)
                hv::logError("Failed to find qndText() function in %s", path.buf());
            else {
                const char* returned = proc();
                text = returned ? hv::String(returned) : hv::String();
                if (text.isEmpty()) hv::logError("Blank text returned by qndText() in %s", path.buf());
            }
            hv::os::dlClose(handle);
        }
    } else {
        hv::logError("Unsupported nodelib file type (must be %s or %s): %s", ".qnl", ".qnd", path.buf());
        return false;
    }
    interfaces::ILibInfo* library = nullptr;
    if (!scene->loadLibInfo(text, path, library) || !library) {
        hv::logError("Failed to load %s.", path.buf());
        return false;
    }
    if (!scene->parseDefsText(text, library)) {
        hv::logError("Failed to parse node defs from %s.", path.buf());
        return false;
    }
    if (!loadNodeProcs(scene, library)) {
        hv::logError("Failed to load node procs from %s.", path.buf());
        return false;
    }
    if (!loadNodeIcons(scene, library)) {
        hv::logError("Failed to load node icons from %s.", path.buf());
        return false;
    }
    return true;
}

bool loadNodeDefs(Scene* scene, const hv::String& what)
{
    if (!scene) return false;
    const bool debug = hv::os::getEnv("DIDOD_DEBUG_NODE_LOADING") == "1";
    if (what == "load-none") return true;
    if (what == "load-core-nodes-only") return scene->defCount() > 0 || loadNodeLibrary(scene, hv::String());
    if (scene->defCount() == 0 && !loadNodeLibrary(scene, hv::String())) return false;
    if (!what.isEmpty()) return loadNodeLibrary(scene, what);
    hv::String dir;
    if (!hv::fs::getDidodNodesDir(dir, false) || dir.isEmpty()) {
        if (debug) hv::logWarning("No 'nodes' dir found, not loading any 3rd party nodes.");
        return true;
    }
    if (debug) hv::logInfo("Loading 3rd party nodes from '%s'.", dir.buf());
    hv::StringVector kinds;
    kinds.push_back(".qnd");
    kinds.push_back(".qnl");
    const hv::StringVector files = hv::fs::listFiles(dir, kinds);
    hv::StringVector loaded;
    for (unsigned long i = 0; i < files.size(); ++i) {
        const hv::String file = files[i];
        if (scene->libInfo(file)) continue;
        if (isQnd(file)) {
            if (debug) hv::logInfo("Loading 3rd party nodelib: %s", file.buf());
            if (loadNodeLibrary(scene, file))
                loaded.push_back(file);
            else
                hv::logError("Failed to load node defs from %s", file.buf());
        } else if (isQnl(file)) {
            if (debug) hv::logInfo("Loading 3rd party nodelib: %s", file.buf());
            hv::os::clearCurrentError();
            void* handle = hv::os::dlOpen(file);
            hv::os::captureCurrentError(hv::String("loadDefs"));
            if (!handle) {
                hv::logError(
                    "Failed to open %s [error: %s]", file.buf(), hv::os::currentErrorMessage().buf());
                continue;
            }
            if (!hv::os::dlSym(hv::String("qndText"), handle))
                hv::logError("Failed to find qndText() function in %s", file.buf());
            else if (loadNodeLibrary(scene, file))
                loaded.push_back(file);
            else
                hv::logError("Failed to load node defs from %s", file.buf());
            hv::os::dlClose(handle);
        }
    }
    if (debug)
        for (unsigned long i = 0; i < loaded.size(); ++i)
            hv::logInfo(
                "Loaded nodelib: %s (%s)", hv::Path::file(loaded[i], false, true).buf(), loaded[i].buf());
    return true;
}

bool loadNodeProcs(Scene* scene, interfaces::ILibInfo* library)
{
    if (!library) return false;
    std::lock_guard<std::recursive_mutex> lock(scene->defsMutex());
    auto* lib = static_cast<LibInfo*>(library);
    for (interfaces::INode* def : scene->defListSnapshot()) {
        if (def->libInfo()) continue;
        auto* node = static_cast<Node*>(def);
        lib->resolveNodeProcs(node->type());
        node->bindNodeProcs(lib);
        if (node->hasNodeInit()) node->nodeInit();
    }
    return true;
}

bool loadNodeIcons(Scene* scene, interfaces::ILibInfo* library)
{
    if (!library) return false;
    if (library->libPath() != kCoreLibraryPath) return true;
    std::lock_guard<std::recursive_mutex> lock(scene->defsMutex());
    for (interfaces::INode* def : scene->defListSnapshot()) {
        auto* node = static_cast<Node*>(def);
        if (!node->svgIcon(true).removeUtf8Bom().trim().isEmpty()) continue;
        hv::String icon = findSvg(node->type()).removeUtf8Bom();
        const hv::StringVector bases = node->bases();
        for (unsigned long i = bases.size(); icon.isEmpty() && i-- > 0;)
            icon = findSvg(bases[i]).removeUtf8Bom();
        if (!icon.isEmpty()) node->setSvgIcon(icon);
    }
    return true;
}

hv::String writeNodeHelpFile(Scene* scene, hv::String& error)
{
    std::lock_guard<std::recursive_mutex> lock(scene->defsMutex());
    if (scene->defCount() == 0 && !loadNodeDefs(scene, hv::String())) {
        error = "Failed to load node definitions.";
        return hv::String();
    }
    const hv::String path = hv::fs::didodNodeHelpPath(false);
    hv::File file;
    if (!file.open(path, hv::File::Write, hv::File::Text)) {
        error = hv::String::format("Failed to open help file [%s] for writing.", path.buf());
        return hv::String();
    }
    const bool written = file.write(scene->htmlHelp(hv::String("auto")));
    const bool closed = file.close();
    if (!written || !closed) {
        error = hv::String::format("Failed to write help file [%s].", path.buf());
        return hv::String();
    }
    return path;
}

bool showNodeHelpFile(Scene* scene, hv::String& error)
{
    const hv::String path = writeNodeHelpFile(scene, error);
    if (path.isEmpty()) return false;
    hv::String osError;
    if (!hv::os::openPath(path, osError)) {
        error = hv::String::format("Failed to open help file [%s] in default application. [os error: %s]",
            path.buf(), osError.buf());
        return false;
    }
    return true;
}

} // namespace hv::didod_sdk::impl
