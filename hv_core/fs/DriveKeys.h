#pragma once
// Names as the drive compares them: which folders fold case, and the key of a path under the drive's
// comparison, each folder decided once for one check of many paths.
#include <sys/types.h>

#include <string>
#include <unordered_map>

#include "hv_core/text/String.h"

namespace hv::fs {

// The name as a folder that folds case compares it: each code point of the Basic Multilingual Plane
// by its simple upper-case mapping, one code point for one, as the up-case tables of exFAT and NTFS
// map them (σ and ς are both Σ, é is É); code points beyond it, and bytes that are no UTF-8, as they are.
String foldedName(const String& name);

// Another spelling of the name that a folder folding case takes for it, for a probe: its ASCII
// letters in the other case where it has some, else its letters of the scripts every up-case table
// maps (Latin, Greek, Cyrillic, Armenian), else any other letter whose two cases map to each other.
// The name itself when it has no such letter.
String otherSpelling(const String& name);

// What the file-system type that statfs gives a folder says of its names: they fold (FAT, exFAT),
// stay apart (XFS, Btrfs, overlay), fold where the folder is marked case-folding (ext4, tmpfs, F2FS),
// fold as the mount table says (FUSE, ntfs3, CIFS, SMB), or the type does not tell.
enum class DriveFolding { Folds, Apart, ByFolderFlag, ByMountTable, Unknown };
DriveFolding driveTypeFolding(unsigned long type);
// False for a file-system type whose change time is not its own: FAT and exFAT keep none (the time
// given is one a user can set), a FUSE driver gives what its drive keeps. True for any other type.
bool driveTypeKeepsChangeTime(unsigned long type);

// One line of /proc/self/mountinfo: its drive's device and what mountTableFoldsCase says of its type
// and options (the mount's and the super block's); false for a line that is not of that form.
bool mountInfoLine(const std::string& line, unsigned& major, unsigned& minor, int& folds);

// What a line of the mount table says of its drive, from its type ("fuseblk.exfat": FUSE with its
// subtype) and options: 1 folds case (FUSE exfat or vfat, ntfs-3g with ignore_case, ntfs3 or SMB with
// nocase), 0 does not (ntfs3 without nocase), -1 does not tell.
int mountTableFoldsCase(const std::string& type, const std::string& options);

// The folders that one check of paths looks at, each one's folding decided once and kept while the
// object lives: from what the system says of its drive (the file-system type, a folder marked
// case-folding, for FUSE and network drives the subtype and options of the mount), else by one
// look-up of another spelling of a name known in the folder, else as the nearest folder above it on
// the same drive, else by the first name of its listing that tells.
class DriveKeys {
public:
    // The path as the drive compares names (hv::fs::driveKey).
    String key(const String& path);
    // True when the folder compares names ignoring case (hv::fs::foldsCase).
    bool foldsCase(const String& dir);

private:
    // The folder's folding, decided with the help of a name in it (empty: none known) and kept.
    bool folder(const std::string& dir, const std::string& entry);
    int systemFoldsCase(const std::string& dir);
    int mountFoldsCase(const std::string& dir);
    bool inferredFoldsCase(const std::string& dir);

    // The real path of the folder as written, looked up once (empty when it cannot be reached).
    const std::string& realFolder(const std::string& dir);

    std::unordered_map<std::string, bool> m_folders;
    std::unordered_map<std::string, std::string> m_realFolders;
    // What the mount table says of each drive (1 folds, 0 does not, -1 does not tell), read once.
    std::unordered_map<dev_t, int> m_mounts;
    bool m_mountsRead = false;
};

} // namespace hv::fs
