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

std::string g_folding;

TEST_F(FsDriveKeys, KeysFoldEveryLetterInAFoldingFolderAndNoneElsewhere)
{
    mkdir((root + "/vol").c_str(), 0755);
    mkdir((root + "/plain").c_str(), 0755);
    g_folding = root + "/vol";
    hv::fs::setFoldsCaseForTesting([](const char* dir) { return g_folding == dir; });
    hv::fs::DriveKeys keys;
    auto key = [&](const std::string& path) { return std::string(keys.key(hv::String(path.c_str())).buf()); };
    EXPECT_EQ(key(root + "/vol/φως.png"), key(root + "/vol/ΦΩΣ.png"));
    EXPECT_EQ(key(root + "/vol/Текстуры"), key(root + "/vol/текстуры"));
    EXPECT_EQ(key(root + "/vol/φως.png"), root + "/vol/ΦΩΣ.PNG");
    EXPECT_NE(key(root + "/plain/φως.png"), key(root + "/plain/ΦΩΣ.png"));
    EXPECT_TRUE(hv::fs::sameFileOnDrive(
        hv::String((root + "/vol/φως.png").c_str()), hv::String((root + "/vol/ΦΩΣ.png").c_str())));
    hv::fs::setFoldsCaseForTesting(nullptr);
    // This machine's own folders: the file system says it compares case.
    EXPECT_FALSE(hv::fs::foldsCase(hv::String(root.c_str())));
    EXPECT_FALSE(hv::fs::sameFileOnDrive(
        hv::String((root + "/vol/φως.png").c_str()), hv::String((root + "/vol/ΦΩΣ.png").c_str())));
}

} // namespace
