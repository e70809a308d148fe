#include "hv_core/fs/Zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "hv_core/fs/Dirs.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/fs/Path.h"
#include "hv_core/log/Log.h"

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

// Streams one entry into a temporary file beside the target and renames it into place.
bool extractEntry(zip_t* za, zip_uint64_t index, const zip_stat_t& st, const String& target)
{
    zip_file_t* zf = zip_fopen_index(za, index, 0);
    if (!zf) return false;
    String dir = Path::dir(target, false);
    std::string tmp = std::string(dir.buf()) + "/.unzip-XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        zip_fclose(zf);
        return false;
    }
    bool ok = true;
    zip_uint64_t total = 0;
    std::vector<char> buf(1 << 16);
    for (;;) {
        zip_int64_t n = zip_fread(zf, buf.data(), buf.size());
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        total += zip_uint64_t(n);
        const char* p = buf.data();
        zip_int64_t left = n;
        while (left > 0) {
            ssize_t w = ::write(fd, p, size_t(left));
            if (w <= 0) {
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
    bool ok = ::write(fd, eocd, sizeof(eocd)) == ssize_t(sizeof(eocd));
    ::fchmod(fd, 0644);
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmp.c_str(), archive.buf()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

} // namespace

StringVector readZip(const String& archive, const String& outDir, const ZipProgressFn& progress)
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
    zip_t* za = zip_open(arch.buf(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!za) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, err);
        logError("Failed to initialize archive: %s (%s)", arch.buf(), zip_error_strerror(&ze));
        zip_error_fini(&ze);
        return result;
    }
    String sceneTarget = Path::join(out, Path::file(arch, false, false) + ".qsx");
    zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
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
        if (isDir(target) || !extractEntry(za, zip_uint64_t(i), st, target)) {
            logError("Failed to extract file %s from archive.", target.buf());
            continue;
        }
        result.push_back(target);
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
    // libzip writes the new archive to a temporary file beside the old one and renames it over
    // it in zip_close; zip_discard leaves the old archive untouched.
    int err = 0;
    zip_t* za
        = arch.isEmpty() || isDir(arch) ? nullptr : zip_open(arch.buf(), ZIP_CREATE | ZIP_TRUNCATE, &err);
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
            FILE* probe = Fopen(String(source.c_str()), String("rb"));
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
        if (!writeEmptyArchive(arch)) {
            logError("Failed to finalize archive: %s", arch.buf());
            return false;
        }
        return true;
    }
    if (zip_close(za) != 0) {
        logError("Failed to finalize archive: %s (%s)", arch.buf(), zip_strerror(za));
        zip_discard(za);
        return false;
    }
    return true;
}

bool readQsz(const String& archive, const QszProgressFn& progress, String& scenePath)
{
    scenePath = String();
    if (!Path(archive, true).isFile()) {
        logError("Cannot expand non-existent archive: %s", Path::normalize(archive).buf());
        return false;
    }
    std::string folder = std::string(Path::join(tempDir(), String("didod-qsz-XXXXXX")).buf());
    if (!::mkdtemp(folder.data())) {
        logError("Failed to create a temporary folder for archive: %s", archive.buf());
        return false;
    }
    String out(folder.c_str());
    StringVector files = readZip(archive, out, forward(progress));
    String scene = Path::join(out, Path::file(Path::canonical(archive), false, false) + ".qsx");
    if (isFile(scene)) scenePath = scene;
    if (files.size() == 0) ::rmdir(folder.c_str()); // nothing came out: leave no empty folder behind
    return files.size() > 0;
}

bool writeQsz(
    const String& archive, const StringVector& files, const QszProgressFn& progress, StringVector* entries)
{
    return writeZip(archive, files, forward(progress), entries);
}

} // namespace hv::fs
