#pragma once
// Files of one stage: plain files and the entries of ".usdz" packages, named by identifiers
// ("/dir/file.usda", "/dir/pkg.usdz[inner/file.usda]").
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace hvusd::detail {

// "a/./b/../c" becomes "a/c"; doubled slashes collapse.
std::string normalizePath(const std::string& path);
// Splits "<pkg>.usdz[<inner>]"; false for a plain path.
bool splitPackagePath(const std::string& id, std::string* package, std::string* inner);
// True when the extension is ".usdz" (case ignored).
bool isPackagePath(const std::string& path);

class AssetStore {
public:
    AssetStore();
    ~AssetStore();
    // The identifier of an asset path written in the layer of the anchor identifier. Inside a
    // package (an archive, or the folder given to confineTo) a path that is absolute or leads
    // out of the package is refused: empty, with one warning per layer and path.
    std::string anchor(const std::string& anchorId, const std::string& assetPath) const;
    // Layers under the folder are the files of an extracted package.
    void confineTo(const std::string& folder);
    bool exists(const std::string& id);
    // The whole content; false with a reason when it cannot be read.
    bool read(const std::string& id, std::string* bytes, std::string* error);
    // The identifier of a package's root layer: its first layer file.
    bool packageRoot(const std::string& package, std::string* id, std::string* error);

private:
    struct Package;
    Package* package(const std::string& path, std::string* error);
    void refuse(const std::string& anchorId, const std::string& assetPath, const char* why) const;
    std::map<std::string, std::unique_ptr<Package>> packages_;
    std::string confined_;
    mutable std::mutex refusedMutex_;
    mutable std::set<std::string> refused_;
};

} // namespace hvusd::detail
