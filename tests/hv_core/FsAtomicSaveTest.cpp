// Saves through a temporary renamed over the target: whole or not at all, the target's
// permission bits kept, the temporaries of processes that are gone swept first.
#include <gtest/gtest.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/hv_core/FsTestSupport.h"
#include "tests/hv_core/NoLinkFileSystem.h"
#include "hv_core/fs/AtomicSave.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/fs/Zip.h"
#include "hv_core/text/StringVector.h"

namespace {

using hv::String;

class FsAtomicSave : public hv::testing::ScratchDir {
protected:
    // The names in the scratch folder that hold a save's temporary mark.
    unsigned long temporaries() const
    {
        unsigned long n = 0;
        for (auto& e : std::filesystem::directory_iterator(root))
            n += e.path().filename().string().find(".didod-save-") != std::string::npos ? 1 : 0;
        return n;
    }
};

mode_t modeOf(const std::string& p)
{
    struct stat st { };
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST_F(FsAtomicSave, ReplacesTheTargetWholeOrNotAtAll)
{
    const std::string target = path("a.dat");
    writeFile(target, "old");
    ::chmod(target.c_str(), 0640);
    {
        hv::fs::AtomicSave save(String(target.c_str()));
        ASSERT_TRUE(save.ok());
        const std::string temp = save.path().buf();
        EXPECT_EQ(temp.rfind(target + ".didod-save-" + std::to_string(::getpid()) + "-", 0), 0u) << temp;
        writeFile(temp, "new");
        EXPECT_EQ(readFile(target), "old") << "nothing changes before the commit";
        ASSERT_TRUE(save.commit());
    }
    EXPECT_EQ(readFile(target), "new");
    EXPECT_EQ(modeOf(target), 0640u);
    EXPECT_EQ(temporaries(), 0ul);

    // Given up before the commit: the temporary goes, the target stays.
    {
        hv::fs::AtomicSave save(String(target.c_str()));
        ASSERT_TRUE(save.ok());
        writeFile(save.path().buf(), "lost");
    }
    EXPECT_EQ(readFile(target), "new");
    EXPECT_EQ(temporaries(), 0ul);

    // A new target gets the permission bits a created file would.
    const mode_t mask = ::umask(022);
    {
        hv::fs::AtomicSave save(String(path("fresh.dat").c_str()));
        ASSERT_TRUE(save.ok());
        EXPECT_TRUE(save.commit());
    }
    ::umask(mask);
    EXPECT_EQ(modeOf(path("fresh.dat")), 0644u);

    // A move that fails (a folder is in the way) leaves the folder and no temporary.
    std::filesystem::create_directories(path("dir.dat/inside"));
    {
        hv::fs::AtomicSave save(String(path("dir.dat").c_str()));
        ASSERT_TRUE(save.ok());
        EXPECT_FALSE(save.commit());
    }
    EXPECT_TRUE(std::filesystem::is_directory(path("dir.dat/inside")));
    EXPECT_EQ(temporaries(), 0ul);

    // No folder to put the temporary in.
    hv::fs::AtomicSave nowhere(String(path("no/such/b.dat").c_str()));
    EXPECT_FALSE(nowhere.ok());
    EXPECT_FALSE(nowhere.commit());
    EXPECT_NE(std::string(nowhere.path().buf()).find("b.dat.didod-save-"), std::string::npos);
}

// A commit that may not replace: a file that is at the target, also one that came after the
// temporary was made, is kept and the save fails with EEXIST; a free name is taken, also on a file
// system without the rename's flag and without links.
TEST_F(FsAtomicSave, ACommitThatMayNotReplaceKeepsWhatHoldsTheName)
{
    for (const bool noLinks : {false, true}) {
        SCOPED_TRACE(noLinks ? "without links" : "with the system's moves");
        std::optional<hv::testing::NoLinkFileSystem> fileSystem;
        if (noLinks) fileSystem.emplace();
        const std::string prefix = noLinks ? "nolinks-" : "";
        const std::string target = path(prefix + "kept.dat");
        {
            hv::fs::AtomicSave save(String(target.c_str()));
            ASSERT_TRUE(save.ok());
            writeFile(save.path().buf(), "mine");
            writeFile(target, "theirs");
            errno = 0;
            EXPECT_FALSE(save.commit(false));
            EXPECT_EQ(errno, EEXIST);
        }
        EXPECT_EQ(readFile(target), "theirs");
        EXPECT_EQ(temporaries(), 0ul);

        const std::string free = path(prefix + "free.dat");
        {
            hv::fs::AtomicSave save(String(free.c_str()));
            ASSERT_TRUE(save.ok());
            writeFile(save.path().buf(), "mine");
            EXPECT_TRUE(save.commit(false));
        }
        EXPECT_EQ(readFile(free), "mine");
        EXPECT_EQ(modeOf(free), modeOf(target) & 0666);
        EXPECT_EQ(temporaries(), 0ul);
    }
}

TEST_F(FsAtomicSave, TemporariesOfGoneProcessesForTheTargetAreSweptFirst)
{
    const std::string target = path("a.dat");
    const std::string dead = std::to_string(hv::testing::deadPid());
    const std::string gone = target + ".didod-save-" + dead + "-a1b2c3";
    const std::string live = target + ".didod-save-" + std::to_string(::getpid()) + "-d4e5f6";
    const std::string other = path("b.dat.didod-save-" + dead + "-g7h8i9");
    for (const std::string& p : {gone, live, other}) writeFile(p, "x");
    hv::fs::AtomicSave save(String(target.c_str()));
    ASSERT_TRUE(save.ok());
    EXPECT_FALSE(std::filesystem::exists(gone));
    EXPECT_TRUE(std::filesystem::exists(live)) << "a running process's temporary stays";
    EXPECT_TRUE(std::filesystem::exists(other)) << "another target's stays";
}

TEST_F(FsAtomicSave, ASuffixEndsTheTemporaryAndItsLeftoversAreSweptToo)
{
    const std::string target = path("pic.png");
    const std::string gone = target + ".didod-save-" + std::to_string(hv::testing::deadPid()) + "-a1b2c3.png";
    writeFile(gone, "x");
    hv::fs::AtomicSave save(String(target.c_str()), String(".png"));
    ASSERT_TRUE(save.ok());
    const std::string temp = save.path().buf();
    EXPECT_EQ(temp.substr(temp.size() - 4), ".png") << temp;
    EXPECT_TRUE(std::filesystem::exists(temp));
    EXPECT_FALSE(std::filesystem::exists(gone));
    writeFile(temp, "new");
    ASSERT_TRUE(save.commit());
    EXPECT_EQ(readFile(target), "new");
    EXPECT_EQ(temporaries(), 0ul);
}

// The temporary's name is bounded whatever the target's: a name as long as the folder takes is
// saved (a picture with its suffix, a copy, a zip archive), the temporary keeps the target's start
// (never half a character of it) and is swept by the next save of the same target.
TEST_F(FsAtomicSave, EveryNameTheFolderTakesIsSavedThroughATemporaryOfBoundedName)
{
    const long most = ::pathconf(root.c_str(), _PC_NAME_MAX);
    ASSERT_GT(most, 70);
    // 'a', then two-byte characters, then the extension: the cut falls inside one at byte 64.
    std::string name = "a";
    while (name.size() + 2 + 4 <= size_t(most)) name += "\xc3\xa9";
    name += std::string(size_t(most) - 4 - name.size(), 'z') + ".png";
    ASSERT_EQ(name.size(), size_t(most));
    const std::string target = path(name);
    const std::string stem = hv::fs::saveTemporaryStem(String(target.c_str())).buf();
    EXPECT_EQ(stem, path(name.substr(0, 63) + ".didod-save-"));
    const std::string dead = std::to_string(hv::testing::deadPid());
    const std::string gone = stem + dead + "-a1b2c3.png";
    writeFile(gone, "x");
    {
        hv::fs::AtomicSave save(String(target.c_str()), String(".png"));
        ASSERT_TRUE(save.ok()) << std::strerror(errno);
        const std::string temp = save.path().buf();
        EXPECT_EQ(temp.rfind(stem + std::to_string(::getpid()) + "-", 0), 0u) << temp;
        EXPECT_LE(std::filesystem::path(temp).filename().string().size(), 63u + 12 + 10 + 1 + 6 + 4);
        EXPECT_FALSE(std::filesystem::exists(gone));
        writeFile(temp, "new");
        ASSERT_TRUE(save.commit()) << std::strerror(errno);
    }
    EXPECT_EQ(readFile(target), "new");
    const std::string copy = path(std::string(size_t(most) - 4, 'c') + ".qsi");
    EXPECT_TRUE(hv::fs::copyFile(String(target.c_str()), String(copy.c_str())));
    EXPECT_EQ(readFile(copy), "new");
    EXPECT_TRUE(hv::fs::writeZip(String(path(std::string(size_t(most) - 4, 'z') + ".zip").c_str()),
        hv::StringVector {String(target.c_str())}, nullptr, nullptr));
    EXPECT_EQ(temporaries(), 0ul);
}

} // namespace
