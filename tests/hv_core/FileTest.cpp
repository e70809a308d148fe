#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/hv_core/FsTestSupport.h"
#include "hv_core/fs/File.h"
#include "hv_core/fs/Fs.h"

using hv::File;
using hv::String;

namespace {

class FileIo : public hv::testing::ScratchDir {
protected:
    std::string err(const File& f) { return f.error().buf(); }
};

} // namespace

TEST_F(FileIo, MissingFileFailsWithoutErrorText)
{
    File f;
    EXPECT_FALSE(f.open(path("missing").c_str(), File::Read, File::Binary));
    EXPECT_TRUE(f.ok());
    EXPECT_FALSE(f.open(root.c_str(), File::Read, File::Binary)); // a directory is no file
    EXPECT_TRUE(f.close());
}

TEST_F(FileIo, ReadsToTheEndAndNotBeyond)
{
    writeFile(path("ten"), "0123456789");
    File f;
    ASSERT_TRUE(f.open(path("ten").c_str(), File::Read, File::Binary));
    EXPECT_EQ(f.len(), 10u);
    EXPECT_EQ(f.pos(), 0);
    EXPECT_FALSE(f.eof());
    char buf[10];
    for (char& c : buf) ASSERT_TRUE(f.read(c));
    EXPECT_EQ(std::string(buf, 10), "0123456789");
    EXPECT_TRUE(f.eof());
    char c;
    EXPECT_FALSE(f.read(c));
    EXPECT_EQ(err(f), "Attempted to read beyond file size.");
    int wide;
    ASSERT_EQ(f.seek(8), 8);
    EXPECT_FALSE(f.read(wide)); // 2 bytes left, 4 asked: nothing is read
    EXPECT_EQ(f.pos(), 8);
}

TEST_F(FileIo, LargeFileReadByteByByteAcrossRefills)
{
    std::string big(3 * File::kBufferSize + 5, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 31 + (i >> 20));
    writeFile(path("big"), big);
    File f;
    ASSERT_TRUE(f.open(path("big").c_str(), File::Read, File::Binary));
    size_t mismatches = 0;
    for (size_t i = 0; i < big.size(); ++i) {
        char c = 0;
        ASSERT_TRUE(f.read(c));
        mismatches += c != big[i];
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_TRUE(f.eof());
    // A read that straddles two fills.
    ASSERT_EQ(f.seek(long(File::kBufferSize) - 2), long(File::kBufferSize) - 2);
    int v;
    ASSERT_TRUE(f.read(v));
    EXPECT_EQ(std::memcmp(&v, big.data() + File::kBufferSize - 2, 4), 0);
}

TEST_F(FileIo, BlocksLargerThanTheBufferKeepContentAndPosition)
{
    std::string big(3 * File::kBufferSize + 7, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + (i >> 16));
    writeFile(path("big"), big);
    File f;
    ASSERT_TRUE(f.open(path("big").c_str(), File::Read, File::Binary));
    char head[3];
    for (char& c : head) ASSERT_TRUE(f.read(c)); // part of the buffer is left when the large block starts
    std::vector<unsigned char> block(2 * File::kBufferSize + 1);
    hv::ds::Vector<unsigned char> view;
    view.data = block.data();
    view.size = block.size();
    ASSERT_TRUE(f.read(view, hv::Compression::None));
    view.data = nullptr;
    view.size = 0;
    EXPECT_EQ(std::memcmp(block.data(), big.data() + 3, block.size()), 0);
    EXPECT_EQ(f.pos(), long(3 + block.size()));
    int v = 0;
    ASSERT_TRUE(f.read(v)); // small reads go on after the block
    EXPECT_EQ(std::memcmp(&v, big.data() + 3 + block.size(), 4), 0);
    std::vector<unsigned char> rest(big.size() - f.pos() + 1);
    view.data = rest.data();
    view.size = rest.size();
    EXPECT_FALSE(f.read(view, hv::Compression::None)); // one byte more than is left
    view.data = nullptr;
    view.size = 0;
    EXPECT_EQ(err(f), "Attempted to read beyond file size.");
    EXPECT_EQ(f.pos(), long(3 + block.size() + 4));
}

TEST_F(FileIo, SeeksInsideAndOutsideTheWindowReadTheRightBytes)
{
    std::string big(3 * File::kBufferSize + 11, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 131 + (i >> 12));
    writeFile(path("big"), big);
    File f;
    ASSERT_TRUE(f.open(path("big").c_str(), File::Read, File::Binary));
    const long window = long(File::kBufferSize);
    // Each step seeks to `at` and reads `count` bytes: back and forth inside one window, to its
    // ends, across a refill, after a read that bypassed the buffer, and before the window.
    struct Step {
        long at;
        size_t count;
    } steps[] = {{0, 8}, {3, 5}, {window - 4, 8}, {window + 2, 3}, {window, 4}, {2 * window, 4},
        {2 * window - 1, 2}, {5, size_t(window) + 9}, {6 + window, 4}, {window + 9, 2}, {3 * window + 7, 4},
        {3 * window + 11, 0}, {1, 1}};
    for (const Step& s : steps) {
        ASSERT_EQ(f.seek(s.at), s.at);
        std::string got(s.count, '\0');
        hv::ds::Vector<unsigned char> view;
        view.data = reinterpret_cast<unsigned char*>(got.data());
        view.size = got.size();
        bool const ok = s.count == 0 || f.read(view, hv::Compression::None);
        view.data = nullptr;
        view.size = 0;
        ASSERT_TRUE(ok) << s.at << ": " << err(f);
        EXPECT_EQ(got, big.substr(size_t(s.at), s.count)) << s.at;
        EXPECT_EQ(f.pos(), s.at + long(s.count));
    }
}

TEST_F(FileIo, PeekDoesNotMove)
{
    writeFile(path("ab"), "ab");
    File f;
    ASSERT_TRUE(f.open(path("ab").c_str(), File::Read, File::Text));
    EXPECT_EQ(f.peek(), 'a');
    EXPECT_EQ(f.peek(), 'a');
    EXPECT_EQ(f.pos(), 0);
    char c;
    f.read(c);
    f.read(c);
    EXPECT_EQ(f.peek(), 0);
    EXPECT_TRUE(f.ok());
    f.close();
    EXPECT_EQ(f.peek(), 0);
    EXPECT_EQ(err(f), "Cannot seek, file is not opened.");
    ASSERT_TRUE(f.open(path("w").c_str(), File::Write, File::Text));
    EXPECT_EQ(f.peek(), 0);
    EXPECT_EQ(err(f), "File::peek() only supported in read mode.");
}

TEST_F(FileIo, SeekThenReadAndSeekPastTheEnd)
{
    writeFile(path("f"), "abcdefgh");
    File f;
    ASSERT_TRUE(f.open(path("f").c_str(), File::Read, File::Binary));
    EXPECT_EQ(f.seek(4), 4);
    char c;
    ASSERT_TRUE(f.read(c));
    EXPECT_EQ(c, 'e');
    EXPECT_EQ(f.pos(), 5);
    EXPECT_EQ(f.skip(-3), 2);
    ASSERT_TRUE(f.read(c));
    EXPECT_EQ(c, 'c');
    EXPECT_EQ(f.seek(100), 100);
    EXPECT_FALSE(f.read(c));
    EXPECT_EQ(err(f), "Attempted to read beyond file size.");
    File closed;
    EXPECT_EQ(closed.seek(1), 0);
    EXPECT_EQ(err(closed), "Cannot seek, file is not opened.");
}

TEST_F(FileIo, WritePositionCountsWaitingBytesAndLargeWritesGoDirect)
{
    File f;
    ASSERT_TRUE(f.open(path("out").c_str(), File::Write, File::Binary));
    ASSERT_TRUE(f.write('x'));
    EXPECT_EQ(f.pos(), 1);
    EXPECT_EQ(f.len(), 0u);
    EXPECT_TRUE(f.eof());
    std::string two(2 * File::kBufferSize, 'z');
    ASSERT_TRUE(f.write(two.data(), two.size(), hv::Compression::None));
    EXPECT_EQ(f.pos(), long(two.size() + 1));
    ASSERT_TRUE(f.close());
    EXPECT_EQ(readFile(path("out")), "x" + two);
}

TEST_F(FileIo, ModeChecksAndCloseClearsTheErrorText)
{
    File f;
    char c;
    EXPECT_FALSE(f.write('a'));
    EXPECT_EQ(err(f), "File not successfully opened, cannot write.");
    EXPECT_FALSE(f.read(c));
    EXPECT_EQ(err(f), "File not successfully opened, cannot read.");
    ASSERT_TRUE(f.open(path("w").c_str(), File::Write, File::Binary));
    EXPECT_FALSE(f.read(c));
    EXPECT_FALSE(f.ok());
    EXPECT_TRUE(f.close());
    EXPECT_TRUE(f.ok());
    writeFile(path("r"), "r");
    ASSERT_TRUE(f.open(path("r").c_str(), File::Read, File::Binary));
    EXPECT_FALSE(f.write('a'));
    EXPECT_EQ(err(f), "Cannot write while in read mode.");
}

TEST_F(FileIo, FailedWriteOutOnCloseNamesTheSystemReason)
{
    File f;
    ASSERT_TRUE(f.open("/dev/full", File::Write, File::Binary));
    ASSERT_TRUE(f.write(42)); // waits in the buffer
    EXPECT_FALSE(f.close());
    EXPECT_NE(err(f).find("No space left on device"), std::string::npos) << err(f);
}

// Reads open regular files only: a FIFO, directory, device or a link to one is refused at
// once with the reason logged, never waited on.
TEST_F(FileIo, ReadsRefuseEverythingButRegularFiles)
{
    const std::string fifo = path("pipe.qsa");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = path("zero.qsx");
    ASSERT_EQ(::symlink("/dev/zero", link.c_str()), 0);
    for (const std::string& p : {fifo, link, path(""), std::string("/dev/null")}) {
        SCOPED_TRACE(p);
        File f;
        EXPECT_FALSE(f.open(p.c_str(), File::Read, File::Binary));
        EXPECT_LT(hv::fs::openRegular(p.c_str()), 0);
        EXPECT_EQ(hv::fs::FopenRegular(p.c_str()), nullptr);
    }
    writeFile(path("plain"), "x");
    const int fd = hv::fs::openRegular(path("plain").c_str());
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
    EXPECT_TRUE(hv::fs::canReplaceWithFile(path("plain").c_str()));
    EXPECT_TRUE(hv::fs::canReplaceWithFile(path("absent").c_str()));
    EXPECT_FALSE(hv::fs::canReplaceWithFile(fifo.c_str()));
    EXPECT_FALSE(hv::fs::canReplaceWithFile(link.c_str()));
}

TEST_F(FileIo, WholeTextReadKeepsThePosition)
{
    writeFile(path("t.txt"), "line one\nline two\n");
    File f;
    ASSERT_TRUE(f.open(path("t.txt").c_str(), File::Read, File::Text));
    char c;
    f.read(c);
    EXPECT_EQ(std::string(f.read().buf()), "line one\nline two\n");
    EXPECT_EQ(f.pos(), 1);
    f.read(c);
    EXPECT_EQ(c, 'i');
    ASSERT_TRUE(f.open(path("t.txt").c_str(), File::Read, File::Binary));
    EXPECT_TRUE(f.read().isEmpty());
    EXPECT_EQ(err(f), "read() is not supported in binary mode.");
}

TEST_F(FileIo, ReleasingTheLastHandleStoresWaitingBytes)
{
    {
        File f;
        ASSERT_TRUE(f.open(path("kept").c_str(), File::Write, File::Text));
        File copy = f;
        ASSERT_TRUE(copy.write("kept text"));
    }
    EXPECT_EQ(readFile(path("kept")), "kept text");
}
