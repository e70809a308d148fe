// The two steps of a USD import that deal with files outside the layer: extracting a ".usdz"
// package (into a private folder of its own unless the scene names one), and repointing file
// nodes whose file is missing to the imported data's folders.
#include <stdlib.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "didod_sdk/files/SceneFilesInternal.h"
#include "didod_sdk/import/ImportShared.h"
#include "didod_sdk/import/usd/ImporterUsd.h"
#include "hv_core/fs/Dirs.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/fs/Resolve.h"
#include "hv_core/fs/Zip.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk {

namespace {

bool isLayerFile(const hv::String& path)
{
    return path.endsWith(".usd", true) || path.endsWith(".usda", true) || path.endsWith(".usdc", true);
}

void addOnce(hv::StringVector& dirs, const hv::String& dir)
{
    if (!dirs.contains(dir)) dirs.push_back(dir);
}

// A new folder only this user can enter, under the temporary directory, for one extraction;
// removed when the process ends (kept when a scene is written that may name its files).
// Leftovers of processes that are gone go once they are a day old. Empty on failure.
hv::String privateExtractionFolder()
{
    static std::once_flag swept;
    std::call_once(swept, [] { removeOldExtractionFolders(hv::fs::tempDir()); });
    std::string folder(
        hv::Path::join(hv::fs::tempDir(), hv::String::format("didod-usdz-%ld-XXXXXX", long(::getpid())))
            .buf());
    if (!::mkdtemp(folder.data())) {
        hv::logError("USD: Cannot create a folder to unzip into: %s (%s)", folder.c_str(),
            hv::fs::systemReason().buf());
        return hv::String();
    }
    const hv::String made(folder.c_str());
    files::rememberExpansion(made);
    return made;
}

} // namespace

unsigned long removeOldExtractionFolders(const hv::String& dir)
{
    return hv::fs::removeLeftoverFolders(dir, hv::String("didod-usdz-"), 24 * 3600);
}

bool ImporterUsd::extractPackage(hv::String& stagePath)
{
    const hv::String packageName = inputFile.file(true);
    hv::String dir, privateFolder;
    Node global = targetScene.global(true);
    const hv::String v = global.hasInput("usdzTempDir", AttrType::Null)
        ? global["usdzTempDir"].asString(false, nullptr).trim()
        : hv::String();
    if (v.isEmpty() || v.compareNoCase("TEMP") == 0) {
        // The shared temporary directory: a private folder of our own, never a name known
        // beforehand that someone else could have planted.
        privateFolder = privateExtractionFolder();
        if (privateFolder.isEmpty()) return false;
        dir = hv::Path::join(privateFolder, packageName);
    } else if (v.compareNoCase("RES") == 0) {
        dir = hv::Path::join(inputFile.dir(), hv::String("res"), packageName);
    } else if (hv::Path::isDir(v, true)) {
        dir = hv::Path::join(v, packageName);
    } else {
        const hv::String shown = v.startsWith(".") ? hv::fs::currentDir() + v.fromFirst('.', false) : v;
        hv::String text = hv::Path::normalize(v);
        if (hv::Path::normalize(shown) != text)
            text += hv::String::format(" [%s]", hv::Path::normalize(shown).buf());
        hv::logInfo("USD: Creating output dir: %s", text.buf());
        if (!hv::fs::mkDir(v)) {
            hv::logError("USD: Invalid usdzTempDir: %s", text.buf());
            return false;
        }
        dir = hv::Path::join(v, packageName);
    }
    const hv::String suffix = hv::Path::isAbs(dir)
        ? hv::String()
        : hv::String::format(" [%s]", hv::Path(dir, true).canonical().buf());
    hv::logInfo("USD: Unzipping to %s%s", dir.buf(), suffix.buf());
    const hv::StringVector files = hv::fs::readZip(inputFile.canonical(), dir, [](hv::fs::ZipProgress) {});
    if (files.empty()) {
        // An expansion that a stop gave up is no fault of the package.
        if (!importStopped(inputFile.canonical()))
            hv::logError("USD: %s", "Zero files were found in the USDZ.");
        if (!privateFolder.isEmpty()) hv::fs::removeTree(privateFolder);
        return false;
    }
    hv::logInfo("USD: Unzipped %d files.", static_cast<int>(files.size()));
    hv::StringVector candidates;
    for (const hv::String& f : files)
        if (isLayerFile(f)) candidates.push_back(f);
    if (candidates.empty()) {
        hv::logError("USD: %s", "Failed to find a candidate USD/USDC/USDA file in the USDZ.");
        if (!privateFolder.isEmpty()) hv::fs::removeTree(privateFolder);
        return false;
    }
    if (candidates.size() == 1) {
        stagePath = candidates[0];
        packageLayerFolder = dir;
        hv::logInfo("USD: Found USD file: %s", stagePath.buf());
    } else {
        packageDir = dir;
    }
    return true;
}

void ImporterUsd::repairAssetPaths(Scene scene, const NodeVector& before, const hv::String& stagePath)
{
    const NodeVector now = scene.nodes(hv::String("inputPath"), true);
    hv::StringVector dirs;
    for (const Node& node : now) {
        if (before.contains(node)) continue;
        const hv::String d = hv::Path::normalize(node["dir"].asString(false, nullptr));
        if (!dirs.contains(d) && hv::Path::isDir(d, true)) dirs.push_back(d);
    }
    const hv::String base = hv::Path::dir(stagePath, true);
    for (const char* sub : {"", "res", "textures"}) addOnce(dirs, hv::Path::join(base, hv::String(sub)));

    // A package of several layers is read in place while its assets map to
    // "<package folder>/<package name>/<inner path>"; the files are in the extraction folder.
    const hv::String packageRoot = hv::Path::join(inputFile.dir(), inputFile.file(false));
    for (Node node : now) {
        if (!node.isTypeOf("inputPath")) continue;
        const hv::Path p(node.asPath(), true);
        if (p.isEmpty() || p.isFile()) continue;
        hv::StringVector exts;
        const Input ext = node["ext"];
        for (unsigned long i = 0; i < ext.enumItemCount(); ++i) exts.push_back(ext.enumItem(i).strValue());
        hv::String resolved;
        const hv::String normalized = p.normalized();
        if (!packageDir.isEmpty() && normalized.startsWith(packageRoot + "/")) {
            const hv::String moved = hv::Path::join(packageDir, normalized.substring(packageRoot.len() + 1));
            if (hv::Path::isFile(moved, true)) resolved = moved;
        }
        if (resolved.isEmpty()) resolved = hv::fs::resolvePath(normalized, dirs, exts);
        if (!resolved.isEmpty()) {
            node.setPath(resolved);
            hv::logInfo(
                "USD: Path for %s resolved: %s -> %s.", node.id().buf(), p.file(true).buf(), resolved.buf());
        } else {
            hv::logError("USD: Path for %s not found: %s.", node.id().buf(), p.input().buf());
        }
    }
}

} // namespace hv::didod_sdk
