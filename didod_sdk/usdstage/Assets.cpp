#include "didod_sdk/usdstage/Assets.h"
#include "didod_sdk/usdstage/Diagnostic.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace hvusd::detail {

namespace {
constexpr uint64_t kMaxEntryBytes = uint64_t(1) << 32;
// An entry expands to at most this many times the package's size (packages store their files
// uncompressed; this bounds what a damaged or hostile one can make us allocate).
constexpr uint64_t kMaxExpansion = 200;

bool endsWithNoCase(const std::string& s, const std::string& suffix)
{
    if (s.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower((unsigned char)s[s.size() - suffix.size() + i])
            != std::tolower((unsigned char)suffix[i]))
            return false;
    return true;
}

std::string dirOf(const std::string& p)
{
    size_t s = p.rfind('/');
    return s == std::string::npos ? std::string() : p.substr(0, s + 1);
}

// True when the normalised path is the folder or lies below it.
bool insideFolder(const std::string& path, const std::string& folder)
{
    return path == folder
        || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0
            && (folder.back() == '/' || path[folder.size()] == '/'));
}

bool isLayerFile(const std::string& name)
{
    return endsWithNoCase(name, ".usda") || endsWithNoCase(name, ".usdc") || endsWithNoCase(name, ".usd");
}
} // namespace

std::string normalizePath(const std::string& path)
{
    bool abs = !path.empty() && path[0] == '/';
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        std::string part = path.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!abs)
                parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out = abs ? "/" : "";
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k) out += '/';
        out += parts[k];
    }
    return out.empty() ? "." : out;
}

bool isPackagePath(const std::string& path) { return endsWithNoCase(path, ".usdz"); }

bool splitPackagePath(const std::string& id, std::string* package, std::string* inner)
{
    if (id.empty() || id.back() != ']') return false;
    size_t open = id.find('[');
    if (open == std::string::npos || !isPackagePath(id.substr(0, open))) return false;
    *package = id.substr(0, open);
    *inner = id.substr(open + 1, id.size() - open - 2);
    return true;
}

struct AssetStore::Package {
    zip_t* zip = nullptr;
    uint64_t bytes = 0;
    ~Package()
    {
        if (zip) zip_discard(zip);
    }
};

AssetStore::AssetStore() = default;
AssetStore::~AssetStore() = default;

std::string AssetStore::anchor(const std::string& anchorId, const std::string& asset) const
{
    if (asset.empty()) return std::string();
    std::string pkg, inner;
    if (splitPackagePath(anchorId, &pkg, &inner)) {
        if (asset[0] == '/') {
            refuse(anchorId, asset, "is absolute");
            return std::string();
        }
        const std::string in = normalizePath(dirOf(inner) + asset);
        if (in == ".." || in.compare(0, 3, "../") == 0) {
            refuse(anchorId, asset, "leads out of the package");
            return std::string();
        }
        return pkg + "[" + in + "]";
    }
    const bool confined = !confined_.empty() && insideFolder(anchorId, confined_);
    if (asset[0] == '/') {
        if (confined) {
            refuse(anchorId, asset, "is absolute");
            return std::string();
        }
        return normalizePath(asset);
    }
    std::string base = dirOf(anchorId);
    if (base.empty()) {
        char buf[4096];
        base = getcwd(buf, sizeof buf) ? std::string(buf) + "/" : std::string();
    }
    std::string id = normalizePath(base + asset);
    if (confined && !insideFolder(id, confined_)) {
        refuse(anchorId, asset, "leads out of the package");
        return std::string();
    }
    return id;
}

void AssetStore::confineTo(const std::string& folder)
{
    confined_ = folder.empty() ? folder : normalizePath(folder);
}

void AssetStore::refuse(const std::string& anchorId, const std::string& asset, const char* why) const
{
    {
        std::lock_guard<std::mutex> lock(refusedMutex_);
        if (!refused_.insert(anchorId + "\n" + asset).second) return;
    }
    TfDiagnosticMgr::GetInstance().PostWarning(
        anchorId + ": the asset path @" + asset + "@ " + why + " inside a package; it is not read");
}

AssetStore::Package* AssetStore::package(const std::string& path, std::string* error)
{
    auto it = packages_.find(path);
    if (it != packages_.end()) return it->second.get();
    int code = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!z) {
        if (error) {
            zip_error_t ze;
            zip_error_init_with_code(&ze, code);
            *error = path + ": cannot open the package: " + zip_error_strerror(&ze);
            zip_error_fini(&ze);
        }
        return nullptr;
    }
    auto p = std::make_unique<Package>();
    p->zip = z;
    struct stat st;
    p->bytes = ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
    return (packages_[path] = std::move(p)).get();
}

bool AssetStore::exists(const std::string& id)
{
    std::string pkg, inner;
    if (splitPackagePath(id, &pkg, &inner)) {
        Package* p = package(pkg, nullptr);
        return p && zip_name_locate(p->zip, inner.c_str(), 0) >= 0;
    }
    struct stat st;
    return ::stat(id.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool AssetStore::read(const std::string& id, std::string* bytes, std::string* error)
{
    std::string pkg, inner;
    if (splitPackagePath(id, &pkg, &inner)) {
        Package* p = package(pkg, error);
        if (!p) return false;
        zip_int64_t index = zip_name_locate(p->zip, inner.c_str(), 0);
        zip_stat_t st;
        if (index < 0 || zip_stat_index(p->zip, zip_uint64_t(index), 0, &st) != 0
            || !(st.valid & ZIP_STAT_SIZE)) {
            *error = id + ": no such file in the package";
            return false;
        }
        if (st.size > kMaxEntryBytes || st.size > p->bytes * kMaxExpansion) {
            *error = id + ": the package entry is too large";
            return false;
        }
        zip_file_t* f = zip_fopen_index(p->zip, zip_uint64_t(index), 0);
        if (!f) {
            *error = id + ": cannot read the package entry: " + zip_strerror(p->zip);
            return false;
        }
        bytes->resize(size_t(st.size));
        zip_int64_t n = st.size ? zip_fread(f, bytes->data(), st.size) : 0;
        zip_fclose(f);
        if (n < 0 || zip_uint64_t(n) != st.size) {
            *error = id + ": the package entry is damaged";
            return false;
        }
        return true;
    }
    FILE* f = std::fopen(id.c_str(), "rb");
    struct stat st;
    if (!f || ::fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (f) std::fclose(f);
        *error = id + ": no such file";
        return false;
    }
    bytes->resize(size_t(st.st_size));
    size_t n = st.st_size ? std::fread(bytes->data(), 1, bytes->size(), f) : 0;
    std::fclose(f);
    if (n != bytes->size()) {
        *error = id + ": cannot read the file";
        return false;
    }
    return true;
}

bool AssetStore::packageRoot(const std::string& path, std::string* id, std::string* error)
{
    Package* p = package(path, error);
    if (!p) return false;
    zip_int64_t n = zip_get_num_entries(p->zip, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* name = zip_get_name(p->zip, zip_uint64_t(i), 0);
        if (name && isLayerFile(name)) {
            *id = path + "[" + name + "]";
            return true;
        }
    }
    *error = path + ": the package holds no layer";
    return false;
}

} // namespace hvusd::detail
