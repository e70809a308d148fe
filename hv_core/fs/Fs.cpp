#include "hv_core/fs/Fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "hv_core/fs/AtomicSave.h"
#include "hv_core/fs/DriveKeys.h"
#include "hv_core/fs/HeldLocks.h"
#include "hv_core/fs/Path.h"
#include "hv_core/log/Log.h"
#include "hv_core/os/Error.h"
#include "hv_core/text/String.h"
#include "hv_core/text/StringVector.h"

namespace hv::fs {

FILE* Fopen(const String& path, const String& mode) { return ::fopen(path.buf(), mode.buf()); }

FILE* Freopen(const String& path, const String& mode, FILE* stream)
{
    return ::freopen(path.buf(), mode.buf(), stream);
}

int Fclose(FILE* stream) { return ::fclose(stream); }
bool Fremove(const String& path) { return ::remove(path.buf()) == 0; }
int Fseek(FILE* stream, int64_t offset, int whence) { return ::fseeko(stream, off_t(offset), whence); }
int64_t Ftell(FILE* stream) { return int64_t(::ftello(stream)); }

unsigned long Fread(void* dst, unsigned long size, unsigned long count, FILE* stream)
{
    return ::fread(dst, size, count, stream);
}

unsigned long Fwrite(const void* src, unsigned long size, unsigned long count, FILE* stream)
{
    return ::fwrite(src, size, count, stream);
}

int Fflush(FILE* stream) { return ::fflush(stream); }

int openRegular(const String& path)
{
    if (path.isEmpty()) return -1;
    const int fd = ::open(path.buf(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // A directory cannot be opened for reading on some systems: still not a regular file.
        struct stat st { };
        if (::stat(path.buf(), &st) == 0 && !S_ISREG(st.st_mode))
            logError("Not a regular file: %s.", path.buf());
        return -1;
    }
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        logError("Not a regular file: %s.", path.buf());
        errno = EINVAL;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

FILE* FopenRegular(const String& path)
{
    const int fd = openRegular(path);
    if (fd < 0) return nullptr;
    FILE* f = ::fdopen(fd, "rb");
    if (!f) ::close(fd);
    return f;
}

Entry examineEntry(const String& path)
{
    struct stat st { };
    if (path.isEmpty() || ::stat(path.buf(), &st) != 0) return Entry::Missing;
    return S_ISREG(st.st_mode) ? Entry::Regular : Entry::NotRegular;
}

bool isReadableFile(const String& path)
{
    const Entry kind = examineEntry(path);
    if (kind == Entry::NotRegular) logError("Not a regular file: %s.", path.buf());
    return kind == Entry::Regular;
}

bool ownedByUser(const String& path)
{
    struct stat st { };
    return !path.isEmpty() && ::lstat(path.buf(), &st) == 0 && st.st_uid == ::geteuid();
}

bool canReplaceWithFile(const String& path)
{
    struct stat st { };
    if (path.isEmpty() || ::stat(path.buf(), &st) != 0) {
        // Nothing there, or a dangling link whose destination a save may create.
        return true;
    }
    if (S_ISREG(st.st_mode)) return true;
    logError("Not a regular file: %s.", path.buf());
    return false;
}

String systemReason()
{
    const int code = errno;
    return code ? String(std::strerror(code)) : String("unknown reason");
}

bool processAlive(long pid)
{
    if (pid <= 0) return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

namespace {

void removeEntryTree(const std::string& path);

} // namespace

bool removeTree(const String& path)
{
    if (path.isEmpty()) return false;
    removeEntryTree(path.buf());
    struct stat st { };
    return ::lstat(path.buf(), &st) != 0;
}

namespace {

void removeEntryTree(const std::string& path)
{
    struct stat st { };
    if (::lstat(path.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlink(path.c_str());
        return;
    }
    if (DIR* dir = ::opendir(path.c_str())) {
        std::vector<std::string> entries;
        while (dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") entries.push_back(path + "/" + name);
        }
        ::closedir(dir);
        for (const std::string& entry : entries) removeEntryTree(entry);
    }
    ::rmdir(path.c_str());
}

} // namespace

namespace {

// The characters mkdtemp and mkstemp put in place of "XXXXXX".
bool isTemplateChar(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

unsigned long sweepLeftovers(const String& dir, const String& prefix, long minAgeSeconds, bool madeFolders)
{
    unsigned long removed = 0;
    const std::string folder = dir.isEmpty() ? std::string(".") : std::string(dir.buf());
    DIR* d = ::opendir(folder.c_str());
    if (!d) return 0;
    std::vector<std::string> victims;
    const std::string start(prefix.buf(), prefix.len());
    const time_t now = ::time(nullptr);
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() <= start.size() || name.compare(0, start.size(), start) != 0) continue;
        size_t i = start.size(), digits = 0;
        long pid = 0;
        while (i < name.size() && name[i] >= '0' && name[i] <= '9' && digits < 10) {
            pid = pid * 10 + (name[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || i >= name.size() || name[i] != '-') continue;
        if (madeFolders) {
            // Exactly "<prefix><pid>-XXXXXX", as made from the template.
            const size_t tail = name.size() - i - 1;
            if (tail != 6 || !std::all_of(name.begin() + long(i) + 1, name.end(), isTemplateChar)) continue;
        }
        if (processAlive(pid)) continue;
        const std::string full = folder + "/" + name;
        struct stat st { };
        if (::lstat(full.c_str(), &st) != 0 || st.st_uid != ::geteuid()) continue;
        if (madeFolders && !S_ISDIR(st.st_mode)) continue;
        if (minAgeSeconds > 0 && now - st.st_mtime < minAgeSeconds) continue;
        victims.push_back(full);
    }
    ::closedir(d);
    for (const std::string& v : victims) {
        removeEntryTree(v);
        ++removed;
    }
    return removed;
}

} // namespace

unsigned long removeLeftovers(const String& dir, const String& prefix, long minAgeSeconds)
{
    return sweepLeftovers(dir, prefix, minAgeSeconds, false);
}

unsigned long removeLeftoverFolders(const String& dir, const String& prefix, long minAgeSeconds)
{
    return sweepLeftovers(dir, prefix, minAgeSeconds, true);
}
int Frename(const String& from, const String& to) { return ::rename(from.buf(), to.buf()); }

namespace {

bool statNormalized(const String& path, struct stat& st)
{
    if (path.isEmpty()) return false;
    String norm = Path::normalize(path);
    return ::stat(norm.buf(), &st) == 0;
}

} // namespace

bool isDir(const String& path)
{
    struct stat st { };
    return statNormalized(path, st) && S_ISDIR(st.st_mode);
}

bool isFile(const String& path)
{
    struct stat st { };
    return statNormalized(path, st) && !S_ISDIR(st.st_mode);
}

bool exists(const String& path) { return isDir(path) || isFile(path); }

bool holdsData(const String& path)
{
    struct stat st { };
    return !path.isEmpty() && ::stat(path.buf(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

bool mkDir(const String& path)
{
    if (path.isEmpty()) return false;
    Path p(path, true);
    if (p.exists()) return p.isDir();
    StringVector parts = p.components();
    if (parts.size() == 0) {
        logError("Cannot split path for mkDir: %s.", p.normalized().buf());
        return false;
    }
    String prefix = (path.buf()[0] == '/' || path.buf()[0] == '\\') ? String("/") : String();
    for (unsigned long i = 0; i < parts.size(); ++i) {
        prefix += parts[i];
        if (!Path(prefix, true).isDir()) {
            os::clearCurrentError();
            int rc = ::mkdir(prefix.buf(), 0777);
            os::captureCurrentError(String("mkDir"));
            if (rc != 0 && !isDir(prefix)) {
                logError(
                    "Failed to create dir: %s [err: %s].", prefix.buf(), os::currentErrorMessage().buf());
                return false;
            }
        }
        prefix += "/";
    }
    return true;
}

bool rmDir(const String& path)
{
    if (path.isEmpty()) return false;
    Path p(path, true);
    if (p.isFile()) {
        logError("rmDir called for file: %s.", p.normalized().buf());
        return false;
    }
    if (!p.isDir()) return true;
    String target = p.canonical();
    os::clearCurrentError();
    int rc = ::rmdir(target.buf());
    os::captureCurrentError(String("rmDir"));
    if (rc != 0) {
        logError("Failed to remove dir: %s [err: %s].", target.buf(), os::currentErrorMessage().buf());
        return false;
    }
    return true;
}

bool rmFile(const String& path)
{
    if (Path(path, true).isFile()) return Fremove(path);
    return true;
}

bool sameIdentity(const struct ::stat& a, const struct ::stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

EntryIdentity entryIdentity(const String& path)
{
    struct stat st { };
    if (!statNormalized(path, st)) return EntryIdentity();
    return {true, uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

bool sameEntry(const String& a, const String& b)
{
    struct stat sa {
    }, sb {};
    return statNormalized(a, sa) && statNormalized(b, sb) && sameIdentity(sa, sb);
}

bool moveFile(const String& from, const String& to)
{
    // rename(2) replaces a file at the target atomically and leaves it as it was on failure; it
    // would replace a link to a folder, which the folder check keeps.
    if (!Path(from, true).isFile() || isDir(to)) return false;
    return Frename(from, to) == 0;
}

namespace {

int systemRenameNoReplace(const char* from, const char* to)
{
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

std::atomic<SystemMoveCall> g_renameNoReplaceCall {&systemRenameNoReplace};
std::atomic<SystemMoveCall> g_linkCall {&::link};

// A file system that cannot make a second link to a file (FAT, exFAT, some network and FUSE ones).
bool noLinks(int code) { return code == EPERM || code == EOPNOTSUPP || code == ENOSYS; }

// Takes the name with an empty file made only where nothing is (O_EXCL), then renames the file over
// that placeholder of our own; a placeholder no longer ours is left alone, and one the rename did not
// replace is removed.
int placeNoReplace(const String& from, const String& to)
{
    const int fd = ::open(to.buf(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return errno;
    struct stat own {
    }, there {};
    const bool known = ::fstat(fd, &own) == 0;
    ::close(fd);
    int code = 0;
    if (!known || ::lstat(to.buf(), &there) != 0 || !sameIdentity(own, there))
        code = EEXIST;
    else if (::rename(from.buf(), to.buf()) != 0)
        code = errno;
    if (code != 0 && known && ::lstat(to.buf(), &there) == 0 && sameIdentity(own, there)) ::unlink(to.buf());
    return code;
}

} // namespace

void setSystemMoveCallsForTesting(SystemMoveCall renameNoReplace, SystemMoveCall link)
{
    g_renameNoReplaceCall = renameNoReplace ? renameNoReplace : &systemRenameNoReplace;
    g_linkCall = link ? link : &::link;
}

int linkNoReplace(const String& from, const String& to)
{
    // link(2) fails with EEXIST when to is taken, checked and made in one step.
    if (g_linkCall.load()(from.buf(), to.buf()) != 0) return errno;
    ::unlink(from.buf()); // the data is at to whatever happens to the old name
    return 0;
}

int renameNoReplace(const String& from, const String& to)
{
    if (g_renameNoReplaceCall.load()(from.buf(), to.buf()) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    // A file system without the flag.
    const int code = linkNoReplace(from, to);
    if (code == 0 || !noLinks(code)) return code;
    // Nor links: only a regular file takes the name through a placeholder (a folder cannot be
    // linked on any file system).
    struct stat st { };
    if (::lstat(from.buf(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return code;
    return placeNoReplace(from, to);
}

namespace {

// The name the folder lists for an entry the drive took `name` for, when it lists that entry under
// another spelling only (a drive that folds case, holding it as it was made); else the name itself.
std::string spellingListed(const std::string& dir, const std::string& name)
{
    // Only a folder that finds the name under another spelling can list it under one: elsewhere the
    // listing (slow in a folder of many files on a network drive) is left out.
    const String asked(name.c_str());
    const String folded = foldedName(asked);
    std::string respelled = folded.buf();
    if (respelled == name) respelled = asked.toLower().buf();
    struct stat found { };
    if (respelled == name || ::lstat((dir + "/" + respelled).c_str(), &found) != 0) return name;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return name;
    std::string other;
    while (const dirent* e = ::readdir(d)) {
        if (name == e->d_name) {
            other.clear();
            break;
        }
        if (other.empty() && foldedName(String(e->d_name)) == folded) other = e->d_name;
    }
    ::closedir(d);
    return other.empty() ? name : other;
}

// Opens the lock file at path for reading and writing, made when missing; a link in its place is
// never followed (nothing is made or opened where it points): it is removed and the file made.
int openLockFile(const std::string& path, bool make)
{
    const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | (make ? O_CREAT : 0);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(path.c_str(), flags, 0666);
        if (fd >= 0) return fd;
        const int code = errno;
        struct stat link { };
        if (code != ELOOP || ::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return -code;
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -errno;
    }
    return -ELOOP;
}

} // namespace

int FileLock::take(const String& asked)
{
    release();
    // The lock file is made under the name asked for and held under the name the drive holds it by:
    // where a folder folds case and a FUSE driver gives each spelling a node of its own (so that locks
    // on two spellings miss each other), every spelling is held under the one the file was made under.
    std::string path(asked.buf());
    if (!path.empty() && path[0] != '/') {
        char* here = ::getcwd(nullptr, 0);
        if (here) path = std::string(here) + "/" + path;
        std::free(here);
    }
    const size_t slash = path.rfind('/');
    const std::string dir = slash == 0 ? std::string("/") : path.substr(0, slash),
                      name = path.substr(slash + 1);
    // A holder removes the file before it lets go: a lock taken on a file no longer at the path
    // is dropped and taken again on the one there.
    HeldLockEntry* entry = nullptr;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string lockPath = path;
        int fd = openLockFile(lockPath, true);
        if (fd < 0) {
            releaseHeldLockEntry(entry);
            return -fd;
        }
        // The file opened under the name asked for, listed under another spelling only: the drive
        // folds case, and where it gives that spelling a node of its own, the lock is held there.
        const std::string spelling = spellingListed(dir, name);
        const std::string listed = dir == "/" ? "/" + spelling : dir + "/" + spelling;
        struct stat mine {
        }, there {}, named {};
        if (spelling != name && ::fstat(fd, &mine) == 0 && ::lstat(path.c_str(), &named) == 0
            && sameIdentity(mine, named) && ::lstat(listed.c_str(), &there) == 0
            && !sameIdentity(mine, there)) {
            ::close(fd);
            lockPath = listed;
            fd = openLockFile(lockPath, false);
            if (fd == -ENOENT) continue;
            if (fd < 0) {
                releaseHeldLockEntry(entry);
                return -fd;
            }
        }
        // Recorded before the file is held, so that no lock is held where removeHeldLockFiles cannot
        // see it.
        releaseHeldLockEntry(entry);
        entry = claimHeldLockEntry(String(lockPath.c_str()));
        if (!entry) {
            ::close(fd);
            return ENOMEM;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int code = errno;
            ::close(fd);
            releaseHeldLockEntry(entry);
            return code;
        }
        if (::fstat(fd, &mine) == 0 && ::lstat(lockPath.c_str(), &there) == 0 && sameIdentity(mine, there)) {
            markHeldLockEntry(entry);
            m_fd = fd;
            m_path = String(lockPath.c_str());
            m_asked = asked;
            m_entry = entry;
            return 0;
        }
        ::close(fd);
    }
    releaseHeldLockEntry(entry);
    return EWOULDBLOCK;
}

void FileLock::release()
{
    if (m_fd < 0) return;
    // The entry goes before the file: once the file is gone another process may lock a new one at
    // the path, which a handler reading the entry would then remove.
    releaseHeldLockEntry(m_entry);
    m_entry = nullptr;
    ::unlink(m_path.buf());
    lockStepReached(LockStep::FileRemoved, m_path.buf());
    ::close(m_fd);
    m_fd = -1;
    m_path = String();
    m_asked = String();
}

namespace {

constexpr unsigned kMostAsideNames = 100000;

String asideName(const String& path, unsigned n) { return String::format("%s.bak-%u", path.buf(), n); }

} // namespace

String freeAsideName(const String& path)
{
    for (unsigned n = 1; n <= kMostAsideNames; ++n) {
        String aside = asideName(path, n);
        struct stat st { };
        if (::lstat(aside.buf(), &st) == 0) continue;
        if (errno == ENOENT) return aside;
        // A name the folder does not take (too long), or a folder that cannot be looked into.
        return String();
    }
    errno = EEXIST;
    return String();
}

String moveAside(const String& path)
{
    int error = EEXIST;
    for (unsigned n = 1; error == EEXIST && n <= kMostAsideNames; ++n) {
        String aside = asideName(path, n);
        error = renameNoReplace(path, aside);
        if (error == 0) return aside;
    }
    errno = error;
    return String();
}

bool copyFile(const String& from, const String& to)
{
    struct stat src { };
    if (!statNormalized(from, src)) return false;
    if (S_ISDIR(src.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (sameEntry(from, to)) {
        logWarning("Cannot copy '%s' to itself.", from.buf());
        return true;
    }
    String target = Path::normalize(to);
    if (isDir(target)) {
        errno = EISDIR;
        return false;
    }
    FILE* in = Fopen(Path::normalize(from), String("rb"));
    if (!in) return false;

    String temp;
    int fd = makeSaveTemporary(target, String(), temp);
    if (fd < 0) {
        const int code = errno;
        Fclose(in);
        errno = code;
        return false;
    }
    const std::string name(temp.buf());
    const ListedTemporary listed(temp);
    ::fchmod(fd, src.st_mode & 07777);
    FILE* out = ::fdopen(fd, "wb");
    // The system's error of the first call that failed (a full disk: ENOSPC).
    int code = 0;
    auto failed = [&code] {
        if (code == 0) code = errno ? errno : EIO;
        return false;
    };
    bool ok = out != nullptr || failed();
    if (!out) ::close(fd);
    const unsigned long kChunk = 1u << 20;
    std::unique_ptr<unsigned char[]> buf(ok ? new (std::nothrow) unsigned char[kChunk] : nullptr);
    ok = ok && (buf || (errno = ENOMEM, failed()));
    while (ok) {
        errno = 0;
        unsigned long n = Fread(buf.get(), 1, kChunk, in);
        if (n > 0 && Fwrite(buf.get(), 1, n, out) != n) ok = failed();
        if (n < kChunk) {
            if (::ferror(in)) ok = failed();
            break;
        }
    }
    Fclose(in);
    if (out) {
        if (Fflush(out) != 0) ok = failed();
        if (Fclose(out) != 0) ok = failed();
    }
    if (ok && ::rename(name.c_str(), target.buf()) != 0) ok = failed();
    if (!ok) {
        ::unlink(name.c_str());
        errno = code;
        return false;
    }
    return isFile(target);
}

namespace {

template <class Visit>
void walkDir(const String& dir, Visit&& visit)
{
    if (!isDir(dir)) return;
    DIR* d = ::opendir(dir.buf());
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
        const char* n = e->d_name;
        if ((n[0] == '.' && n[1] == '\0') || (n[0] == '.' && n[1] == '.' && n[2] == '\0')) continue;
        visit(Path::join(dir, String(n)));
    }
    ::closedir(d);
}

} // namespace

StringVector listDirs(const String& dir)
{
    StringVector out;
    walkDir(dir, [&](const String& full) {
        if (isDir(full)) out.push_back(full);
    });
    return out;
}

StringVector listFiles(const String& dir, const StringVector& extensions)
{
    StringVector out;
    if (extensions.size() == 0) return out;
    walkDir(dir, [&](const String& full) {
        if (isDir(full)) return;
        String bare = Path::ext(full, false);
        String dotted = Path::ext(full, true);
        for (unsigned long i = 0; i < extensions.size(); ++i) {
            if (extensions[i].compareNoCase(bare) == 0 || extensions[i].compareNoCase(dotted) == 0) {
                out.push_back(full);
                return;
            }
        }
    });
    return out;
}

} // namespace hv::fs
