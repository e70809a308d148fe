#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <zip.h>
#include <zlib.h>

#include <filesystem>

#include <string>
#include <vector>

#include "tests/hv_core/FsTestSupport.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/fs/Zip.h"

namespace fs = hv::fs;
using hv::String;
using hv::StringVector;

namespace {

struct Entry {
    std::string name;
    std::string content;
    bool symlink = false;
};

class Zip : public hv::testing::ScratchDir {
protected:
    // Builds an archive with exactly these entries (names unchecked), through libzip.
    void makeArchive(const std::string& file, const std::vector<Entry>& entries)
    {
        int err = 0;
        zip_t* za = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        ASSERT_NE(za, nullptr);
        for (const Entry& e : entries) {
            zip_source_t* src = zip_source_buffer(za, e.content.data(), e.content.size(), 0);
            zip_int64_t i = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_RAW);
            ASSERT_GE(i, 0) << e.name;
            if (e.symlink)
                zip_file_set_external_attributes(za, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, (0120777u << 16));
        }
        ASSERT_EQ(zip_close(za), 0);
    }

    std::vector<std::string> entryNames(const std::string& file)
    {
        std::vector<std::string> out;
        int err = 0;
        zip_t* za = zip_open(file.c_str(), ZIP_RDONLY, &err);
        if (!za) return out;
        for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i)
            out.push_back(zip_get_name(za, zip_uint64_t(i), 0));
        zip_discard(za);
        return out;
    }

    static std::vector<std::string> list(const StringVector& v)
    {
        std::vector<std::string> out;
        for (unsigned long i = 0; i < v.size(); ++i) out.emplace_back(v[i].buf());
        return out;
    }

    bool unzipTest(const std::string& file)
    {
        std::string cmd = "unzip -tq '" + file + "' > /dev/null 2>&1";
        return system(cmd.c_str()) == 0;
    }
};

} // namespace

TEST_F(Zip, WritesSceneAtTopAndResourcesUnderRes)
{
    fs::mkDir(path("textures").c_str());
    fs::mkDir(path("other").c_str());
    writeFile(path("scene.qsx"), "scene data");
    writeFile(path("textures/wood.png"), "first wood");
    writeFile(path("other/wood.png"), "second wood");
    writeFile(path("scene.png"), "thumbnail");
    StringVector files {path("scene.qsx").c_str(), path("textures/wood.png").c_str(),
        path("other/wood.png").c_str(), path("scene.png").c_str(), path("textures/wood.png").c_str()};
    StringVector entries;
    ASSERT_TRUE(fs::writeZip(path("scene.qsz").c_str(), files, {}, &entries));
    EXPECT_TRUE(unzipTest(path("scene.qsz")));
    EXPECT_EQ(entryNames(path("scene.qsz")),
        (std::vector<std::string> {"scene.qsx", "res/wood.png", "res/wood-2.png", "scene.png"}));
    EXPECT_EQ(list(entries),
        (std::vector<std::string> {
            "scene.qsx", "res/wood.png", "res/wood-2.png", "scene.png", "res/wood.png"}));

    // Both resources survive a round trip.
    StringVector out = fs::readZip(path("scene.qsz").c_str(), path("x").c_str(), {});
    EXPECT_EQ(out.size(), 4u);
    EXPECT_EQ(readFile(path("x/res/wood.png")), "first wood");
    EXPECT_EQ(readFile(path("x/res/wood-2.png")), "second wood");
    EXPECT_EQ(readFile(path("x/scene.qsx")), "scene data");
}

TEST_F(Zip, EntriesAreDeflatedAtTheFastestLevel)
{
    writeFile(path("scene.qsx"), std::string(100000, 'a'));
    ASSERT_TRUE(fs::writeZip(path("scene.qsz").c_str(), {path("scene.qsx").c_str()}, {}));
    int err = 0;
    zip_t* za = zip_open(path("scene.qsz").c_str(), ZIP_RDONLY, &err);
    ASSERT_NE(za, nullptr);
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(za, 0, 0, &st), 0);
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
    EXPECT_LT(st.comp_size, 2000u);
    zip_discard(za);
}

TEST_F(Zip, MissingInputIsSkippedAndProgressIsReportedTwice)
{
    writeFile(path("a.qsx"), "a");
    writeFile(path("b.png"), "b");
    std::vector<std::pair<std::string, double>> seen;
    auto progress = [&](fs::ZipProgress p) { seen.emplace_back(p.message.buf(), p.progress); };
    StringVector entries;
    ASSERT_TRUE(fs::writeZip(path("a.qsz").c_str(),
        {path("a.qsx").c_str(), path("missing.png").c_str(), path("b.png").c_str()}, progress, &entries));
    EXPECT_NE(logText.find("Cannot add non-existent file to archive: "), std::string::npos);
    EXPECT_EQ(list(entries), (std::vector<std::string> {"a.qsx", "", "res/b.png"}));
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], std::make_pair(std::string("Zipping a.qsx"), 0.0));
    EXPECT_EQ(seen[1], std::make_pair(std::string("a.qsx"), 0.0));
    EXPECT_EQ(seen[2], std::make_pair(std::string("Zipping b.png"), 2.0 / 3.0));
    EXPECT_EQ(seen[3], std::make_pair(std::string("res/b.png"), 2.0 / 3.0));

    std::vector<double> read;
    fs::readZip(path("a.qsz").c_str(), path("out").c_str(), [&](fs::ZipProgress p) {
        read.push_back(p.progress);
        EXPECT_EQ(std::string(p.message.buf()).rfind("Unzipping ", 0), 0u);
    });
    EXPECT_EQ(read, (std::vector<double> {0.0, 0.5}));
}

TEST_F(Zip, ArchiveWithoutEntriesIsValid)
{
    ASSERT_TRUE(fs::writeZip(path("empty.qsz").c_str(), {path("missing").c_str()}, {}));
    EXPECT_TRUE(fileExists(path("empty.qsz")));
    EXPECT_TRUE(fs::readZip(path("empty.qsz").c_str(), path("out").c_str(), {}).empty());
    EXPECT_TRUE(fs::isDir(path("out").c_str()));
    String scene;
    EXPECT_FALSE(fs::readQsz(path("empty.qsz").c_str(), {}, scene));
    EXPECT_TRUE(scene.isEmpty());
}

TEST_F(Zip, FailedWriteKeepsTheOldArchive)
{
    writeFile(path("scene.qsx"), "v1");
    ASSERT_TRUE(fs::writeZip(path("scene.qsz").c_str(), {path("scene.qsx").c_str()}, {}));
    std::string before = readFile(path("scene.qsz"));
    writeFile(path("wood.png"), "wood");
    writeFile(path("scene.qsx"), "v2");
    // The resource disappears after it was accepted, before the archive is written out.
    auto vanish = [&](fs::ZipProgress p) {
        if (std::string(p.message.buf()) == "res/wood.png") unlink(path("wood.png").c_str());
    };
    EXPECT_FALSE(fs::writeZip(
        path("scene.qsz").c_str(), {path("scene.qsx").c_str(), path("wood.png").c_str()}, vanish));
    EXPECT_NE(logText.find("Failed to finalize archive: "), std::string::npos);
    EXPECT_EQ(readFile(path("scene.qsz")), before);
    EXPECT_EQ(fs::listFiles(root.c_str(), {"qsz"}).size(), 1u);
    EXPECT_FALSE(fs::writeZip(root.c_str(), {path("scene.qsx").c_str()}, {}));
    EXPECT_NE(logText.find("Failed to initialize archive: "), std::string::npos);
}

TEST_F(Zip, EntriesOutsideTheTargetAreRefused)
{
    fs::mkDir(path("out").c_str());
    writeFile(path("victim.txt"), "keep me");
    makeArchive(path("evil.zip"),
        {
            {"../victim.txt", "overwritten"},
            {"/etc/evil.txt", "absolute"},
            {"a/../../victim.txt", "climb"},
            {"..\\victim.txt", "backslash climb"},
            {"link", "/etc/passwd", true},
            {"fine/ok.txt", "ok"},
            {"a/./b/../c.txt", "inside"},
        });
    StringVector out = fs::readZip(path("evil.zip").c_str(), path("out").c_str(), {});
    EXPECT_EQ(list(out), (std::vector<std::string> {path("out/fine/ok.txt"), path("out/a/c.txt")}));
    EXPECT_EQ(readFile(path("victim.txt")), "keep me");
    EXPECT_FALSE(fileExists(path("out/link")));
    EXPECT_NE(logText.find("Refused symbolic link in archive: link"), std::string::npos);
    EXPECT_NE(
        logText.find("Refused archive entry outside the output folder: ../victim.txt"), std::string::npos);
}

TEST_F(Zip, FolderLinkInsideTheTargetIsNotFollowed)
{
    fs::mkDir(path("out").c_str());
    fs::mkDir(path("elsewhere").c_str());
    symlink(path("elsewhere").c_str(), path("out/res").c_str());
    makeArchive(path("a.zip"), {{"res/x.png", "x"}});
    EXPECT_TRUE(fs::readZip(path("a.zip").c_str(), path("out").c_str(), {}).empty());
    EXPECT_FALSE(fileExists(path("elsewhere/x.png")));
}

TEST_F(Zip, DamagedArchivesGiveClearErrors)
{
    writeFile(path("a.txt"), std::string(5000, 'z') + "end");
    ASSERT_TRUE(fs::writeZip(path("a.zip").c_str(), {path("a.txt").c_str()}, {}));
    std::string good = readFile(path("a.zip"));

    writeFile(path("cut.zip"), good.substr(0, good.size() / 2));
    EXPECT_TRUE(fs::readZip(path("cut.zip").c_str(), path("o1").c_str(), {}).empty());
    EXPECT_NE(logText.find("Failed to initialize archive: "), std::string::npos);

    writeFile(path("junk.zip"), "this is not an archive at all");
    EXPECT_TRUE(fs::readZip(path("junk.zip").c_str(), path("o2").c_str(), {}).empty());

    // A flipped byte in the compressed data: the entry fails, nothing half-written remains.
    std::string flipped = good;
    flipped[40] ^= 0x33;
    writeFile(path("flip.zip"), flipped);
    fs::mkDir(path("o3").c_str());
    writeFile(path("o3/a.txt"), "already here");
    EXPECT_TRUE(fs::readZip(path("flip.zip").c_str(), path("o3").c_str(), {}).empty());
    EXPECT_EQ(readFile(path("o3/a.txt")), "already here");
    EXPECT_EQ(fs::listFiles(path("o3").c_str(), {"txt", ""}).size(), 1u);

    EXPECT_TRUE(fs::readZip(path("missing.zip").c_str(), "", {}).empty());
    EXPECT_NE(logText.find("Cannot expand non-existent archive: "), std::string::npos);
}

TEST_F(Zip, SceneEntryLandsAtTheArchiveStemAndResourceQsxStaysUnderRes)
{
    makeArchive(path("a.qsz"),
        {{"b.qsx", "first"}, {"res/b.qsx", "resource"}, {"RES\\c.qsx", "also resource"},
            {"c.QSX", "second"}});
    StringVector out = fs::readZip(path("a.qsz").c_str(), "", {});
    EXPECT_EQ(readFile(path("a.qsx")), "second");
    EXPECT_EQ(readFile(path("res/b.qsx")), "resource");
    EXPECT_EQ(readFile(path("RES/c.qsx")), "also resource");
    EXPECT_EQ(out.size(), 4u);
}

// ---- Archive bombs ------------------------------------------------------------------------

namespace {

void put16(std::string& s, uint32_t v)
{
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
void put32(std::string& s, uint32_t v)
{
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

std::string rawDeflate(const std::string& data)
{
    z_stream z {};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A hand-made archive of one deflated record that `names` entries of the central directory
// all point at (one name: an ordinary archive), each stating `stated` bytes.
std::string bombArchive(const std::string& content, uint32_t stated, const std::vector<std::string>& names)
{
    const std::string packed = rawDeflate(content);
    const uint32_t crc
        = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(content.data()), uInt(content.size())));
    // From the version needed to the name length: the same in both headers.
    auto common = [&](std::string& out, const std::string& name) {
        put16(out, 20);
        put16(out, 0);
        put16(out, 8);
        put32(out, 0);
        put32(out, crc);
        put32(out, uint32_t(packed.size()));
        put32(out, stated);
        put16(out, uint32_t(name.size()));
    };
    std::string zip;
    put32(zip, 0x04034b50);
    common(zip, names[0]);
    put16(zip, 0);
    zip += names[0] + packed;
    const uint32_t cdOffset = uint32_t(zip.size());
    for (const std::string& name : names) {
        put32(zip, 0x02014b50);
        put16(zip, 20);
        common(zip, name);
        put32(zip, 0);
        put32(zip, 0);
        put32(zip, 0);
        put32(zip, 0); // local record offset: all share the first
        zip += name;
    }
    const uint32_t cdSize = uint32_t(zip.size()) - cdOffset;
    put32(zip, 0x06054b50);
    put32(zip, 0);
    put16(zip, uint32_t(names.size()));
    put16(zip, uint32_t(names.size()));
    put32(zip, cdSize);
    put32(zip, cdOffset);
    put16(zip, 0);
    return zip;
}

// Bytes below the folder (files only).
uint64_t bytesBelow(const std::string& dir)
{
    uint64_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         it != std::filesystem::recursive_directory_iterator(); ++it)
        if (it->is_regular_file()) n += it->file_size();
    return n;
}

// Writes beyond 8 MiB fail (EFBIG) for the life of the scope: a small size-capped folder.
struct SizeCap {
    struct rlimit saved { };
    SizeCap()
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit cap = saved;
        cap.rlim_cur = 8u << 20;
        setrlimit(RLIMIT_FSIZE, &cap);
    }
    ~SizeCap()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, SIG_DFL);
    }
};

} // namespace

TEST_F(Zip, BombsAreRefusedAndLeaveNothingBehind)
{
    const std::string zeros(64u << 20, '\0');
    std::vector<std::string> many;
    for (int i = 0; i < 2000; ++i) many.push_back("res/z" + std::to_string(i) + ".bin");
    struct Bomb {
        const char* what;
        std::string bytes;
        uint64_t limit;
        const char* message;
    } bombs[] = {
        {"one entry of zeros beyond 200 times the archive",
            bombArchive(zeros, uint32_t(zeros.size()), {"a.qsx"}), 0,
            "beyond what the expansion may still write"},
        {"one entry beyond the caller's limit", bombArchive(std::string(4u << 20, '\0'), 4u << 20, {"a.qsx"}),
            1u << 20, "beyond what the expansion may still write"},
        {"entries sharing one compressed block", bombArchive(std::string(1u << 20, '\0'), 1u << 20, many), 0,
            "Refused archive whose entries share their bytes"},
        {"an entry that inflates past its stated size", bombArchive(zeros, 10, {"a.qsx"}), 0,
            "inflates past its stated size of 10 bytes"},
    };
    SizeCap cap;
    for (const Bomb& b : bombs) {
        SCOPED_TRACE(b.what);
        writeFile(path("bomb.qsz"), b.bytes);
        logText.clear();
        std::filesystem::create_directories(path("out"));
        EXPECT_TRUE(fs::readZip(path("bomb.qsz").c_str(), path("out").c_str(), {}, b.limit).empty());
        EXPECT_NE(logText.find(b.message), std::string::npos) << logText;
        EXPECT_EQ(logText.find("File too large"), std::string::npos) << logText;
        EXPECT_EQ(bytesBelow(path("out")), 0u);
        std::filesystem::remove_all(path("out"));

        // A zipped scene: the private expansion folder goes too.
        String scene;
        EXPECT_FALSE(fs::readQsz(path("bomb.qsz").c_str(), {}, scene, b.limit));
        EXPECT_TRUE(std::filesystem::is_empty(root + "/tmp"));
    }
    // Within the limits the same archive expands.
    writeFile(path("fine.qsz"), bombArchive(std::string(4u << 20, '\0'), 4u << 20, {"a.qsx"}));
    EXPECT_EQ(fs::readZip(path("fine.qsz").c_str(), path("out").c_str(), {}, 8u << 20).size(), 1u);
    EXPECT_EQ(fs::defaultExpansionLimit(1000), 200000u);
    EXPECT_EQ(fs::defaultExpansionLimit(1ull << 40), 4ull << 30);
}
