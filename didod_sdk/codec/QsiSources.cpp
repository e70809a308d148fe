#include "didod_sdk/codec/QsiSources.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "didod_sdk/interfaces/IScene.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/fs/Path.h"
#include "hv_core/hash/Hash.h"

namespace hv::didod_sdk::impl {

namespace {

// A file's digest while the file is the one it was made of.
struct KnownDigest {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modified = 0, changed = 0;
    hv::String digest;
    bool sameFile(const KnownDigest& o) const
    {
        return device == o.device && inode == o.inode && size == o.size && modified == o.modified
            && changed == o.changed;
    }
};
std::mutex g_digestsMutex;
// By path; left to the process's end, as the other caches of files read.
std::unordered_map<std::string, KnownDigest>& g_digests = *new std::unordered_map<std::string, KnownDigest>();

std::string keyOf(const hv::String& text) { return std::string(text.buf(), text.len()); }

int64_t nanoseconds(const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

// The digest of the file's bytes: the 128-bit SpookyHash of each mebibyte seeded with the digest
// of the bytes before it, as 32 hexadecimal digits; empty when the file cannot be read to its end.
// A digest for change, not for trust: several gigabytes a second, where SHA-256 takes a second a
// hundred megabytes.
hv::String contentDigest(const hv::String& path)
{
    FILE* f = hv::fs::FopenRegular(path);
    if (!f) return hv::String();
    std::vector<unsigned char> chunk(1u << 20);
    unsigned long h1 = 0x51534953ul, h2 = 0x4f555243ul;
    bool failed = false;
    for (;;) {
        const unsigned long n = hv::fs::Fread(chunk.data(), 1, chunk.size(), f);
        if (n) hv::spooky::hash128(chunk.data(), n, &h1, &h2);
        if (n < chunk.size()) {
            failed = std::ferror(f) != 0;
            break;
        }
    }
    hv::fs::Fclose(f);
    return failed ? hv::String() : hv::String::format("%016lx%016lx", h1, h2);
}

// The file's size and digest, false when it is no regular file or cannot be read.
bool describe(const hv::String& path, uint64_t& size, hv::String& digest)
{
    struct stat st { };
    if (::stat(path.buf(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    KnownDigest file {uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size), nanoseconds(st.st_mtim),
        nanoseconds(st.st_ctim), hv::String()};
    size = file.size;
    const std::string key = keyOf(path);
    {
        std::lock_guard<std::mutex> lock(g_digestsMutex);
        const auto known = g_digests.find(key);
        if (known != g_digests.end() && known->second.sameFile(file)) {
            digest = known->second.digest;
            return true;
        }
    }
    digest = contentDigest(path);
    if (digest.isEmpty()) return false;
    file.digest = digest;
    std::lock_guard<std::mutex> lock(g_digestsMutex);
    g_digests[key] = file;
    return true;
}

hv::String recordedName(const hv::String& path, const hv::String& folder)
{
    const hv::String prefix = folder + "/";
    if (!folder.isEmpty() && path.startsWith(prefix)) return path.substring(prefix.len());
    return path;
}

// Each recorded name of a list with its place in it.
std::unordered_map<std::string, size_t> namesOf(const std::vector<QsiSource>& list)
{
    std::unordered_map<std::string, size_t> names;
    for (size_t i = 0; i < list.size(); ++i) names.emplace(keyOf(list[i].name), i);
    return names;
}

} // namespace

hv::String qsiSourceFolder(const interfaces::IScene* scene)
{
    const hv::String file = scene ? scene->location(true) : hv::String();
    if (file.isEmpty()) return hv::String();
    const hv::String folder = hv::Path::canonical(hv::Path::dir(file, false));
    return folder == "/" ? hv::String() : folder;
}

hv::String qsiSourcePath(const hv::String& name, const hv::String& folder)
{
    return folder.isEmpty() || hv::Path::isAbs(name) ? name : folder + "/" + name;
}

namespace {

// A file's size and digest as describe gives them.
struct Described {
    bool ok = false;
    uint64_t size = 0;
    hv::String digest;
};

// Each file described, on several threads where there are many: each file is looked up and read
// once a process, a render may read thousands of them, and a drive that answers one look-up at a
// time slowly answers several at once as fast.
std::vector<Described> describeAll(const std::vector<hv::String>& paths)
{
    std::vector<Described> out(paths.size());
    std::atomic<size_t> next {0};
    const auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < paths.size();)
            out[i].ok = describe(paths[i], out[i].size, out[i].digest);
    };
    const size_t helpers = std::min<size_t>(paths.size() / 64, 7);
    std::vector<std::thread> pool;
    for (size_t t = 0; t < helpers; ++t) try {
            pool.emplace_back(work);
        } catch (const std::system_error&) {
            break; // fewer helpers: the others' share is done here
        }
    work();
    for (std::thread& t : pool) t.join();
    return out;
}

} // namespace

std::vector<QsiSource> qsiSourcesOf(const std::vector<hv::String>& paths, const hv::String& folder)
{
    std::vector<Described> described = describeAll(paths);
    std::vector<QsiSource> out;
    std::unordered_set<std::string> named;
    for (size_t i = 0; i < paths.size(); ++i) {
        QsiSource s;
        s.name = recordedName(paths[i], folder);
        if (!described[i].ok || !named.insert(keyOf(s.name)).second) continue;
        s.size = described[i].size;
        s.digest = std::move(described[i].digest);
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<QsiSource> qsiSourcesNow(const std::vector<QsiSource>& recorded, const hv::String& folder)
{
    std::vector<hv::String> paths;
    for (const QsiSource& s : recorded) paths.push_back(hv::Path::canonical(qsiSourcePath(s.name, folder)));
    return qsiSourcesOf(paths, folder);
}

hv::String qsiSourcesChange(
    const std::vector<QsiSource>& made, const std::vector<QsiSource>& now, const hv::String& folder)
{
    // Files are matched by name, and a name on one side only by its file name and contents (the same
    // file named absolutely in one record and from the scene's folder in the other, or in another
    // folder, as a copied project gives). A file of another name is another file, whatever it holds.
    std::vector<bool> taken(now.size(), false);
    std::vector<const QsiSource*> unmatched;
    const std::unordered_map<std::string, size_t> nowNames = namesOf(now), madeNames = namesOf(made);
    for (const QsiSource& before : made) {
        const auto named = nowNames.find(keyOf(before.name));
        if (named == nowNames.end()) {
            unmatched.push_back(&before);
            continue;
        }
        taken[named->second] = true;
        if (!(now[named->second] == before))
            return hv::String::format("it was made from other contents of %s (the file changed since).",
                qsiSourcePath(before.name, folder).buf());
    }
    for (const QsiSource* before : unmatched) {
        size_t k = 0;
        while (k < now.size()
            && (taken[k] || madeNames.count(keyOf(now[k].name)) || now[k].size != before->size
                || now[k].digest != before->digest
                || hv::Path::file(now[k].name, false, true) != hv::Path::file(before->name, false, true)))
            ++k;
        if (k == now.size())
            return hv::String::format(
                "it was made from %s, which the render does not read now (gone or unreadable).",
                qsiSourcePath(before->name, folder).buf());
        taken[k] = true;
    }
    for (size_t k = 0; k < now.size(); ++k)
        if (!taken[k])
            return hv::String::format(
                "it was not made from %s, which the render reads.", qsiSourcePath(now[k].name, folder).buf());
    return hv::String();
}

} // namespace hv::didod_sdk::impl
