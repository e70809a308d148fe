// Render-image headers: fields by version, refused values, comparison and the resume check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/didod_sdk/CodecTestSupport.h"
#include "tests/didod_sdk/LeBytes.h"
#include "didod_sdk/api/QsiHeader.h"

using namespace codectest;
using hv::didod_sdk::impl::QsiHeader;

namespace {

struct Fields {
    std::string id = "QSI";
    uint64_t version = 7;
    uint32_t pw = 0, ph = 0;
    float samplingFactor = 1.0f;
    uint64_t idSolver = 0;
    // Version 8 on: the files read, as name, size and digest, and the count the file states.
    std::vector<hv::didod_sdk::impl::QsiSource> sources;
    uint32_t sourceCount = ~0u; // all ones: the number of sources
};

std::string bytes(const Fields& f)
{
    std::string b = f.id + le(f.version) + le<uint64_t>(1234) + le<uint64_t>(10) + le(f.pw) + le(f.ph);
    if (f.pw && f.ph)
        b += ".1." + le<uint64_t>(3) + "." + le<uint64_t>(11) + "."
            + std::string("\x78\x9c\x63\x64\x62\x06\x00\x00\x0d\x00\x07", 11);
    b += le<uint32_t>(640) + le<uint32_t>(480) + le(f.samplingFactor) + le(1.0f) + le<uint32_t>(0);
    if (f.version >= 5) b += le<uint32_t>(2);
    if (f.version >= 6) b += le(f.idSolver);
    if (f.version < 8) return b;
    b += le<uint32_t>(f.sourceCount == ~0u ? uint32_t(f.sources.size()) : f.sourceCount);
    for (const auto& s : f.sources)
        b += le<uint64_t>(s.name.len()) + s.name.buf() + le<uint64_t>(s.size) + le<uint64_t>(s.digest.len())
            + s.digest.buf();
    return b;
}

bool read(const std::string& data, QsiHeader& h, std::string& error)
{
    const std::string path = tempFile("h.qsi");
    writeBytes(path, data);
    hv::String e;
    bool ok = hv::didod_sdk::impl::readQsiHeader(h, hv::String(path.c_str()), &e);
    error = e.buf();
    std::remove(path.c_str());
    return ok;
}

} // namespace

TEST(QsiHeader, FieldsAndRefusals)
{
    struct Case {
        const char* what;
        Fields f;
        size_t cut; // bytes kept, 0 for all
        const char* error;
    };
    auto with = [](auto change) {
        Fields f;
        change(f);
        return f;
    };
    const Case cases[] = {
        {"version 7", Fields {}, 0, ""},
        {"version 4 without hosts and solver", with([](Fields& f) { f.version = 4; }), 0, ""},
        {"preview block", with([](Fields& f) {
             f.pw = 1;
             f.ph = 3;
         }),
            0, ""},
        {"one preview size zero", with([](Fields& f) { f.pw = 100; }), 0, ""},
        {"sampling factor 0", with([](Fields& f) { f.samplingFactor = 0; }), 0, ""},
        {"sampling factor 2.5", with([](Fields& f) { f.samplingFactor = 2.5f; }), 0, ""},
        {"sampling factor 0.5", with([](Fields& f) { f.samplingFactor = 0.5f; }), 0,
            "failed to read samplingFactor."},
        {"sampling factor -1", with([](Fields& f) { f.samplingFactor = -1; }), 0,
            "failed to read samplingFactor."},
        {"sampling factor NaN", with([](Fields& f) { f.samplingFactor = NAN; }), 0,
            "failed to read samplingFactor."},
        {"sampling factor infinite", with([](Fields& f) { f.samplingFactor = INFINITY; }), 0,
            "failed to read samplingFactor."},
        {"binary scene letters", with([](Fields& f) { f.id = "QSX"; }), 0, "wrong file ID."},
        {"version 3", with([](Fields& f) { f.version = 3; }), 0, "deprecated version invalid."},
        {"version 8 of no files", with([](Fields& f) { f.version = 8; }), 0, ""},
        {"version 8 of two files", with([](Fields& f) {
             f.version = 8;
             f.sources = {{"tex/a.png", 12, "AB"}, {"/srv/b.exr", 0, "CD"}};
         }),
            0, ""},
        {"version 8 stating more files than it holds", with([](Fields& f) {
             f.version = 8;
             f.sources = {{"tex/a.png", 12, "AB"}};
             f.sourceCount = 1000;
         }),
            0, "failed to read the files read."},
        {"version 8 stating 2^32 - 2 files", with([](Fields& f) {
             f.version = 8;
             f.sourceCount = ~0u - 1;
         }),
            0, "failed to read the number of files read."},
        {"version 8 of a file without a digest", with([](Fields& f) {
             f.version = 8;
             f.sources = {{"tex/a.png", 12, ""}};
         }),
            0, "failed to read the files read."},
        {"version 9", with([](Fields& f) { f.version = 9; }), 0,
            "unknown version 9 (versions 4 to 8 are read)."},
        {"version 2^64 - 1", with([](Fields& f) { f.version = ~uint64_t(0); }), 0,
            "unknown version 18446744073709551615 (versions 4 to 8 are read)."},
        {"cut in the id", Fields {}, 2, "failed to read file ID."},
        {"cut in the hash", Fields {}, 15, "failed to read scene hash."},
        {"cut in the solver id", Fields {}, 60, "failed to read idSolver."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string data = bytes(c.f);
        if (c.cut) data.resize(c.cut);
        QsiHeader h;
        std::string error;
        EXPECT_EQ(read(data, h, error), std::string(c.error).empty());
        EXPECT_EQ(error, c.error);
    }
    QsiHeader h;
    std::string error;
    ASSERT_TRUE(read(bytes(with([](Fields& f) {
        f.version = 5;
        f.pw = 1;
        f.ph = 3;
    })),
        h, error));
    EXPECT_EQ(h.numHosts, 2u);
    EXPECT_EQ(h.idSolver, 0u);
    ASSERT_EQ(h.preview.size(), 3u);
    EXPECT_EQ(h.preview[2], 3);
    Fields eight;
    eight.version = 8;
    eight.sources = {{"tex/a.png", 12, "AB"}, {"/srv/b.exr", 0, "CD"}};
    ASSERT_TRUE(read(bytes(eight), h, error)) << error;
    EXPECT_EQ(h.sources, eight.sources);
}

TEST(QsiHeader, ComparisonAndResume)
{
    QsiHeader a, b;
    std::string error;
    ASSERT_TRUE(read(bytes(Fields {}), a, error));
    b = a;
    b.fileId[2] = 'X';
    b.sharpness += 0.000001f;
    EXPECT_TRUE(a == b);
    b.preview = {1};
    EXPECT_TRUE(a != b);

    CodecScene s;
    ASSERT_TRUE(s.parse("leaf pass;\n"));
    EXPECT_TRUE(hv::didod_sdk::impl::checkQsiResume(a, s.node("pass"), 1234));
    EXPECT_FALSE(hv::didod_sdk::impl::checkQsiResume(a, s.node("pass"), 99));
    a.version = 6;
    EXPECT_FALSE(hv::didod_sdk::impl::checkQsiResume(a, s.node("pass"), 1234));
}
