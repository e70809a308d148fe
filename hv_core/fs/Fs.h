#pragma once
// Filesystem operations over UTF-8 paths: stdio wrappers, directories, file moves and copies,
// existence tests and directory listings.
#include <cstdint>
#include <cstdio>

#include "hv_core/text/String.h"

struct stat;

namespace hv {
class StringVector;
} // namespace hv

namespace hv::fs {

// Thin stdio wrappers: no logging, no current-error record, 64-bit offsets.
FILE* Fopen(const String& path, const String& mode);
FILE* Freopen(const String& path, const String& mode, FILE* stream);
int Fclose(FILE* stream);
// True when the system removed the entry.
bool Fremove(const String& path);
int Fseek(FILE* stream, int64_t offset, int whence);
int64_t Ftell(FILE* stream);
unsigned long Fread(void* dst, unsigned long size, unsigned long count, FILE* stream);
unsigned long Fwrite(const void* src, unsigned long size, unsigned long count, FILE* stream);
int Fflush(FILE* stream);
// The system's result: 0 on success, -1 on failure.
int Frename(const String& from, const String& to);

// Opens a file for reading without waiting on a FIFO or device: a descriptor (close-on-exec)
// of a regular file, else -1 with "Not a regular file: %s." logged for an existing entry that
// is not one (FIFO, directory, device, or a link to one of those).
int openRegular(const String& path);
// The same as a stdio stream ("rb").
FILE* FopenRegular(const String& path);
// What a reader finds at a path, without opening it: a regular file (or a link to one), nothing,
// or an entry that is no regular file (FIFO, device, folder, socket, or a link to one).
enum class Entry { Regular, Missing, NotRegular };
Entry examineEntry(const String& path);
// The one check every reader of a named input file makes before it opens it: true for a regular
// file; for any other entry that exists, false with "Not a regular file: %s." logged as an error;
// for a missing one false without a log line.
bool isReadableFile(const String& path);
// True when the entry at the path (not followed when it is a link) belongs to the effective user.
bool ownedByUser(const String& path);
// True when a save may put a regular file at the path: nothing there, a regular file, or a
// link to one. Otherwise "Not a regular file: %s." is logged and the answer is false.
bool canReplaceWithFile(const String& path);
// The system's reason for the last failure (errno), as text.
String systemReason();
// Removes a file or a folder tree; symbolic links are removed, never followed. True when
// nothing is left at the path.
bool removeTree(const String& path);
// True while the process of the id runs (or exists under another user).
bool processAlive(long pid);
// Removes the entries of the folder whose names start with prefix followed by the id of a
// process that is gone and a '-' (files, or folder trees; links are removed, not followed);
// with minAgeSeconds above 0 only entries at least that old. Answers the number removed.
unsigned long removeLeftovers(const String& dir, const String& prefix, long minAgeSeconds);
// Removes the folders that processes now gone made from the template "<prefix><pid>-XXXXXX"
// (mkdtemp): only folders of the effective user, never followed when a link, whose names have
// exactly that form; with minAgeSeconds above 0 only those at least that old. Anything else is
// left alone. Answers the number removed.
unsigned long removeLeftoverFolders(const String& dir, const String& prefix, long minAgeSeconds);

// Creates the directory and every missing parent; true when it exists afterwards.
bool mkDir(const String& path);
// Removes an empty directory; true when no directory is left at the path.
bool rmDir(const String& path);
// True when no file is left at the path.
bool rmFile(const String& path);
// Moves a file onto the target in one step (rename), replacing a file there; a folder (or a link
// to one) at the target is never replaced. Within one file system only. False on failure, with
// the target as it was.
bool moveFile(const String& from, const String& to);
// Renames from to to, never replacing an entry at to: 0, or the system's error (EEXIST when to
// is taken). Where the file system lacks the flag, linkNoReplace; where it has no links either
// (FAT, exFAT, some network and FUSE file systems), a regular file takes the name through an empty
// placeholder made only where nothing is (O_EXCL) and renamed over (what replaces that placeholder
// meanwhile is not guarded: callers hold the name's lock).
int renameNoReplace(const String& from, const String& to);
// The same through a second link and the removal of the old name: 0, or the system's error
// (EEXIST when to is taken; a file system without links refuses).
int linkNoReplace(const String& from, const String& to);
// The system calls the no-replace moves make (renameat2 with RENAME_NOREPLACE, link), each
// answering 0 or -1 with errno set; tests put calls that fail as other file systems fail them.
// Null puts the system's back.
using SystemMoveCall = int (*)(const char* from, const char* to);
void setSystemMoveCallsForTesting(SystemMoveCall renameNoReplace, SystemMoveCall link);
// Moves the entry at path to the first free "<path>.bak-N" (N from 1), replacing nothing: the
// name it took, or an empty text with errno set (EEXIST when every name is taken).
String moveAside(const String& path);
// The name moveAside would move the entry at path to now, or an empty text with errno set (EEXIST
// when every one is taken, else why the first free one cannot be looked at: ENAMETOOLONG...).
String freeAsideName(const String& path);
// Copies through a temporary file renamed into place; the target is untouched on failure, which
// leaves errno set for the caller's message (systemReason) and logs nothing.
bool copyFile(const String& from, const String& to);
// True when both paths reach one file (device and inode, links followed): also two hard links.
bool sameEntry(const String& a, const String& b);
// True when both states are of one file: the same device and inode.
bool sameIdentity(const struct ::stat& a, const struct ::stat& b);
// True when the folder compares names ignoring case, as FAT, exFAT and NTFS drives mounted to ignore
// case do: decided as hv::fs::DriveKeys decides it.
bool foldsCase(const String& dir);
// Tests give the file-system type (statfs's f_type) of each folder, which foldsCase then decides as
// it decides the system's answer (hv::fs::driveTypeFolding); below 0, or null, asks the system.
using DriveTypeCall = long (*)(const char* dir);
void setDriveTypeForTesting(DriveTypeCall call);
// The path as the drive compares names: the real path of its folder joined with its name, each name
// inside a folder that folds case folded (foldedName). Empty when the folder cannot be reached. For
// many paths, one hv::fs::DriveKeys decides each folder once.
String driveKey(const String& path);
// True when both paths name one file as the drive sees it: one entry (sameEntry), or one name under
// the drive's comparison (the same driveKey), which also holds before the file exists.
bool sameFileOnDrive(const String& a, const String& b);
// The same with the paths' driveKeys made once beforehand, for a comparison of many files.
bool sameFileOnDrive(const String& a, const String& aKey, const String& b, const String& bKey);
// A file's device and inode (links followed), as sameEntry compares them; not known where the path
// reaches nothing.
struct EntryIdentity {
    bool known = false;
    uint64_t device = 0;
    uint64_t inode = 0;
};
EntryIdentity entryIdentity(const String& path);
// sameFileOnDrive with each path's identity also looked up once beforehand: many files against many,
// each looked up once.
bool sameFileOnDrive(const EntryIdentity& a, const String& aKey, const EntryIdentity& b, const String& bKey);
bool isDir(const String& path);
// True for a regular file (or a link to one) with something in it.
bool holdsData(const String& path);
// True for any existing entry that is not a directory.
bool isFile(const String& path);
bool exists(const String& path);
struct HeldLockEntry;

// An exclusive advisory lock (flock) on a lock file at a path, made when missing and removed
// when released: one holder at a time, across processes and within one. A lock file left by a
// process that is gone holds nothing; a symbolic link at the path is replaced by the lock file,
// never followed. The file is made under the name asked for, and never removed to be made under
// another; where the folder folds case, every spelling of the name takes the one lock (held under the
// spelling the drive holds the file by).
class FileLock {
public:
    FileLock() = default;
    ~FileLock() { release(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    // Takes the lock without waiting (a lock held is let go first): 0, or the system's error
    // (EWOULDBLOCK while another holds it).
    int take(const String& path);
    void release();
    bool held() const { return m_fd >= 0; }
    // The lock file while held: the name asked for (made absolute), or the spelling of it that the
    // drive holds the file by.
    const String& path() const { return m_path; }
    // True while the lock taken for the path is held.
    bool heldFor(const String& path) const { return held() && m_asked == path; }

private:
    String m_path;
    String m_asked;
    int m_fd = -1;
    HeldLockEntry* m_entry = nullptr; // where removeHeldLockFiles finds the path
};

// A temporary file of this process (a save's, before it takes its name), or a temporary folder with
// the files in it: while listed, removeHeldLockFiles removes it too, so that an end without
// destructors leaves none. It goes off the list with the object, or by unlist once it is renamed or
// removed (the object is then destroyed after the removal).
class ListedTemporary {
public:
    ListedTemporary() = default;
    explicit ListedTemporary(const String& path, bool folder = false) { list(path, folder); }
    ~ListedTemporary() { unlist(); }
    ListedTemporary(const ListedTemporary&) = delete;
    ListedTemporary& operator=(const ListedTemporary&) = delete;
    // Lists the path (a path listed before is taken off first); nothing when no memory is left.
    void list(const String& path, bool folder = false) noexcept;
    void unlist() noexcept;

private:
    HeldLockEntry* m_entry = nullptr;
};

// Removes the files of the locks this process holds (every one, whatever its path) and its listed
// temporaries, for a process that ends without running its destructors (a second stop signal, an
// uncaught exception); the locks themselves go with the process. Async-signal-safe: it neither
// locks nor allocates.
void removeHeldLockFiles() noexcept;

// The points of a FileLock's work where a test acts as a signal or another process would: an entry
// of the held-lock table half written (its path being copied in), a released lock's file removed
// while its descriptor still holds the lock, a temporary just listed, and removeHeldLockFiles' copy
// of a held entry's path made, before it checks that the entry still holds that path. The call gets
// the lock file's or the temporary's path (for the copy, the entry's own, which changes when the
// entry is claimed again); null: none.
enum class LockStep { EntryHalfWritten, FileRemoved, TemporaryListed, HandlerCopied };
using LockStepCall = void (*)(LockStep step, const char* path);
void setLockStepCallForTesting(LockStepCall call);

// Full paths of the sub-directories, in the order the system lists them.
StringVector listDirs(const String& dir);
// Full paths of the files whose extension (with or without the dot, any case) is listed.
StringVector listFiles(const String& dir, const StringVector& extensions);

} // namespace hv::fs
