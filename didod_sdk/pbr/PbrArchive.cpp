// Archives are expanded into <temp>/didod-texture-sets-<uid>/<SHA-256 of the archive>/<stem>:
// extracted into a fresh mkdtemp folder that is renamed into place when complete, so a
// folder found in place is always whole and is reused without extracting.
#include "didod_sdk/pbr/PbrArchive.h"

#include <algorithm>
#include <dirent.h>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <ctime>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "hv_core/digest/Digest.h"
#include "hv_core/fs/Dirs.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/fs/Path.h"
#include "hv_core/fs/Zip.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk::impl {

namespace {

// Serialises expansions within the process; other processes are kept apart by the rename.
std::mutex g_expandMutex;

// Content digests by canonical path and stamp (hv::fs::FileStamp::key).
using DigestKey = std::tuple<std::string, uint64_t>;
std::map<DigestKey, hv::String>& digestCache()
{
    static std::map<DigestKey, hv::String> cache;
    return cache;
}

const char* kManifest = "members.txt";

hv::String archiveDigest(const hv::String& archive)
{
    const hv::Path path(archive, true);
    const DigestKey key {path.canonical().c_str(), path.stamp().key()};
    auto found = digestCache().find(key);
    if (found != digestCache().end()) return found->second;
    const hv::String digest = hv::sha256(path.canonical());
    if (!digest.isEmpty()) digestCache()[key] = digest;
    return digest;
}

bool writeManifest(const hv::String& file, const hv::StringVector& relative)
{
    FILE* f = hv::fs::Fopen(file, "wb");
    if (!f) return false;
    bool ok = true;
    for (const hv::String& line : relative)
        ok = ok && hv::fs::Fwrite(line.c_str(), 1, line.len(), f) == line.len()
            && hv::fs::Fwrite("\n", 1, 1, f) == 1;
    return hv::fs::Fclose(f) == 0 && ok;
}

bool readManifest(const hv::String& file, hv::StringVector& relative)
{
    FILE* f = hv::fs::Fopen(file, "rb");
    if (!f) return false;
    std::string text;
    char buffer[4096];
    unsigned long n;
    while ((n = hv::fs::Fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    hv::fs::Fclose(f);
    std::string::size_type start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        relative.push_back(hv::String(text.substr(start, end - start).c_str()));
        start = end + 1;
    }
    return true;
}

// Marks a folder as used by this process: "<folder>/owner" holds its id, the folder's time is now.
void claimFolder(const hv::String& folder)
{
    const hv::String owner = hv::Path::join(folder, hv::String("owner"));
    if (FILE* f = hv::fs::Fopen(owner, "wb")) {
        const std::string id = std::to_string(long(::getpid()));
        hv::fs::Fwrite(id.data(), 1, id.size(), f);
        hv::fs::Fclose(f);
    }
    ::utimes(folder.c_str(), nullptr);
}

// Expanded sets a day old or more whose last user is gone, and the unfinished expansions of
// killed processes, are removed once per process, before its first expansion.
void sweepExpansions(const hv::String& base)
{
    hv::fs::removeLeftovers(base, hv::String(".expand-"), 0);
    const long day = 24 * 3600;
    DIR* dir = ::opendir(base.c_str());
    if (!dir) return;
    std::vector<std::string> old;
    const time_t now = ::time(nullptr);
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.empty() || name[0] == '.') continue;
        const std::string full = std::string(base.c_str()) + "/" + name;
        struct stat st;
        if (::lstat(full.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || now - st.st_mtime < day) continue;
        long pid = 0;
        if (FILE* f = hv::fs::Fopen(hv::String((full + "/owner").c_str()), "rb")) {
            char text[32] = {};
            hv::fs::Fread(text, 1, sizeof text - 1, f);
            hv::fs::Fclose(f);
            pid = std::strtol(text, nullptr, 10);
        }
        if (!hv::fs::processAlive(pid)) old.push_back(full);
    }
    ::closedir(dir);
    for (const std::string& folder : old) hv::fs::removeTree(hv::String(folder.c_str()));
}

} // namespace

hv::String textureSetArchiveBase()
{
    const hv::String base
        = hv::Path::join(hv::fs::tempDir(), hv::String::format("didod-texture-sets-%u", unsigned(getuid())));
    return hv::fs::makePrivateDir(base) ? base : hv::String();
}

hv::StringVector expandTextureSetArchive(const hv::String& archive, hv::StringVector& relative)
{
    std::lock_guard<std::mutex> lock(g_expandMutex);
    hv::StringVector files;
    relative = hv::StringVector();
    const hv::String base = textureSetArchiveBase();
    if (base.isEmpty()) return files;
    static std::vector<std::string> swept; // under g_expandMutex
    if (std::find(swept.begin(), swept.end(), std::string(base.c_str())) == swept.end()) {
        swept.push_back(base.c_str());
        sweepExpansions(base);
    }
    // Only a regular file is read: a FIFO or device is refused before anything waits on it.
    const int probe = hv::fs::openRegular(archive);
    if (probe < 0) {
        hv::logError("Failed to initialize zip archive: %s", archive.c_str());
        return files;
    }
    ::close(probe);
    const hv::String digest = archiveDigest(archive);
    if (digest.isEmpty()) {
        hv::logError("Failed to initialize zip archive: %s", archive.c_str());
        return files;
    }
    const hv::String stem = hv::Path(archive, false).file(false);
    const hv::String home = hv::Path::join(base, digest);

    if (!hv::fs::isDir(home)) {
        std::string pattern
            = hv::Path::join(base, hv::String::format(".expand-%ld-XXXXXX", long(::getpid()))).c_str();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (!::mkdtemp(buffer.data())) {
            hv::logError("Failed to create texture set temp output dir: %s", home.c_str());
            return files;
        }
        const hv::String work(buffer.data());
        const hv::StringVector extracted = hv::fs::readZip(archive, hv::Path::join(work, stem), nullptr);
        hv::StringVector names;
        const unsigned long skip = work.len() + 1;
        for (const hv::String& file : extracted) names.push_back(file.substring(skip));
        if (extracted.empty() || !writeManifest(hv::Path::join(work, kManifest), names)) {
            if (extracted.empty()) hv::logError("Failed to initialize zip archive: %s", archive.c_str());
            hv::fs::removeTree(work);
            return files;
        }
        // A complete folder of another process that got there first wins.
        if (::rename(work.c_str(), home.c_str()) != 0) hv::fs::removeTree(work);
    }
    claimFolder(home);
    hv::StringVector names;
    if (!readManifest(hv::Path::join(home, kManifest), names)) {
        hv::logError("Failed to initialize zip archive: %s", archive.c_str());
        return files;
    }
    for (const hv::String& name : names) {
        const hv::String file = hv::Path::join(home, name);
        if (hv::fs::isFile(file)) {
            files.push_back(file);
            relative.push_back(name);
        }
    }
    return files;
}

} // namespace hv::didod_sdk::impl
