// Names as a drive that folds case compares them (the up-case mapping of exFAT and NTFS), the other
// spelling a folder is probed with, and the keys of paths in a folding and a case-sensitive folder.
#include <gtest/gtest.h>

#include <string>

#include "hv_core/fs/DriveKeys.h"
#include "hv_core/fs/Fs.h"
#include "tests/hv_core/FsTestSupport.h"

namespace {

class FsDriveKeys : public hv::testing::ScratchDir { };

std::string folded(const std::string& name) { return hv::fs::foldedName(hv::String(name.c_str())).buf(); }

TEST(FsDriveNames, FoldedNamesAreOneExactlyWhereAFoldingDriveTakesThemForOneFile)
{
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"Tex.png", "tEX.PNG", true},
        {"tex.png", "tez.png", false},
        // Greek: both sigmas are Σ.
        {"φως.png", "ΦΩΣ.png", true},
        {"φωσ.png", "φως.png", true},
        {"φως.png", "φωτ.png", false},
        // Cyrillic.
        {"Текстуры", "ТЕКСТУРЫ", true},
        {"текстуры", "текстура", false},
        // Latin accents; a decomposed é is another name (the drives do not normalize).
        {"élan.png", "ÉLAN.png", true},
        {"Øre", "øRE", true},
        {"\xc3\xa9", "e\xcc\x81", false},
        // No mapping that changes the length: ß is not SS.
        {"straße", "STRASSE", false},
        {"straße", "STRAßE", true},
        // Names with no cased letter.
        {"0001_02", "0001_02", true},
        {"0001_02", "0001-02", false},
        {"日本語", "日本語", true},
        // Beyond the plane the up-case tables cover: as they are.
        {"\xf0\x90\x90\xa8", "\xf0\x90\x90\x80", false},
        // Bytes that are no UTF-8 are kept, not made one replacement character.
        {"a\xff", "A\xff", true},
        {"a\xff", "a\xfe", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(folded(c.a) == folded(c.b), c.same);
    }
    EXPECT_EQ(folded("a\xff"), "A\xff");
    EXPECT_EQ(folded("φως"), "ΦΩΣ");
}

TEST(FsDriveNames, TheOtherSpellingSwapsTheLettersEveryFoldingDriveMaps)
{
    const struct {
        const char* name;
        const char* other;
    } cases[] = {
        {"Tex.png", "tEX.PNG"},
        // ASCII letters where there are some; the Greek ones are left.
        {"φως.png", "φως.PNG"},
        {"Текстуры", "тЕКСТУРЫ"},
        {"ΦΩΣ", "φωσ"},
        // ς, ı and ǅ have no letter of the other case that maps back to them.
        {"ς", "ς"},
        {"ıǅ", "ıǅ"},
        {"0001_02", "0001_02"},
        {"日本語", "日本語"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::string(hv::fs::otherSpelling(hv::String(c.name)).buf()), c.other);
        EXPECT_EQ(folded(hv::fs::otherSpelling(hv::String(c.name)).buf()), folded(c.name));
    }
}

TEST(FsDriveNames, TheMountTableTellsFoldingWhereItNamesTheDriveOrItsOption)
{
    const struct {
        const char* type;
        const char* options;
        int says;
    } cases[] = {
        {"fuseblk.exfat", "rw,user_id=0", 1},
        {"fuse.vfat", "rw", 1},
        {"fuseblk.lowntfs-3g", "rw,ignore_case,allow_other", 1},
        {"fuseblk.ntfs-3g", "rw,allow_other", -1},
        // exfat-fuse and lowntfs-3g as this machine mounts them: no subtype, no user-space options.
        {"fuseblk", "rw,user_id=0,group_id=0,allow_other,blksize=4096", -1},
        {"fuse.sshfs", "rw,nocase", -1},
        {"ntfs3", "rw,relatime,nocase", 1},
        {"ntfs3", "rw,relatime", 0},
        {"cifs", "rw,nocase", 1},
        {"cifs", "rw,nocaseless", -1},
        {"nfs4", "rw", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.options);
        EXPECT_EQ(hv::fs::mountTableFoldsCase(c.type, c.options), c.says);
    }
}

// The file-system types statfs gives, each as the kernel's table of them tells its folding and whether
// its change time is its own (not FAT's or exFAT's, which keep none, nor a FUSE driver's).
TEST(FsDriveNames, TheFileSystemTypeTellsFoldingOrWhereToLook)
{
    using F = hv::fs::DriveFolding;
    const struct {
        unsigned long type;
        F says;
        bool ownChangeTime;
    } cases[] = {{0x4d44ul, F::Folds, false}, {0x2011bab0ul, F::Folds, false},
        {0xef53ul, F::ByFolderFlag, true}, {0x01021994ul, F::ByFolderFlag, true},
        {0xf2f52010ul, F::ByFolderFlag, true}, {0x58465342ul, F::Apart, true}, {0x9123683eul, F::Apart, true},
        {0x794c7630ul, F::Apart, true}, {0x65735546ul, F::ByMountTable, false},
        {0x7366746eul, F::ByMountTable, true}, {0xff534d42ul, F::ByMountTable, true},
        {0xfe534d42ul, F::ByMountTable, true}, {0x6969ul, F::Unknown, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(hv::fs::driveTypeFolding(c.type), c.says);
        EXPECT_EQ(hv::fs::driveTypeKeepsChangeTime(c.type), c.ownChangeTime);
    }
}

// Lines of /proc/self/mountinfo as the kernel writes them: optional fields before the separator, the
// super block's options joined to the mount's.
TEST(FsDriveNames, AMountInfoLineGivesItsDeviceAndWhatItsTypeSays)
{
    const struct {
        const char* line;
        bool read;
        unsigned major, minor;
        int folds;
    } cases[] = {
        {"50 32 7:0 / /tmp/v rw,nosuid,nodev,relatime - fuseblk /dev/loop0 rw,user_id=0,group_id=0,"
         "default_permissions,allow_other,blksize=4096",
            true, 7, 0, -1},
        {"61 29 0:52 / /mnt/e rw,relatime shared:33 master:2 - fuseblk.exfat /dev/sdb1 rw,user_id=0", true, 0,
            52, 1},
        {"62 29 259:3 / /mnt/n rw,relatime - ntfs3 /dev/nvme0n1p3 rw,uid=0,gid=0,nocase", true, 259, 3, 1},
        {"63 29 259:3 / /mnt/n rw,nocase - ntfs3 /dev/nvme0n1p3 rw,uid=0", true, 259, 3, 1},
        {"64 29 259:4 / /mnt/m rw,relatime - ntfs3 /dev/nvme0n1p4 rw,uid=0", true, 259, 4, 0},
        {"65 29 8:1 / / rw,relatime - ext4 /dev/sda1 rw", true, 8, 1, -1},
        {"66 29 8:1 / / rw,relatime ext4 /dev/sda1 rw", false, 0, 0, 0},
        {"67 29 x / / rw - ext4 /dev/sda1 rw", false, 0, 0, 0},
        {"", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        unsigned major = 0, minor = 0;
        int folds = 0;
        ASSERT_EQ(hv::fs::mountInfoLine(c.line, major, minor, folds), c.read);
        if (!c.read) continue;
        EXPECT_EQ(major, c.major);
        EXPECT_EQ(minor, c.minor);
        EXPECT_EQ(folds, c.folds);
    }
}

std::string g_folding;

TEST_F(FsDriveKeys, KeysFoldEveryLetterInAFoldingFolderAndNoneElsewhere)
{
    mkdir((root + "/vol").c_str(), 0755);
    mkdir((root + "/plain").c_str(), 0755);
    g_folding = root + "/vol";
    // The folder is told to be exFAT's, the other ext4's: the kernel's table decides both.
    hv::fs::setDriveTypeForTesting([](const char* dir) { return g_folding == dir ? 0x2011bab0l : 0xef53l; });
    hv::fs::DriveKeys keys;
    auto key = [&](const std::string& path) { return std::string(keys.key(hv::String(path.c_str())).buf()); };
    EXPECT_EQ(key(root + "/vol/φως.png"), key(root + "/vol/ΦΩΣ.png"));
    EXPECT_EQ(key(root + "/vol/Текстуры"), key(root + "/vol/текстуры"));
    EXPECT_EQ(key(root + "/vol/φως.png"), root + "/vol/ΦΩΣ.PNG");
    EXPECT_NE(key(root + "/plain/φως.png"), key(root + "/plain/ΦΩΣ.png"));
    EXPECT_TRUE(hv::fs::sameFileOnDrive(
        hv::String((root + "/vol/φως.png").c_str()), hv::String((root + "/vol/ΦΩΣ.png").c_str())));
    hv::fs::setDriveTypeForTesting(nullptr);
    // This machine's own folders: the file system says it compares case.
    EXPECT_FALSE(hv::fs::foldsCase(hv::String(root.c_str())));
    EXPECT_FALSE(hv::fs::sameFileOnDrive(
        hv::String((root + "/vol/φως.png").c_str()), hv::String((root + "/vol/ΦΩΣ.png").c_str())));
}

} // namespace
