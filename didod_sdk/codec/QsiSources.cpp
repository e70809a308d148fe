#include "didod_sdk/api/QsiSources.h"

#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <mutex>
#include <string>
#include <exception>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "didod_sdk/api/Handles.h"
#include "didod_sdk/interfaces/IScene.h"
#include "hv_core/fs/DriveKeys.h"
#include "hv_core/fs/FileStamp.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/fs/Path.h"
#include "hv_core/hash/Hash.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk::impl {

namespace {

// What stat tells of a file: the file it is and when it last changed.
using FileState = hv::fs::FileStamp;

// A file's digest and the state of the file it was made of. Settled: the file had not changed for
// longer than the coarsest step a drive keeps times in when the digest was begun, on a drive that
// keeps a change time of its own; only such a digest stands for the file while its state is unchanged.
struct KnownDigest {
    FileState state;
    hv::String digest;
    bool settled = false;
};
std::mutex g_digestsMutex;
// By path; left to the process's end, as the other caches of files read.
std::unordered_map<std::string, KnownDigest>& g_digests = *new std::unordered_map<std::string, KnownDigest>();

std::atomic<SceneReadsLister> g_lister {nullptr};

// The digest recorded for a file that changed while the render read it: no contents have it.
const char* const kChangedWhileRead = "changed-while-read";

// FAT keeps times in steps of 2 s; a margin for a drive's clock a little ahead of this one.
constexpr int64_t kCoarsestTimeStep = 3000000000;

std::string keyOf(const hv::String& text) { return std::string(text.buf(), text.len()); }

int64_t nanoseconds(const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

// True for a drive whose change time is its own (hv::fs::driveTypeKeepsChangeTime).
bool keepsChangeTime(int fd)
{
    struct statfs info { };
    if (::fstatfs(fd, &info) != 0) return false;
    return hv::fs::driveTypeKeepsChangeTime(static_cast<unsigned long>(info.f_type) & 0xfffffffful);
}

// The digest of the open file's bytes: the 128-bit SpookyHash of each mebibyte seeded with the
// digest of the bytes before it, as 32 hexadecimal digits; empty when the file cannot be read to its
// end. A digest for change, not for trust: several gigabytes a second, where SHA-256 takes a second a
// hundred megabytes.
hv::String contentDigest(int fd)
{
    std::vector<unsigned char> chunk(1u << 20);
    unsigned long h1 = 0x51534953ul, h2 = 0x4f555243ul;
    for (off_t at = 0;;) {
        size_t got = 0;
        while (got < chunk.size()) {
            const ssize_t n = ::pread(fd, chunk.data() + got, chunk.size() - got, at + off_t(got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return hv::String();
            if (n == 0) break;
            got += size_t(n);
        }
        if (got) hv::spooky::hash128(chunk.data(), got, &h1, &h2);
        if (got < chunk.size()) break;
        at += off_t(got);
    }
    return hv::String::format("%016lx%016lx", h1, h2);
}

// A file's size and digest as describe gives them, and the state of the file they were made of;
// steady: the file's state did not change while its digest was made.
struct Described {
    bool ok = false;
    bool steady = true;
    uint64_t size = 0;
    hv::String digest;
    FileState state;
};

// The file's size and digest, taken from one open file and kept for the process; not ok when it is
// no regular file or cannot be read.
Described describe(const hv::String& path)
{
    Described out;
    // Anything but a regular file is left to its reader, which says why.
    struct stat st { };
    if (::stat(path.buf(), &st) != 0 || !S_ISREG(st.st_mode)) return out;
    const int fd = hv::fs::openRegular(path);
    if (fd < 0) return out;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return out;
    }
    out.state = FileState::of(st);
    out.size = out.state.size;
    const std::string key = keyOf(path);
    {
        std::lock_guard<std::mutex> lock(g_digestsMutex);
        const auto known = g_digests.find(key);
        if (known != g_digests.end() && known->second.settled && known->second.state == out.state) {
            ::close(fd);
            out.digest = known->second.digest;
            out.ok = true;
            return out;
        }
    }
    timespec begun {};
    ::clock_gettime(CLOCK_REALTIME, &begun);
    out.digest = contentDigest(fd);
    const bool settled = keepsChangeTime(fd)
        && std::max(out.state.modified, out.state.changed) + kCoarsestTimeStep <= nanoseconds(begun);
    out.steady = ::fstat(fd, &st) == 0 && FileState::of(st) == out.state;
    ::close(fd);
    out.ok = !out.digest.isEmpty();
    if (!out.ok || !out.steady) return out;
    std::lock_guard<std::mutex> lock(g_digestsMutex);
    g_digests[key] = {out.state, out.digest, settled};
    return out;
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

// The files a render is about to read, as they were before it read them (by path).
struct QsiNotedFiles {
    std::unordered_map<std::string, KnownDigest> byPath;
};

bool setSceneReadsLister(SceneReadsLister lister)
{
    g_lister.store(lister);
    return true;
}

std::vector<hv::String> filesARenderReads(const hv::didod_sdk::Scene& scene)
{
    const SceneReadsLister lister = g_lister.load();
    return lister ? lister(scene) : std::vector<hv::String>();
}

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

// Each file described, on several threads where there are many: a render may read thousands of
// them, and a drive that answers one look-up at a time slowly answers several at once as fast.
std::vector<Described> describeAll(const std::vector<hv::String>& paths)
{
    std::vector<Described> out(paths.size());
    std::atomic<size_t> next {0};
    // The first failure (memory run out) on any thread ends every thread's share and is thrown here
    // once all are joined.
    std::mutex failureLock;
    std::exception_ptr failure;
    const auto work = [&]() noexcept {
        try {
            for (size_t i; (i = next.fetch_add(1)) < paths.size();) out[i] = describe(paths[i]);
        } catch (...) {
            next.store(paths.size());
            std::lock_guard<std::mutex> lock(failureLock);
            if (!failure) failure = std::current_exception();
        }
    };
    const size_t helpers = std::min<size_t>(paths.size() / 64, 7);
    std::vector<std::thread> pool;
    for (size_t t = 0; t < helpers; ++t) try {
            pool.emplace_back(work);
        } catch (...) {
            break; // fewer helpers (no thread or no memory for one): the others' share is done here
        }
    work();
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);
    return out;
}

// The record of the files described, each once in the order given.
std::vector<QsiSource> recordOf(
    const std::vector<hv::String>& paths, std::vector<Described>& described, const hv::String& folder)
{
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

} // namespace

std::vector<QsiSource> qsiSourcesOf(const std::vector<hv::String>& paths, const hv::String& folder)
{
    std::vector<Described> described = describeAll(paths);
    return recordOf(paths, described, folder);
}

QsiReadNotes qsiSourcesBeforeRead(const std::vector<hv::String>& paths)
{
    const std::vector<Described> described = describeAll(paths);
    auto notes = std::make_shared<QsiNotedFiles>();
    for (size_t i = 0; i < paths.size(); ++i)
        if (described[i].ok)
            notes->byPath[keyOf(paths[i])]
                = {described[i].state, described[i].steady ? described[i].digest : hv::String(), false};
    return notes;
}

std::vector<QsiSource> qsiSourcesRead(
    const std::vector<hv::String>& paths, const hv::String& folder, const QsiReadNotes& before)
{
    std::vector<Described> described = describeAll(paths);
    std::vector<hv::String> changed;
    for (size_t i = 0; before && i < paths.size(); ++i) {
        const auto noted = before->byPath.find(keyOf(paths[i]));
        if (noted == before->byPath.end() || !described[i].ok) continue;
        const KnownDigest& was = noted->second;
        if (described[i].steady && was.state == described[i].state && was.digest == described[i].digest)
            continue;
        // Which of the two the render read cannot be told: the record names contents no file has.
        described[i].digest = kChangedWhileRead;
        changed.push_back(paths[i]);
    }
    for (const hv::String& path : changed)
        hv::logWarning("%s changed while the render read it: its render image records it as unknown "
                       "contents, and is not continued from.",
            path.buf());
    return recordOf(paths, described, folder);
}

std::vector<QsiSource> qsiSourcesNow(const std::vector<QsiSource>& recorded, const hv::String& folder)
{
    std::vector<hv::String> paths;
    for (const QsiSource& s : recorded) paths.push_back(hv::Path::canonical(qsiSourcePath(s.name, folder)));
    return qsiSourcesOf(paths, folder);
}

bool qsiSourcesOfScene(const interfaces::IScene* scene, std::vector<QsiSource>& record)
{
    record.clear();
    if (!g_lister.load()) return false;
    if (scene)
        record = qsiSourcesOf(filesARenderReads(hv::didod_sdk::Scene(const_cast<interfaces::IScene*>(scene))),
            qsiSourceFolder(scene));
    return true;
}

std::vector<QsiSource> qsiSourcesMoved(
    std::vector<QsiSource> recorded, const hv::String& from, const hv::String& to)
{
    for (QsiSource& s : recorded) s.name = recordedName(qsiSourcePath(s.name, from), to);
    return recorded;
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
