#include "hv_core/fs/Zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "hv_core/fs/AtomicSave.h"
#include "hv_core/fs/Dirs.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/fs/Path.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/StopRequest.h"

namespace hv::fs {

namespace {

void report(const ZipProgressFn& progress, const String& message, unsigned long i, unsigned long n)
{
    if (progress) progress(ZipProgress {message, n ? double(i) / double(n) : 0.0});
}

ZipProgressFn forward(const QszProgressFn& progress)
{
    return [progress](ZipProgress p) {
        if (progress) progress(QszProgress {p.message, p.progress});
    };
}

bool equalNoCase(const std::string& a, const std::string& b)
{
    return String(a.c_str()).compareNoCase(String(b.c_str())) == 0;
}

// The entry name resolved lexically ("a/./b/../c" is "a/c"); false when it is empty, absolute,
// names a drive, or climbs above its folder.
bool safeEntryName(const char* name, std::string& relative)
{
    relative.clear();
    if (!name || !*name || name[0] == '/' || name[0] == '\\') return false;
    std::string n(name);
    if (n.size() >= 2 && n[1] == ':') return false;
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= n.size()) {
        size_t j = n.find_first_of("/\\", i);
        if (j == std::string::npos) j = n.size();
        std::string part = n.substr(i, j - i);
        i = j + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (parts.empty()) return false;
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    if (parts.empty()) return false;
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k) relative += '/';
        relative += parts[k];
    }
    return true;
}

bool isSymlinkEntry(zip_t* za, zip_uint64_t index)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0) return false;
    return opsys == ZIP_OPSYS_UNIX && S_ISLNK(attributes >> 16);
}

bool insideFolder(const std::string& dirReal, const std::string& rootReal)
{
    if (dirReal.empty() || rootReal.empty()) return false;
    if (dirReal == rootReal) return true;
    std::string prefix = rootReal == "/" ? rootReal : rootReal + "/";
    return dirReal.compare(0, prefix.size(), prefix) == 0;
}

// What one expansion may still write, and why it stopped.
struct Budget {
    uint64_t left = 0;
    bool refused = false; // a bomb, or a stop: the whole expansion is given up
    bool stopped = false; // a stop asked for during the expansion (hv::os::stopAsked)
};

// Streams one entry into a temporary file beside the target and renames it into place. The
// entry stops at its stated size (one byte more is a refusal) and within the budget.
bool extractEntry(zip_t* za, zip_uint64_t index, const zip_stat_t& st, const String& target, Budget& budget,
    const char* name)
{
    if (!(st.valid & ZIP_STAT_SIZE)) {
        logError("Refused archive entry without a stated size: %s", name);
        budget.refused = true;
        return false;
    }
    if (st.size > budget.left) {
        logError("Refused archive entry: %s states %llu bytes, beyond what the expansion may still write "
                 "(%llu bytes).",
            name, (unsigned long long)st.size, (unsigned long long)budget.left);
        budget.refused = true;
        return false;
    }
    zip_file_t* zf = zip_fopen_index(za, index, 0);
    if (!zf) return false;
    String dir = Path::dir(target, false);
    std::string tmp = std::string(dir.buf()) + "/.unzip-XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        zip_fclose(zf);
        return false;
    }
    const ListedTemporary listed(String(tmp.c_str()));
    bool ok = true;
    zip_uint64_t total = 0;
    std::vector<char> buf(1 << 16);
    os::StopLook stop(16);
    for (;;) {
        if (stop()) {
            budget.refused = budget.stopped = true;
            ok = false;
            break;
        }
        // Never more than one byte past the stated size is asked for.
        const uint64_t want = std::min<uint64_t>(buf.size(), st.size - total + 1);
        zip_int64_t n = zip_fread(zf, buf.data(), want);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        if (total + zip_uint64_t(n) > st.size) {
            logError("Refused archive entry: %s inflates past its stated size of %llu bytes.", name,
                (unsigned long long)st.size);
            budget.refused = true;
            ok = false;
            break;
        }
        total += zip_uint64_t(n);
        budget.left -= zip_uint64_t(n);
        const char* p = buf.data();
        zip_int64_t left = n;
        while (left > 0) {
            ssize_t w = ::write(fd, p, size_t(left));
            if (w <= 0) {
                logError("Failed to write %s: %s", tmp.c_str(), systemReason().buf());
                ok = false;
                break;
            }
            p += w;
            left -= w;
        }
        if (!ok) break;
    }
    if (zip_fclose(zf) != 0) ok = false;
    if ((st.valid & ZIP_STAT_SIZE) && total != st.size) ok = false;
    ::fchmod(fd, 0644);
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(tmp.c_str(), target.buf()) != 0) ok = false;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

// A name not yet taken (ignoring case): "res/wood.png", then "res/wood-2.png", "res/wood-3.png".
std::string uniqueEntryName(const std::string& wanted, const std::vector<std::string>& used)
{
    auto taken = [&](const std::string& n) {
        for (const std::string& u : used)
            if (equalNoCase(u, n)) return true;
        return false;
    };
    if (!taken(wanted)) return wanted;
    size_t slash = wanted.rfind('/');
    size_t dot = wanted.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)
        || dot == (slash == std::string::npos ? 0 : slash + 1))
        dot = wanted.size();
    for (int k = 2;; ++k) {
        std::string candidate = wanted.substr(0, dot) + "-" + std::to_string(k) + wanted.substr(dot);
        if (!taken(candidate)) return candidate;
    }
}

// The end-of-central-directory record alone: a valid archive without entries.
bool writeEmptyArchive(const String& archive)
{
    static const unsigned char eocd[22] = {0x50, 0x4b, 0x05, 0x06};
    String dir = Path::dir(archive, false);
    std::string tmp = std::string(dir.isEmpty() ? "." : dir.buf()) + "/.zip-XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return false;
    const ListedTemporary listed(String(tmp.c_str()));
    bool ok = ::write(fd, eocd, sizeof(eocd)) == ssize_t(sizeof(eocd));
    ::fchmod(fd, 0644);
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmp.c_str(), archive.buf()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

// The (offset, extent) of every entry's local record as the central directory states them,
// or false when the directory cannot be walked. Extent: local header, name and data.
bool entrySpans(int fd, std::vector<std::pair<uint64_t, uint64_t>>& spans)
{
    struct stat st { };
    if (::fstat(fd, &st) != 0) return false;
    const uint64_t size = uint64_t(st.st_size);
    auto readAt
        = [fd](uint64_t at, void* dst, size_t n) { return ::pread(fd, dst, n, off_t(at)) == ssize_t(n); };
    auto u16 = [](const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; };
    auto u32 = [](const unsigned char* p) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    auto u64 = [&](const unsigned char* p) { return uint64_t(u32(p)) | uint64_t(u32(p + 4)) << 32; };
    const uint64_t tail = std::min<uint64_t>(size, 65557);
    std::vector<unsigned char> end(tail);
    if (tail < 22 || !readAt(size - tail, end.data(), tail)) return false;
    long eocd = -1;
    for (long i = long(tail) - 22; i >= 0; --i)
        if (u32(&end[size_t(i)]) == 0x06054b50) {
            eocd = i;
            break;
        }
    if (eocd < 0) return false;
    const unsigned char* e = &end[size_t(eocd)];
    uint64_t count = u16(e + 10), cdSize = u32(e + 12), cdOffset = u32(e + 16);
    if (count == 0xFFFF || cdSize == 0xFFFFFFFFu || cdOffset == 0xFFFFFFFFu) {
        unsigned char loc[20], z[56];
        const uint64_t eocdAt = size - tail + uint64_t(eocd);
        if (eocdAt < 20 || !readAt(eocdAt - 20, loc, 20) || u32(loc) != 0x07064b50) return false;
        if (!readAt(u64(loc + 8), z, 56) || u32(z) != 0x06064b50) return false;
        count = u64(z + 32);
        cdSize = u64(z + 40);
        cdOffset = u64(z + 48);
    }
    if (cdOffset > size || cdSize > size - cdOffset || count > cdSize / 46) return false;
    std::vector<unsigned char> cd(cdSize);
    if (cdSize && !readAt(cdOffset, cd.data(), cdSize)) return false;
    size_t at = 0;
    for (uint64_t i = 0; i < count; ++i) {
        if (at + 46 > cd.size() || u32(&cd[at]) != 0x02014b50) return false;
        const unsigned char* c = &cd[at];
        uint64_t compressed = u32(c + 20), uncompressed = u32(c + 24), offset = u32(c + 42);
        const size_t nameLen = u16(c + 28), extraLen = u16(c + 30), commentLen = u16(c + 32);
        if (at + 46 + nameLen + extraLen + commentLen > cd.size()) return false;
        // Zip64 sizes and offset, in this order, for the fields that are all ones.
        const unsigned char* x = c + 46 + nameLen;
        for (size_t k = 0; k + 4 <= extraLen;) {
            const uint32_t id = u16(x + k), len = u16(x + k + 2);
            if (k + 4 + len > extraLen) break;
            if (id == 0x0001) {
                const unsigned char* v = x + k + 4;
                size_t used = 0;
                if (uncompressed == 0xFFFFFFFFu && used + 8 <= len) used += 8;
                if (compressed == 0xFFFFFFFFu && used + 8 <= len) {
                    compressed = u64(v + used);
                    used += 8;
                }
                if (offset == 0xFFFFFFFFu && used + 8 <= len) offset = u64(v + used);
            }
            k += 4 + len;
        }
        spans.push_back({offset, 30 + uint64_t(nameLen) + compressed});
        at += 46 + nameLen + extraLen + commentLen;
    }
    return true;
}

// True when two entries' local records share bytes.
bool overlappingEntries(std::vector<std::pair<uint64_t, uint64_t>> spans)
{
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].first + spans[i - 1].second) return true;
    return false;
}

} // namespace

uint64_t defaultExpansionLimit(uint64_t archiveBytes)
{
    const uint64_t cap = 4ull << 30;
    return archiveBytes > cap / 200 ? cap : std::max<uint64_t>(archiveBytes * 200, 1);
}

StringVector readZip(
    const String& archive, const String& outDir, const ZipProgressFn& progress, uint64_t limit)
{
    StringVector result;
    Path ap(archive, true);
    if (!ap.isFile()) {
        logError("Cannot expand non-existent archive: %s", ap.normalized().buf());
        return result;
    }
    String arch = ap.canonical();
    String out = outDir.isEmpty() ? Path::dir(arch, false) : Path::normalize(outDir);
    if (!mkDir(out)) {
        logError("Failed to create archive output dir: %s", out.buf());
        return result;
    }
    std::string outReal(Path::canonical(out).buf());

    int err = 0;
    // Opened as a regular file first: a FIFO or device never blocks or feeds the reader.
    const int fd = openRegular(arch);
    if (fd < 0) {
        logError("Failed to initialize archive: %s (%s)", arch.buf(), systemReason().buf());
        return result;
    }
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    if (entrySpans(fd, spans) && overlappingEntries(spans)) {
        logError("Refused archive whose entries share their bytes: %s", arch.buf());
        ::close(fd);
        return result;
    }
    Budget budget;
    {
        struct stat st { };
        budget.left = limit ? limit : defaultExpansionLimit(::fstat(fd, &st) == 0 ? uint64_t(st.st_size) : 0);
    }
    zip_t* za = zip_fdopen(fd, ZIP_CHECKCONS, &err);
    if (!za) {
        ::close(fd);
        zip_error_t ze;
        zip_error_init_with_code(&ze, err);
        logError("Failed to initialize archive: %s (%s)", arch.buf(), zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return result;
    }
    String sceneTarget = Path::join(out, Path::file(arch, false, false) + ".qsx");
    zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        if (os::stopAsked()) {
            budget.refused = budget.stopped = true;
            break;
        }
        const char* name = zip_get_name(za, zip_uint64_t(i), 0);
        if (!name) {
            logError("Failed to extract filename %llu from archive.", (unsigned long long)i);
            continue;
        }
        report(progress, String::format("Unzipping %s", name), (unsigned long)i, (unsigned long)count);

        std::string relative;
        if (!safeEntryName(name, relative)) {
            logError("Refused archive entry outside the output folder: %s", name);
            continue;
        }
        if (isSymlinkEntry(za, zip_uint64_t(i))) {
            logError("Refused symbolic link in archive: %s", name);
            continue;
        }
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, zip_uint64_t(i), 0, &st) != 0
            || ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            || ((st.valid & ZIP_STAT_COMP_METHOD) && !zip_compression_method_supported(st.comp_method, 0))) {
            logWarning("Unaupported file in archive: %s", name);
            continue;
        }
        size_t nameLen = std::strlen(name);
        bool isDirEntry = name[nameLen - 1] == '/' || name[nameLen - 1] == '\\';

        String target = Path::normalize(Path::join(out, String(relative.c_str())));
        String rel(relative.c_str());
        if (!isDirEntry && target.endsWith(String(".qsx"), true) && !rel.startsWith(String("res/"), true)
            && !String(name).startsWith(String("res\\"), true))
            target = sceneTarget;

        String targetDir = isDirEntry ? target : Path::dir(target, false);
        if (!mkDir(targetDir)) {
            logError("Failed to create archive subdir: %s", target.buf());
            continue;
        }
        // A folder on the way that is a link out of the output folder is refused too.
        if (!insideFolder(Path::canonical(targetDir).buf(), outReal)) {
            logError("Refused archive entry outside the output folder: %s", name);
            continue;
        }
        if (isDirEntry) continue;
        if (isDir(target) || !extractEntry(za, zip_uint64_t(i), st, target, budget, name)) {
            if (!budget.stopped) logError("Failed to extract file %s from archive.", target.buf());
            if (budget.refused) break;
            continue;
        }
        result.push_back(target);
    }
    if (budget.refused) {
        // Nothing of a refused expansion stays on disk.
        for (const String& file : result) ::unlink(file.buf());
        result = StringVector();
    }
    if (zip_close(za) != 0) {
        logError("Failed to close archive: %s", arch.buf());
        zip_discard(za);
    }
    return result;
}

StringVector zipEntryNames(const String& archive, const StringVector& files)
{
    const std::string stem(Path::file(Path::normalize(archive), false, false).buf());
    std::vector<std::string> used, sources;
    StringVector out;
    for (const String& file : files) {
        Path fp(file, true);
        if (!fp.isFile()) {
            out.push_back(String());
            continue;
        }
        const std::string source(fp.canonical().buf());
        std::string entry;
        for (size_t k = 0; k < sources.size(); ++k)
            if (sources[k] == source) entry = used[k];
        if (entry.empty()) {
            String fileName = fp.file(true);
            std::string wanted = fileName.buf();
            if (!equalNoCase(fp.file(false).buf(), stem))
                wanted = std::string(Path::join(String("res"), fileName).buf());
            entry = uniqueEntryName(wanted, used);
            used.push_back(entry);
            sources.push_back(source);
        }
        out.push_back(String(entry.c_str()));
    }
    return out;
}

bool writeZip(
    const String& archive, const StringVector& files, const ZipProgressFn& progress, StringVector* entries)
{
    String arch = Path::normalize(archive);
    if (entries) *entries = StringVector();
    if (arch.isEmpty() || !canReplaceWithFile(arch)) {
        logError("Failed to initialize archive: %s", arch.buf());
        return false;
    }
    // The archive is built in a folder beside the old one named after the target and this
    // process (saveTemporaryStem, then "<pid>-XXXXXX"; libzip keeps its own temporary there too) and
    // renamed over it when complete; the folders of processes that are gone are removed first.
    const String stem = saveTemporaryStem(arch);
    removeLeftovers(Path::dir(arch, false), Path::file(stem, false, true), 0);
    std::string pattern = std::string(stem.buf()) + String::format("%ld-XXXXXX", long(::getpid())).buf();
    if (!::mkdtemp(pattern.data())) {
        logError("Failed to initialize archive: %s (%s)", arch.buf(), systemReason().buf());
        return false;
    }
    // Listed before the clean-up is made, so that it goes off the list after the folder is gone.
    const ListedTemporary listed(String(pattern.c_str()), true);
    struct Cleanup {
        String folder;
        ~Cleanup() { removeTree(folder); }
    } cleanup {String(pattern.c_str())};
    // A short name in the folder, so that libzip's temporary beside it fits whatever the target's.
    const String temp = Path::join(cleanup.folder, String("archive"));
    auto moveIntoPlace = [&]() {
        struct stat old { };
        const bool existed = ::stat(arch.buf(), &old) == 0;
        if (::rename(temp.buf(), arch.buf()) != 0) {
            logError("Failed to finalize archive: %s (%s)", arch.buf(), systemReason().buf());
            return false;
        }
        if (existed) ::chmod(arch.buf(), old.st_mode & 07777);
        return true;
    };
    int err = 0;
    zip_t* za = zip_open(temp.buf(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) {
        logError("Failed to initialize archive: %s", arch.buf());
        return false;
    }
    const StringVector names = zipEntryNames(arch, files);
    std::vector<std::string> used;
    unsigned long n = files.size();
    for (unsigned long i = 0; i < n; ++i) {
        Path fp(files[i], true);
        if (!fp.isFile()) {
            logError("Cannot add non-existent file to archive: %s", fp.normalized().buf());
            if (entries) entries->push_back(String());
            continue;
        }
        String fileName = fp.file(true);
        report(progress, String::format("Zipping %s", fileName.buf()), i, n);
        std::string source(fp.canonical().buf());
        std::string entry(names[i].buf());
        bool added = false;
        for (const std::string& u : used) added = added || u == entry;
        if (!added) {
            FILE* probe = FopenRegular(String(source.c_str()));
            zip_source_t* src = probe ? zip_source_file(za, source.c_str(), 0, 0) : nullptr;
            if (probe) Fclose(probe);
            zip_int64_t index = src ? zip_file_add(za, entry.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
            if (index < 0) {
                if (src) zip_source_free(src);
                logError("Failed to add file to archive: %s", source.c_str());
                zip_discard(za);
                return false;
            }
            zip_set_file_compression(za, zip_uint64_t(index), ZIP_CM_DEFLATE, 1);
            used.push_back(entry);
        }
        if (entries) entries->push_back(String(entry.c_str()));
        report(progress, String(entry.c_str()), i, n);
    }
    if (used.empty()) {
        zip_discard(za);
        if (!writeEmptyArchive(temp)) {
            logError("Failed to finalize archive: %s (%s)", arch.buf(), systemReason().buf());
            return false;
        }
        return moveIntoPlace();
    }
    if (zip_close(za) != 0) {
        logError("Failed to finalize archive: %s (%s)", arch.buf(), zip_strerror(za));
        zip_discard(za);
        return false;
    }
    return moveIntoPlace();
}

bool readQsz(const String& archive, const QszProgressFn& progress, String& scenePath, uint64_t limit)
{
    scenePath = String();
    // Expansions left by killed processes, a day old or more, go at the first read of a process
    // (per temporary folder).
    {
        static std::mutex mutex;
        static std::vector<std::string> swept;
        const std::string folder(tempDir().buf());
        std::lock_guard<std::mutex> lock(mutex);
        if (std::find(swept.begin(), swept.end(), folder) == swept.end()) {
            swept.push_back(folder);
            removeLeftoverFolders(tempDir(), String("didod-qsz-"), 24 * 3600);
        }
    }
    if (!Path(archive, true).isFile()) {
        logError("Cannot expand non-existent archive: %s", Path::normalize(archive).buf());
        return false;
    }
    std::string folder
        = std::string(Path::join(tempDir(), String::format("didod-qsz-%ld-XXXXXX", long(::getpid()))).buf());
    if (!::mkdtemp(folder.data())) {
        logError(
            "Failed to create a temporary folder for archive: %s (%s)", archive.buf(), systemReason().buf());
        return false;
    }
    String out(folder.c_str());
    StringVector files = readZip(archive, out, forward(progress), limit);
    String scene = Path::join(out, Path::file(Path::canonical(archive), false, false) + ".qsx");
    if (isFile(scene)) scenePath = scene;
    if (files.size() == 0) removeTree(out); // nothing came out, or the archive was refused
    return files.size() > 0;
}

bool writeQsz(
    const String& archive, const StringVector& files, const QszProgressFn& progress, StringVector* entries)
{
    return writeZip(archive, files, forward(progress), entries);
}

} // namespace hv::fs
