#include "hv_core/fs/DriveKeys.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "hv_core/fs/Fs.h"
#include "hv_core/text/Utf8Cursor.h"

namespace hv::fs {

namespace {

constexpr uint32_t kLastOfPlane = 0xFFFF;

// The name, each decoded code point put through the map; bytes that do not decode are kept.
template <class Map>
String mapCodePoints(const String& name, Map map)
{
    std::string out;
    out.reserve(name.len());
    impl::Utf8Cursor cursor(name);
    unsigned long at = 0;
    char bytes[4];
    while (cursor.step()) {
        if (cursor.failed()) {
            out += name.buf()[at++];
            continue;
        }
        at += cursor.utf8Length();
        const uint32_t cp = map(cursor.codePoint());
        if (cp == cursor.codePoint())
            out.append(cursor.utf8(), cursor.utf8Length());
        else
            out.append(bytes, impl::encodeUtf8(cp, bytes));
    }
    return String(out.c_str());
}

uint32_t upperInPlane(uint32_t cp)
{
    if (cp > kLastOfPlane) return cp;
    const uint32_t upper = String::toUpper(static_cast<unsigned int>(cp));
    return upper <= kLastOfPlane ? upper : cp;
}

// The letter in the other case when the two map to each other within the plane (not ς, ı, ǅ), else 0.
uint32_t otherCase(uint32_t cp)
{
    if (cp > kLastOfPlane) return 0;
    const uint32_t upper = String::toUpper(static_cast<unsigned int>(cp));
    if (upper != cp) return upper <= kLastOfPlane && String::toLower(upper) == cp ? upper : 0;
    const uint32_t lower = String::toLower(static_cast<unsigned int>(cp));
    return lower != cp && lower <= kLastOfPlane && String::toUpper(lower) == cp ? lower : 0;
}

// How surely a drive that folds case maps the letter: 0 ASCII, 1 Latin to Armenian, 2 any other.
int letterTier(uint32_t cp) { return cp < 0x80 ? 0 : cp < 0x590 ? 1 : 2; }

// One file seen under two names: a FUSE drive gives each spelling a node of its own, with the same
// kind, size, links and times.
bool sameLook(const struct stat& a, const struct stat& b)
{
    return a.st_mode == b.st_mode && a.st_size == b.st_size && a.st_nlink == b.st_nlink
        && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

std::string inside(const std::string& dir, const std::string& name)
{
    return dir.size() > 1 ? dir + "/" + name : dir + name;
}

// True when the folder's listing holds the name as written (true when it cannot be listed).
bool listed(const std::string& dir, const char* name)
{
    DIR* d = ::opendir(dir.c_str());
    if (!d) return true;
    bool found = false;
    while (!found)
        if (const dirent* e = ::readdir(d))
            found = std::strcmp(e->d_name, name) == 0;
        else
            break;
    ::closedir(d);
    return found;
}

// What the entry of the folder tells: 1 folds (another spelling finds the entry), 0 does not, -1 it
// cannot tell (no letter with another spelling, or not there under either spelling).
int probeEntry(const std::string& dir, const std::string& name)
{
    const String other = otherSpelling(String(name.c_str()));
    if (name == other.buf()) return -1;
    struct stat seen {
    }, there {};
    const bool known = ::lstat(inside(dir, name).c_str(), &seen) == 0;
    if (::lstat(inside(dir, other.buf()).c_str(), &there) != 0) return known && errno == ENOENT ? 0 : -1;
    if (!known) return errno == ENOENT ? 0 : -1;
    if (sameIdentity(seen, there) || sameLook(seen, there)) return 1;
    // Two entries that look apart are two files where the folder lists both; a FUSE drive that folds
    // keeps the state a spelling's node had when it was looked up (a file being written since looks
    // older under the name looked up first), and lists the file under one spelling alone.
    return listed(dir, other.buf()) ? 0 : 1;
}

// A folder of a file system that marks folders case-folding.
int markedCaseFolding(const std::string& dir)
{
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    int flags = 0;
    const bool read = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    return read && (flags & FS_CASEFOLD_FL) ? 1 : 0;
}

bool hasOption(const std::string& options, const char* word)
{
    std::stringstream in(options);
    for (std::string one; std::getline(in, one, ',');)
        if (one == word) return true;
    return false;
}

// The file-system types statfs gives that the drive code knows: how each compares names, and whether
// its change time is its own (FAT and exFAT keep none and report one a user can set; a FUSE driver
// reports what its drive keeps).
struct KnownDriveType {
    unsigned long type;
    DriveFolding folding;
    bool ownChangeTime;
};
constexpr KnownDriveType kKnownDriveTypes[] = {
    {0x4d44ul, DriveFolding::Folds, false},            // FAT
    {0x2011bab0ul, DriveFolding::Folds, false},        // exFAT
    {0xef53ul, DriveFolding::ByFolderFlag, true},      // ext2, ext3, ext4
    {0x01021994ul, DriveFolding::ByFolderFlag, true},  // tmpfs
    {0xf2f52010ul, DriveFolding::ByFolderFlag, true},  // F2FS
    {0x58465342ul, DriveFolding::Apart, true},         // XFS
    {0x9123683eul, DriveFolding::Apart, true},         // Btrfs
    {0x794c7630ul, DriveFolding::Apart, true},         // overlay
    {0x65735546ul, DriveFolding::ByMountTable, false}, // FUSE
    {0x7366746eul, DriveFolding::ByMountTable, true},  // NTFS (ntfs3)
    {0xff534d42ul, DriveFolding::ByMountTable, true},  // CIFS
    {0xfe534d42ul, DriveFolding::ByMountTable, true},  // SMB2
};

const KnownDriveType* knownDriveType(unsigned long type)
{
    for (const KnownDriveType& known : kKnownDriveTypes)
        if (known.type == type) return &known;
    return nullptr;
}

// The drive type of a folder, as test hooks may put it.
std::atomic<DriveTypeCall> g_driveTypeCall {nullptr};

} // namespace

String foldedName(const String& name) { return mapCodePoints(name, upperInPlane); }

DriveFolding driveTypeFolding(unsigned long type)
{
    const KnownDriveType* known = knownDriveType(type);
    return known ? known->folding : DriveFolding::Unknown;
}

bool driveTypeKeepsChangeTime(unsigned long type)
{
    const KnownDriveType* known = knownDriveType(type);
    return !known || known->ownChangeTime;
}

bool mountInfoLine(const std::string& line, unsigned& major, unsigned& minor, int& folds)
{
    // "id parent major:minor root point options [optional...] - type source super-options"
    std::istringstream in(line);
    std::string id, parent, device, root, point, options, field, type, source, super;
    in >> id >> parent >> device >> root >> point >> options;
    bool separated = false;
    while (!separated && in >> field) separated = field == "-";
    if (!separated || !(in >> type >> source) || std::sscanf(device.c_str(), "%u:%u", &major, &minor) != 2)
        return false;
    in >> super;
    folds = mountTableFoldsCase(type, options + "," + super);
    return true;
}

int mountTableFoldsCase(const std::string& type, const std::string& options)
{
    const size_t dot = type.find('.');
    const std::string base = type.substr(0, dot), sub = dot == std::string::npos ? "" : type.substr(dot + 1);
    if (base == "fuse" || base == "fuseblk") {
        if (sub == "exfat" || sub == "vfat" || sub == "msdos") return 1;
        return hasOption(options, "ignore_case") ? 1 : -1;
    }
    if (base == "ntfs3") return hasOption(options, "nocase") ? 1 : 0;
    if (base == "cifs" || base == "smb3") return hasOption(options, "nocase") ? 1 : -1;
    return -1;
}

String otherSpelling(const String& name)
{
    int tier = 3;
    impl::Utf8Cursor cursor(name);
    while (cursor.step())
        if (!cursor.failed() && otherCase(cursor.codePoint()))
            tier = std::min(tier, letterTier(cursor.codePoint()));
    return mapCodePoints(name, [tier](uint32_t cp) {
        const uint32_t other = letterTier(cp) == tier ? otherCase(cp) : 0;
        return other ? other : cp;
    });
}

int DriveKeys::mountFoldsCase(const std::string& dir)
{
    struct stat st { };
    if (::stat(dir.c_str(), &st) != 0) return -1;
    if (!m_mountsRead) {
        m_mountsRead = true;
        std::ifstream table("/proc/self/mountinfo");
        unsigned major = 0, minor = 0;
        int folds = -1;
        for (std::string line; std::getline(table, line);)
            if (mountInfoLine(line, major, minor, folds)) m_mounts[makedev(major, minor)] = folds;
    }
    const auto it = m_mounts.find(st.st_dev);
    return it == m_mounts.end() ? -1 : it->second;
}

int DriveKeys::systemFoldsCase(const std::string& dir)
{
    long type = -1;
    if (const DriveTypeCall call = g_driveTypeCall.load()) type = call(dir.c_str());
    struct statfs info { };
    if (type < 0) {
        if (::statfs(dir.c_str(), &info) != 0) return -1;
        type = long(static_cast<unsigned long>(info.f_type) & 0xfffffffful);
    }
    switch (driveTypeFolding(static_cast<unsigned long>(type))) {
    case DriveFolding::Folds:
        return 1;
    case DriveFolding::Apart:
        return 0;
    case DriveFolding::ByFolderFlag:
        return markedCaseFolding(dir);
    case DriveFolding::ByMountTable:
        return mountFoldsCase(dir);
    case DriveFolding::Unknown:
        break;
    }
    return -1;
}

bool DriveKeys::inferredFoldsCase(const std::string& dir)
{
    // Drives whose type does not tell fold every folder alike: the folder above on the same drive
    // answers, told by this folder's own name.
    const size_t slash = dir.rfind('/');
    struct stat here {
    }, above {};
    if (slash != std::string::npos && dir.size() > 1) {
        const std::string parent = slash == 0 ? "/" : dir.substr(0, slash);
        if (::stat(dir.c_str(), &here) == 0 && ::stat(parent.c_str(), &above) == 0
            && here.st_dev == above.st_dev)
            return folder(parent, dir.substr(slash + 1));
    }
    // The top of a drive: its first entry that tells.
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;
    int said = -1;
    while (said < 0)
        if (const dirent* e = ::readdir(d))
            said = probeEntry(dir, e->d_name);
        else
            break;
    ::closedir(d);
    return said == 1;
}

bool DriveKeys::folder(const std::string& dir, const std::string& entry)
{
    if (const auto it = m_folders.find(dir); it != m_folders.end()) return it->second;
    int said = systemFoldsCase(dir);
    if (said < 0 && !entry.empty()) said = probeEntry(dir, entry);
    const bool folds = said < 0 ? inferredFoldsCase(dir) : said == 1;
    m_folders[dir] = folds;
    return folds;
}

bool DriveKeys::foldsCase(const String& dir) { return folder(dir.buf(), std::string()); }

const std::string& DriveKeys::realFolder(const std::string& dir)
{
    const auto known = m_realFolders.find(dir);
    if (known != m_realFolders.end()) return known->second;
    char* real = ::realpath(dir.c_str(), nullptr);
    std::string& kept = m_realFolders[dir];
    if (real) kept = real;
    std::free(real);
    return kept;
}

String DriveKeys::key(const String& path)
{
    if (path.isEmpty()) return String();
    // Split as text: the last name is never followed (it may be a link, or not be there yet).
    const std::string text(path.buf());
    const size_t slash = text.rfind('/');
    const bool bare = slash == std::string::npos;
    std::string name = bare ? text : text.substr(slash + 1);
    std::string dir = bare ? std::string(".") : text.substr(0, slash == 0 ? 1 : slash);
    if (name == "." || name == "..") {
        dir = text;
        name.clear();
    }
    const std::string folderPath = realFolder(dir);
    if (folderPath.empty()) return String();
    // Each name in a folder that folds case is folded; the real path keeps the spelling typed.
    std::string key, prefix("/");
    auto add = [&](const std::string& part) {
        key += "/";
        key += folder(prefix, part) ? foldedName(String(part.c_str())).buf() : part;
        prefix = inside(prefix, part);
    };
    for (size_t start = 1; start < folderPath.size();) {
        size_t end = folderPath.find('/', start);
        if (end == std::string::npos) end = folderPath.size();
        add(folderPath.substr(start, end - start));
        start = end + 1;
    }
    if (!name.empty()) add(name);
    return String(key.empty() ? "/" : key.c_str());
}

void setDriveTypeForTesting(DriveTypeCall call) { g_driveTypeCall = call; }

bool foldsCase(const String& dir) { return DriveKeys().foldsCase(dir); }

String driveKey(const String& path) { return DriveKeys().key(path); }

bool sameFileOnDrive(const String& a, const String& aKey, const String& b, const String& bKey)
{
    return sameEntry(a, b) || (!aKey.isEmpty() && aKey == bKey);
}

bool sameFileOnDrive(const EntryIdentity& a, const String& aKey, const EntryIdentity& b, const String& bKey)
{
    const bool sameEntry = a.known && b.known && a.device == b.device && a.inode == b.inode;
    return sameEntry || (!aKey.isEmpty() && aKey == bKey);
}

bool sameFileOnDrive(const String& a, const String& b)
{
    if (sameEntry(a, b)) return true;
    DriveKeys keys;
    const String key = keys.key(a);
    return !key.isEmpty() && key == keys.key(b);
}

} // namespace hv::fs
