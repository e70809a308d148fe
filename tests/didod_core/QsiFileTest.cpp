// Render-image files of the legacy render image: header bytes, data blocks built byte by byte in
// the test (zlib directly) and compared as zlib inflates them, count encoding, all-or-nothing reads, loading and merging.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/didod_core/LogCapture.h"
#include "tests/didod_core/TempFolder.h"
#include "didod/core/qsi/QsiOld.h"
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/api/QsiCounts.h"
#include "hv_core/fs/File.h"
#include "hv_core/fs/Fs.h"
#include "hv_core/text/StringVector.h"

namespace {

using hv::didod::float3;
using hv::didod::half;
using hv::didod::half3;
using hv::didod::half4;
using hv::didod::QsiHeader;
using hv::didod::QsiOld;
using hv::didod::uint2;
using Bytes = std::vector<unsigned char>;

// ---- An independent little-endian writer of the format ----------------------------------------

template <class T>
void put(Bytes& out, T v)
{
    unsigned char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    out.insert(out.end(), b, b + sizeof(T));
}

void putBlock(Bytes& out, void const* data, size_t n)
{
    uLongf z = compressBound(uLong(n));
    Bytes packed(z);
    ASSERT_EQ(
        compress2(packed.data(), &z, static_cast<Bytef const*>(data), uLong(n), Z_DEFAULT_COMPRESSION), Z_OK);
    out.push_back('.');
    out.push_back('1');
    out.push_back('.');
    put<uint64_t>(out, n);
    out.push_back('.');
    put<uint64_t>(out, z);
    out.push_back('.');
    out.insert(out.end(), packed.begin(), packed.begin() + long(z));
}

template <class T>
void putBlock(Bytes& out, std::vector<T> const& v)
{
    putBlock(out, v.data(), v.size() * sizeof(T));
}

struct FileSpec {
    uint64_t version = 8;
    uint64_t hash = 77;
    uint64_t iterations = 6; // of the count rows the tests store: no pixel holds more
    uint32_t w = 3, h = 2;
    float factor = 0.0f;
    float sharpness = 40.0f;
    uint32_t flags = hv::didod_sdk::impl::kQsiRegionCalibrated; // as the program writes them
    std::vector<uint64_t> ids, seconds;
    float guides = 0.0f;                  // each cell's guide samples (the normal sums' fourth channel)
    float albedoG = 1.0f, normalX = 0.5f; // every cell's albedo green and normal x sums
};

// The expected buffer contents of a w x h image: distinct values per element.
std::vector<float3> colourOf(FileSpec const& s)
{
    std::vector<float3> v((s.w + 1) * (s.h + 1));
    for (size_t i = 0; i < v.size(); ++i) v[i] = {float(i), 0.5f * float(i), 1.0f + float(i)};
    return v;
}
std::vector<float> cellsOf(FileSpec const& s)
{
    std::vector<float> v((2 * s.w + 1) * (2 * s.h + 1));
    for (size_t i = 0; i < v.size(); ++i) v[i] = 0.25f * float(i);
    return v;
}
std::vector<half3> albedoOf(FileSpec const& s)
{
    std::vector<half3> v(4 * s.w * s.h);
    for (size_t i = 0; i < v.size(); ++i) v[i] = half3(half(0.125f * float(i)), half(s.albedoG), half(2.0f));
    return v;
}
std::vector<half4> normalOf(FileSpec const& s)
{
    std::vector<half4> v(4 * s.w * s.h);
    // No guide samples by default (the fourth channel): the counts the tests store may be 0.
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = half4(half(s.normalX), half(-0.5f), half(float(i)), half(s.guides));
    return v;
}

Bytes headerBytes(FileSpec const& s, uint32_t numHosts, uint64_t idSolver)
{
    Bytes b {'Q', 'S', 'I'};
    put<uint64_t>(b, s.version);
    put<uint64_t>(b, s.hash);
    put<uint64_t>(b, s.iterations);
    put<uint32_t>(b, 0);
    put<uint32_t>(b, 0);
    put<uint32_t>(b, s.w);
    put<uint32_t>(b, s.h);
    put<float>(b, s.factor);
    put<float>(b, s.sharpness);
    put<uint32_t>(b, s.flags);
    if (s.version >= 5) put<uint32_t>(b, numHosts);
    if (s.version >= 6) put<uint64_t>(b, idSolver);
    if (s.version >= 8) put<uint32_t>(b, 0); // no files read
    return b;
}

// A whole file of the current version, counts given as the stored 16-bit rows.
Bytes fileBytes(FileSpec const& s, std::vector<uint16_t> const& storedCounts = {})
{
    Bytes b = headerBytes(s, uint32_t(s.ids.size()), 0);
    if (s.version >= 5 && !s.ids.empty()) {
        putBlock(b, s.ids);
        if (s.version >= 6) putBlock(b, s.seconds);
    }
    putBlock(b, colourOf(s));
    putBlock(b, cellsOf(s));
    if (s.version >= 7) {
        putBlock(b, albedoOf(s));
        putBlock(b, normalOf(s));
    }
    if (s.factor != 0.0f)
        for (uint32_t y = 0; y < s.h; ++y)
            putBlock(b,
                std::vector<uint16_t>(storedCounts.begin() + y * s.w, storedCounts.begin() + (y + 1) * s.w));
    if (s.version <= 6 && (s.flags & 1)) {
        std::vector<unsigned char> pair(4 * s.w * s.h * 3, 9);
        putBlock(b, pair);
        putBlock(b, pair);
    }
    return b;
}

// A file of the current version without a preview as its header, then every block as its
// stated length and its bytes inflated by zlib: what the file holds, whichever deflater made its
// streams. Empty when a block is malformed or its stream does not inflate to its stated length.
Bytes decoded(Bytes const& file)
{
    constexpr size_t kHeader = 71, kBlockHeader = 21;
    if (file.size() < kHeader) return {};
    Bytes out(file.begin(), file.begin() + kHeader);
    for (size_t at = kHeader; at < file.size();) {
        if (file.size() - at < kBlockHeader || file[at] != '.' || file[at + 1] != '1' || file[at + 2] != '.'
            || file[at + 11] != '.' || file[at + 20] != '.')
            return {};
        uint64_t raw = 0, payload = 0;
        std::memcpy(&raw, file.data() + at + 3, 8);
        std::memcpy(&payload, file.data() + at + 12, 8);
        at += kBlockHeader;
        if (payload > file.size() - at) return {};
        Bytes bytes(raw);
        uLongf n = uLongf(raw);
        if (uncompress(bytes.data(), &n, file.data() + at, uLong(payload)) != Z_OK || n != raw) return {};
        put<uint64_t>(out, raw);
        out.insert(out.end(), bytes.begin(), bytes.end());
        at += payload;
    }
    return out;
}

class QsiFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.empty()); }
    std::string at(std::string const& name) const { return folder.at(name); }
    void save(std::string const& name, Bytes const& b) const
    {
        std::ofstream(at(name), std::ios::binary)
            .write(reinterpret_cast<char const*>(b.data()), long(b.size()));
    }
    Bytes bytesOf(std::string const& name) const
    {
        std::ifstream in(at(name), std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    int entries() const
    {
        int n = 0;
        for (auto const& e : std::filesystem::directory_iterator(dir)) n += e.is_regular_file();
        return n;
    }
    // An image of the file's size holding its buffers, counts and hosts.
    static void fill(QsiOld& q, FileSpec const& s, std::vector<uint32_t> const& counts)
    {
        ASSERT_TRUE(q.create({s.w, s.h}, nullptr, s.sharpness));
        auto const c = colourOf(s);
        auto const k = cellsOf(s);
        auto const a = albedoOf(s);
        auto const n = normalOf(s);
        std::copy(c.begin(), c.end(), q.colourSum.data);
        std::copy(k.begin(), k.end(), q.cellSum.data);
        std::copy(a.begin(), a.end(), q.albedoSum.data);
        std::copy(n.begin(), n.end(), q.normalSum.data);
        for (size_t i = 0; i < counts.size(); ++i) q.sampleCounts[i] = counts[i];
        q.header.sceneHash = s.hash;
        q.header.iterations = s.iterations;
        q.header.samplingFactor = s.factor;
        ASSERT_TRUE(q.hostIds.allocate(s.ids.size()));
        ASSERT_TRUE(q.hostSeconds.allocate(s.seconds.size()));
        for (size_t i = 0; i < s.ids.size(); ++i) {
            q.hostIds[i] = s.ids[i];
            q.hostSeconds[i] = s.seconds[i];
        }
    }
    bool writeOut(QsiOld& q, std::string const& name, hv::String* error = nullptr)
    {
        return q.write(hv::didod_sdk::Node(), hv::String(at(name).c_str()), error);
    }

    TempFolder folder {"didod-qsi"};
    std::string const& dir = folder.dir;
};

template <class T>
T field(Bytes const& b, size_t offset)
{
    T v {};
    std::memcpy(&v, b.data() + offset, sizeof(T));
    return v;
}

TEST_F(QsiFiles, HeaderFieldsAtTheirOffsets)
{
    for (bool preview : {false, true}) {
        SCOPED_TRACE(preview ? "with preview" : "without preview");
        QsiHeader h;
        h.sceneHash = 0x1122334455667788ull;
        h.iterations = 42;
        h.xRes = 640;
        h.yRes = 480;
        h.samplingFactor = 3.5f;
        h.sharpness = 12.5f;
        h.flags = 1;
        h.numHosts = 2;
        h.version = 3; // always written as 8
        h.sources = {{"maps/a.png", 1234, "AB12"}, {"/lib/b.exr", 5, "CD34"}};
        if (preview) {
            h.previewXRes = 2;
            h.previewYRes = 1;
            h.preview = {1, 2, 3, 4, 5, 6};
        }
        {
            hv::File f;
            ASSERT_TRUE(f.open(hv::String(at("h.qsi").c_str()), hv::File::Write, hv::File::Binary));
            hv::String error;
            ASSERT_TRUE(hv::didod_sdk::impl::writeQsiHeader(h, nullptr, f, &error)) << error.buf();
            ASSERT_TRUE(f.close());
        }
        Bytes const b = bytesOf("h.qsi");
        EXPECT_EQ(std::string(b.begin(), b.begin() + 3), "QSI");
        EXPECT_EQ(field<uint64_t>(b, 3), 8u);
        EXPECT_EQ(field<uint64_t>(b, 11), h.sceneHash);
        EXPECT_EQ(field<uint64_t>(b, 19), 42u);
        EXPECT_EQ(field<uint32_t>(b, 27), preview ? 2u : 0u);
        EXPECT_EQ(field<uint32_t>(b, 31), preview ? 1u : 0u);
        size_t shift = 0;
        if (preview) {
            ASSERT_EQ(b[35], '.');
            EXPECT_EQ(field<uint64_t>(b, 38), 6u);
            shift = 21 + field<uint64_t>(b, 47);
        }
        EXPECT_EQ(field<uint32_t>(b, 35 + shift), 640u);
        EXPECT_EQ(field<uint32_t>(b, 39 + shift), 480u);
        EXPECT_EQ(field<float>(b, 43 + shift), 3.5f);
        EXPECT_EQ(field<float>(b, 47 + shift), 12.5f);
        EXPECT_EQ(field<uint32_t>(b, 51 + shift), 1u);
        EXPECT_EQ(field<uint32_t>(b, 55 + shift), 2u);
        EXPECT_EQ(field<uint64_t>(b, 59 + shift), 0u);
        // The files read: their number, then each one's name, size and digest (texts counted).
        size_t pos = 67 + shift;
        EXPECT_EQ(field<uint32_t>(b, pos), 2u);
        pos += 4;
        for (auto const& source : h.sources) {
            std::string const name = source.name.buf(), digest = source.digest.buf();
            EXPECT_EQ(field<uint64_t>(b, pos), name.size());
            EXPECT_EQ(std::string(b.begin() + long(pos) + 8, b.begin() + long(pos + 8 + name.size())), name);
            pos += 8 + name.size();
            EXPECT_EQ(field<uint64_t>(b, pos), source.size);
            EXPECT_EQ(field<uint64_t>(b, pos + 8), digest.size());
            EXPECT_EQ(
                std::string(b.begin() + long(pos) + 16, b.begin() + long(pos + 16 + digest.size())), digest);
            pos += 16 + digest.size();
        }
        EXPECT_EQ(b.size(), pos);
        QsiHeader back;
        ASSERT_TRUE(hv::didod_sdk::impl::readQsiHeader(back, hv::String(at("h.qsi").c_str()), nullptr));
        h.version = 8;
        EXPECT_EQ(back.preview, h.preview);
        EXPECT_TRUE(back == h);
    }
    // A preview whose bytes do not match its size is left out.
    QsiHeader h;
    h.previewXRes = 2;
    h.previewYRes = 2;
    h.preview = {1, 2, 3};
    hv::File f;
    ASSERT_TRUE(f.open(hv::String(at("p.qsi").c_str()), hv::File::Write, hv::File::Binary));
    ASSERT_TRUE(hv::didod_sdk::impl::writeQsiHeader(h, nullptr, f, nullptr));
    ASSERT_TRUE(f.close());
    Bytes const b = bytesOf("p.qsi");
    EXPECT_EQ(b.size(), 71u);
    EXPECT_EQ(field<uint32_t>(b, 27), 0u);
}

TEST_F(QsiFiles, SolverIdentifierOfTheBeautyPass)
{
    hv::didod_sdk::Scene scene;
    ASSERT_TRUE(scene.loadDefs(hv::String("")));
    hv::didod_sdk::Node beauty = scene.createNode("beautyPass", "bp", "");
    hv::didod_sdk::Node other = scene.createNode("xform", "x", "");
    ASSERT_FALSE(beauty.isNullHandle());
    hv::String const solverText = beauty.input(hv::String("solver")).asString(false, nullptr);
    for (auto const& [node, expected] : {std::pair {beauty, solverText.hash()},
             std::pair {other, uint64_t(0)}, std::pair {hv::didod_sdk::Node(), uint64_t(0)}}) {
        QsiHeader h;
        h.idSolver = 99;
        hv::File f;
        ASSERT_TRUE(f.open(hv::String(at("s.qsi").c_str()), hv::File::Write, hv::File::Binary));
        ASSERT_TRUE(hv::didod_sdk::impl::writeQsiHeader(h, node.impl(), f, nullptr));
        ASSERT_TRUE(f.close());
        EXPECT_EQ(h.idSolver, expected);
        EXPECT_EQ(field<uint64_t>(bytesOf("s.qsi"), 59), expected);
    }
}

TEST_F(QsiFiles, WriteMatchesTheLayoutAndRoundTrips)
{
    FileSpec s;
    s.ids = {900, 400};
    s.seconds = {12, 34};
    s.factor = 0.0f;
    QsiOld q;
    fill(q, s, std::vector<uint32_t>(6, 6)); // equal counts: stored all the same
    ASSERT_TRUE(writeOut(q, "a.qsi"));
    // Block for block what the independent writer makes, read back by zlib.
    s.factor = 1.0f;
    std::vector<uint16_t> const stored(6, 6);
    EXPECT_FALSE(decoded(fileBytes(s, stored)).empty());
    EXPECT_EQ(decoded(bytesOf("a.qsi")), decoded(fileBytes(s, stored)));

    QsiOld back;
    QsiHeader h;
    hv::String error;
    ASSERT_TRUE(back.loadWithCreate(h, hv::String(at("a.qsi").c_str()), &error)) << error.buf();
    EXPECT_EQ(back.resolution, (uint2 {3, 2}));
    EXPECT_EQ(back.camera.sharpness, 40.0f);
    ASSERT_EQ(back.hostIds.size, 2u);
    EXPECT_EQ(back.hostIds[1], 400u);
    EXPECT_EQ(back.hostSeconds[1], 34u);
    EXPECT_EQ(0, std::memcmp(back.colourSum.data, q.colourSum.data, 12 * sizeof(float3)));
    EXPECT_EQ(0, std::memcmp(back.cellSum.data, q.cellSum.data, 35 * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(back.normalSum.data, q.normalSum.data, 24 * sizeof(half4)));
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(back.sampleCounts[i], 6u);
    EXPECT_TRUE(back.resumed);
    ASSERT_TRUE(writeOut(back, "b.qsi"));
    EXPECT_EQ(bytesOf("b.qsi"), bytesOf("a.qsi"));
}

// An image of many blocks (a count row each) of varied sizes, deflated on several threads, the
// larger one's large buffers as several pieces each: every block in its place and read back whole,
// by zlib and by the image.
TEST_F(QsiFiles, AFileOfManyBlocksIsTheIndependentWritersFile)
{
    for (uint2 const size : {uint2 {203, 117}, uint2 {700, 420}}) {
        SCOPED_TRACE(std::to_string(size.x) + " x " + std::to_string(size.y));
        FileSpec s;
        s.w = size.x;
        s.h = size.y;
        s.ids = {7};
        s.seconds = {3};
        s.iterations = 5000;
        std::vector<uint32_t> counts(s.w * s.h);
        std::vector<uint16_t> stored(counts.size());
        for (size_t i = 0; i < counts.size(); ++i)
            stored[i] = uint16_t(counts[i] = uint32_t(1 + (i * 7919) % 5000));
        QsiOld q;
        fill(q, s, counts);
        ASSERT_TRUE(writeOut(q, "m.qsi"));
        s.factor = 1.0f;
        Bytes const expected = decoded(fileBytes(s, stored));
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(decoded(bytesOf("m.qsi")), expected);
        QsiOld back;
        QsiHeader h;
        hv::String error;
        ASSERT_TRUE(back.loadWithCreate(h, hv::String(at("m.qsi").c_str()), &error)) << error.buf();
        EXPECT_EQ(0,
            std::memcmp(back.colourSum.data, q.colourSum.data, q.colourSum.elementCount() * sizeof(float3)));
        EXPECT_EQ(
            0, std::memcmp(back.cellSum.data, q.cellSum.data, q.cellSum.elementCount() * sizeof(float)));
        EXPECT_EQ(0,
            std::memcmp(back.albedoSum.data, q.albedoSum.data, q.albedoSum.elementCount() * sizeof(half3)));
        EXPECT_EQ(0,
            std::memcmp(back.normalSum.data, q.normalSum.data, q.normalSum.elementCount() * sizeof(half4)));
        for (size_t i = 0; i < counts.size(); ++i) ASSERT_EQ(back.sampleCounts[i], counts[i]) << i;
        // The file the image reads is the one the independent writer makes.
        save("z.qsi", fileBytes(s, stored));
        QsiOld fromZlib;
        ASSERT_TRUE(fromZlib.loadWithCreate(h, hv::String(at("z.qsi").c_str()), &error)) << error.buf();
        EXPECT_EQ(0,
            std::memcmp(
                fromZlib.normalSum.data, q.normalSum.data, q.normalSum.elementCount() * sizeof(half4)));
        for (size_t i = 0; i < counts.size(); ++i) ASSERT_EQ(fromZlib.sampleCounts[i], counts[i]) << i;
    }
}

TEST_F(QsiFiles, SampleCountEncoding)
{
    float const big = float(65536.0 * 1.5259021896696422e-05);
    struct Case {
        char const* name;
        std::vector<uint32_t> counts;
        float factor;                 // written
        std::vector<uint16_t> stored; // per pixel
        std::vector<uint32_t> readBack;
    };
    auto const q16
        = [&](uint32_t c) { return uint16_t(uint64_t(std::trunc(double(c) / double(big) + 0.5))); };
    auto const back
        = [&](uint16_t v) { return uint32_t(uint64_t(std::trunc(double(float(v) * big) + 0.5))); };
    Case const cases[] = {
        {"largest 65535", {65535, 1, 2, 3, 4, 0}, 1.0f, {65535, 1, 2, 3, 4, 0}, {65535, 1, 2, 3, 4, 0}},
        {"largest 65536", {65536, 1000, 7, 65535, 3, 0}, big,
            {65535, q16(1000), q16(7), q16(65535), q16(3), 1},
            {back(65535), back(q16(1000)), back(q16(7)), back(q16(65535)), back(q16(3)), back(1)}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        FileSpec s;
        s.iterations = *std::max_element(c.counts.begin(), c.counts.end());
        QsiOld q;
        fill(q, s, c.counts);
        ASSERT_TRUE(writeOut(q, "c.qsi"));
        s.factor = c.factor;
        EXPECT_EQ(decoded(bytesOf("c.qsi")), decoded(fileBytes(s, c.stored)));
        QsiOld r;
        QsiHeader h;
        ASSERT_TRUE(r.loadWithCreate(h, hv::String(at("c.qsi").c_str()), nullptr));
        EXPECT_EQ(h.samplingFactor, c.factor);
        for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(r.sampleCounts[i], c.readBack[i]) << i;
    }
    EXPECT_EQ(q16(65536), 65535u);
    EXPECT_EQ(back(1), uint32_t(std::trunc(double(big) + 0.5)));
}

TEST_F(QsiFiles, OlderVersionsBuiltByteByByte)
{
    struct Case {
        uint64_t version;
        float factor;
        uint32_t flags;
        std::vector<uint64_t> ids, seconds;
        std::vector<uint64_t> idsAfter, secondsAfter; // the image held (1) with seconds (2) before
    };
    std::vector<uint16_t> const stored {1, 2, 3, 4, 5, 6};
    Case const cases[] = {
        {4, 0.0f, 0, {}, {}, {1}, {2}},
        {4, 1.0f, 1, {}, {}, {1}, {2}},
        {5, 1.0f, 0, {7, 3}, {}, {7, 3}, {0, 0}},
        {5, 3.7f, 1, {}, {}, {}, {}},
        {6, 1.0f, 1, {8}, {60}, {8}, {60}},
        {6, 0.0f, 1, {8, 2}, {60, 70}, {8, 2}, {60, 70}},
        {7, 1.0f, 1, {}, {}, {}, {}},
        {8, 0.0f, 0, {3}, {4}, {3}, {4}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE("version " + std::to_string(c.version) + " factor " + std::to_string(c.factor));
        FileSpec s;
        s.version = c.version;
        s.factor = c.factor;
        s.flags = c.flags;
        s.ids = c.ids;
        s.seconds = c.seconds;
        s.iterations = uint64_t(std::ceil(6.0f * std::max(c.factor, 1.0f)));
        save("v.qsi", fileBytes(s, stored));
        QsiOld q;
        ASSERT_TRUE(q.create({3, 2}, nullptr, 0.0f));
        ASSERT_TRUE(q.hostIds.allocate(1) && q.hostSeconds.allocate(1));
        q.hostIds[0] = 1;
        q.hostSeconds[0] = 2;
        QsiHeader h;
        hv::String error;
        ASSERT_TRUE(q.load(h, hv::String(at("v.qsi").c_str()), 77, false, &error)) << error.buf();
        EXPECT_EQ(std::vector<uint64_t>(q.hostIds.begin(), q.hostIds.end()), c.idsAfter);
        EXPECT_EQ(std::vector<uint64_t>(q.hostSeconds.begin(), q.hostSeconds.end()), c.secondsAfter);
        auto const colour = colourOf(s);
        EXPECT_EQ(0, std::memcmp(q.colourSum.data, colour.data(), colour.size() * sizeof(float3)));
        for (uint32_t i = 0; i < 6; ++i) {
            uint32_t const expected = c.factor == 0.0f ? uint32_t(s.iterations)
                : c.factor == 1.0f                     ? stored[i]
                                   : uint32_t(std::trunc(double(float(stored[i]) * c.factor) + 0.5));
            EXPECT_EQ(q.sampleCounts[i], expected) << i;
        }
        EXPECT_EQ(q.header.version, c.version);
    }
    // A later version than the reader knows may lay its fields out otherwise: refused.
    for (uint64_t version : {9u, 99u}) {
        SCOPED_TRACE("version " + std::to_string(version));
        FileSpec s;
        s.version = version;
        s.ids = {5};
        s.seconds = {6};
        save("v.qsi", fileBytes(s, stored));
        QsiOld q;
        ASSERT_TRUE(q.create({3, 2}, nullptr, 0.0f));
        QsiHeader h;
        hv::String error;
        EXPECT_FALSE(q.load(h, hv::String(at("v.qsi").c_str()), 77, false, &error));
        EXPECT_EQ(std::string(error.buf()),
            "unknown version " + std::to_string(version) + " (versions 4 to 8 are read).");
        EXPECT_FALSE(q.resumed);
    }
}

// A render image written to a full volume (a small memory file system filled up) fails with the
// system's reason, as a picture's save does, and leaves nothing on the volume.
TEST_F(QsiFiles, AWriteToAFullVolumeNamesTheSystemsReason)
{
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a file system needs root";
    std::string const volume = at("volume");
    ASSERT_TRUE(std::filesystem::create_directory(volume));
    if (std::system(("mount -t tmpfs -o size=64k tmpfs '" + volume + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "this machine mounts no memory file system";
    {
        std::ofstream filler(volume + "/filler", std::ios::binary);
        std::string const block(4096, 'f');
        for (int i = 0; i < 64 && filler.write(block.data(), long(block.size())).flush(); ++i) { }
    }
    FileSpec s;
    QsiOld q;
    fill(q, s, std::vector<uint32_t>(6, 5));
    hv::String error;
    std::string const target = volume + "/full.qsi";
    EXPECT_FALSE(q.write(hv::didod_sdk::Node(), hv::String(target.c_str()), &error));
    EXPECT_EQ(
        std::string(error.buf()), "failed to write QSI data to " + target + ": " + std::strerror(ENOSPC))
        << error.buf();
    std::vector<std::string> left;
    for (auto const& e : std::filesystem::directory_iterator(volume)) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string> {"filler"});
    EXPECT_EQ(std::system(("umount '" + volume + "'").c_str()), 0);
}

// A write that fails keeps the file that was there: a buffer missing, data whose counts the reader
// would refuse (as a merge's of region parts counted them, with the reader's reason), a folder
// missing.
TEST_F(QsiFiles, AFailedWriteKeepsThePreviousFile)
{
    FileSpec s;
    QsiOld q;
    fill(q, s, std::vector<uint32_t>(6, 5));
    ASSERT_TRUE(writeOut(q, "keep.qsi"));
    Bytes const before = bytesOf("keep.qsi");
    struct Case {
        char const* name;
        uint64_t iterations;
        float guides; // each cell's
        char const* why;
    } const cases[] = {
        {"more iterations than any pixel holds", 22, 0.0f,
            "its data would not read back: its header counts 22 iterations, more than its samples can have "
            "taken (its pixels hold at most 5)."},
        {"fewer iterations than a pixel holds", 4, 0.0f,
            "its data would not read back: its header counts 4 iterations, fewer than the 5 samples of its "
            "pixel (0, 0)."},
        {"more guide samples than samples", 5, 2.0f,
            "its data would not read back: its cells hold 48 samples of albedo and normal, more than the 30 "
            "samples of its pixels."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        q.header.iterations = c.iterations;
        for (uint64_t i = 0; i < q.normalSum.elementCount(); ++i) q.normalSum[i].w = half(c.guides);
        hv::String error;
        EXPECT_FALSE(writeOut(q, "keep.qsi", &error));
        EXPECT_STREQ(error.buf(), c.why);
        EXPECT_EQ(bytesOf("keep.qsi"), before);
        EXPECT_EQ(entries(), 1) << "no temporary is left";
    }
    q.albedoSum.release(); // a block that cannot be written
    hv::String error;
    EXPECT_FALSE(writeOut(q, "keep.qsi", &error));
    EXPECT_STREQ(error.buf(), "failed to write QSI data.");
    EXPECT_EQ(bytesOf("keep.qsi"), before);
    EXPECT_EQ(entries(), 1) << "no temporary is left";
    EXPECT_FALSE(q.write(hv::didod_sdk::Node(), hv::String(at("no/such/dir.qsi").c_str()), &error));
    EXPECT_EQ(std::string(error.buf()),
        "failed to open QSI for writing: " + at("no/such/dir.qsi") + ": No such file or directory");
}

// A commit that fails names the system's reason of the call that failed.
TEST_F(QsiFiles, AFailedCommitNamesItsReason)
{
    FileSpec s;
    QsiOld q;
    fill(q, s, std::vector<uint32_t>(6, 5));
    struct Failing {
        static int io(const char*, const char*)
        {
            errno = EIO;
            return -1;
        }
    };
    hv::fs::setSystemMoveCallsForTesting(&Failing::io, nullptr);
    hv::String error;
    const bool written = q.write(hv::didod_sdk::Node(), hv::String(at("new.qsi").c_str()), &error, false);
    hv::fs::setSystemMoveCallsForTesting(nullptr, nullptr);
    EXPECT_FALSE(written);
    EXPECT_EQ(std::string(error.buf()), "failed to save QSI as " + at("new.qsi") + ": Input/output error");
    EXPECT_EQ(entries(), 0) << "no temporary is left";
}

TEST_F(QsiFiles, AnUnreadableFileChangesNothing)
{
    FileSpec s;
    s.ids = {9, 8};
    s.seconds = {1, 2};
    s.factor = 1.0f;
    Bytes const whole = fileBytes(s, {1, 2, 3, 4, 5, 6});
    // Cut inside the last count row, inside the colour block, and a host block that claims a
    // length other than the number of hosts x 8.
    Bytes longHosts = headerBytes(s, 2, 0);
    putBlock(longHosts, std::vector<uint64_t> {9, 8, 7});
    Bytes manyHosts = headerBytes(s, 0xffffffffu, 0);
    putBlock(manyHosts, std::vector<uint64_t> {9, 8});
    struct Case {
        char const* name;
        Bytes bytes;
    };
    Case const cases[] = {{"count row cut", Bytes(whole.begin(), whole.end() - 3)},
        {"cut inside the blocks", Bytes(whole.begin(), whole.begin() + 120)},
        {"host block too long", longHosts}, {"huge host count", manyHosts}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        save("bad.qsi", c.bytes);
        QsiOld q;
        ASSERT_TRUE(q.create({3, 2}, nullptr, 0.0f));
        ASSERT_TRUE(q.hostIds.allocate(1) && q.hostSeconds.allocate(1));
        q.hostIds[0] = 1;
        q.hostSeconds[0] = 2;
        q.colourSum.fill({7.0f, 7.0f, 7.0f});
        q.sampleCounts.fill(3);
        q.header.iterations = 11;
        QsiHeader h;
        hv::String error;
        EXPECT_FALSE(q.load(h, hv::String(at("bad.qsi").c_str()), 77, false, &error));
        EXPECT_STREQ(error.buf(), "Failed to read QSI data.");
        ASSERT_EQ(q.hostIds.size, 1u);
        EXPECT_EQ(q.hostIds[0], 1u);
        EXPECT_EQ(q.hostSeconds[0], 2u);
        for (uint32_t i = 0; i < q.colourSum.elementCount(); ++i)
            EXPECT_EQ(q.colourSum[i], (float3 {7, 7, 7}));
        for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(q.sampleCounts[i], 3u);
        EXPECT_EQ(q.header.iterations, 0u) << "load clears the iterations first";
        EXPECT_FALSE(q.resumed);
    }
}

// The accumulators of an image as bytes, in one string per buffer.
std::vector<std::string> accumulatorsOf(QsiOld const& q)
{
    auto bytes = [](auto const& v) {
        return std::string(reinterpret_cast<char const*>(v.data), v.elementCount() * sizeof(*v.data));
    };
    return {
        bytes(q.colourSum), bytes(q.cellSum), bytes(q.albedoSum), bytes(q.normalSum), bytes(q.sampleCounts)};
}

TEST_F(QsiFiles, RepeatedLoadsOfOneImageGiveEachFileWhole)
{
    // Two files of one size and other contents, written from images the test fills.
    FileSpec s;
    s.factor = 1.0f;
    s.iterations = 7;
    std::vector<std::vector<std::string>> expected;
    for (int k = 0; k < 2; ++k) {
        QsiOld q;
        fill(q, s, {1, 2, 3, 4, 5, uint32_t(6 + k)});
        for (uint64_t i = 0; i < q.colourSum.elementCount(); ++i)
            q.colourSum[i] = q.colourSum[i] * float(k + 1);
        q.cellSum[0] = float(k + 5);
        q.albedoSum[1] = half3(half(float(k)), half(0.0f), half(0.0f));
        q.normalSum[2] = half4(half(float(k)), half(0.0f), half(0.0f), half(1.0f));
        ASSERT_TRUE(writeOut(q, k == 0 ? "a.qsi" : "b.qsi"));
        expected.push_back(accumulatorsOf(q));
    }
    Bytes const b = bytesOf("b.qsi");
    save("cut.qsi", Bytes(b.begin(), b.end() - 3)); // inside the last count row

    // Each load after the first reads into the buffers the one before replaced: every one must
    // give its file whole, and a failed one leave the last.
    QsiOld q;
    ASSERT_TRUE(q.create({s.w, s.h}, nullptr, 0.0f));
    struct Step {
        char const* file;
        int holds; // the index of the expected contents afterwards
    } const steps[] = {
        {"a.qsi", 0}, {"b.qsi", 1}, {"a.qsi", 0}, {"cut.qsi", 0}, {"b.qsi", 1}, {"cut.qsi", 1}, {"a.qsi", 0}};
    for (Step const& step : steps) {
        SCOPED_TRACE(step.file);
        QsiHeader h;
        hv::String error;
        bool const whole = std::string(step.file) != "cut.qsi";
        EXPECT_EQ(q.load(h, hv::String(at(step.file).c_str()), s.hash, false, &error), whole) << error.buf();
        EXPECT_EQ(accumulatorsOf(q), expected[size_t(step.holds)]);
    }
    // With the kept set freed, a load reads into new buffers again.
    q.releaseSpare();
    QsiHeader h;
    ASSERT_TRUE(q.load(h, hv::String(at("b.qsi").c_str()), s.hash, false, nullptr));
    EXPECT_EQ(accumulatorsOf(q), expected[1]);
}

// A header count that disagrees with the data (more iterations than the pixels' counts can have
// taken, fewer than a pixel holds, 2^31, more guide samples than samples) is refused by the load and
// by the SDK's reader of the counts alike, with the same reason; the data that agree are read.
TEST_F(QsiFiles, AHeaderCountThatDisagreesWithItsDataIsRefused)
{
    std::vector<uint16_t> const stored {1, 2, 3, 4, 5, 6};
    struct Case {
        char const* name;
        uint64_t version, iterations;
        float factor, guides;
        char const* why; // empty: read
    } const cases[] = {
        {"the largest count", 8, 6, 1.0f, 0.0f, ""},
        {"16 stopped iterations more", 8, 22, 1.0f, 0.0f, ""},
        {"17 more", 8, 23, 1.0f, 0.0f,
            "its header counts 23 iterations, more than its samples can have taken (its pixels hold at most "
            "6)."},
        {"fewer than a pixel holds", 8, 5, 1.0f, 0.0f,
            "its header counts 5 iterations, fewer than the 6 samples of its pixel (2, 1)."},
        {"2^31", 8, uint64_t(1) << 31, 1.0f, 0.0f,
            "its header counts 2147483648 iterations, more than its samples can have taken (its pixels hold "
            "at "
            "most 6)."},
        {"guide samples within the counts", 8, 6, 1.0f, 0.875f, ""},
        {"more guide samples than samples", 8, 6, 1.0f, 1.0f,
            "its cells hold 24 samples of albedo and normal, more than the 21 samples of its pixels."},
        {"a version 7 file of no counts, guides within", 7, 2, 0.0f, 0.5f, ""},
        {"a version 7 file of no counts, its count lowered", 7, 1, 0.0f, 0.5f,
            "its cells hold 12 samples of albedo and normal, more than the 6 samples of its pixels (its "
            "header's "
            "iterations in each)."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        FileSpec s;
        s.version = c.version;
        s.iterations = c.iterations;
        s.factor = c.factor;
        s.guides = c.guides;
        save("n.qsi", fileBytes(s, stored));
        hv::String const path(at("n.qsi").c_str());
        QsiOld q;
        QsiHeader h;
        hv::String error;
        EXPECT_EQ(q.loadWithCreate(h, path, &error), *c.why == 0) << error.buf();
        EXPECT_STREQ(error.buf(), c.why);
        hv::File f;
        ASSERT_TRUE(hv::didod_sdk::impl::readQsiHeader(h, path, f, nullptr));
        EXPECT_STREQ(hv::didod_sdk::impl::qsiFileCountsDisagree(h, f).buf(), c.why);
    }
}

TEST_F(QsiFiles, AFileOfAnotherResolutionIsRefused)
{
    FileSpec s;
    save("r.qsi", fileBytes(s));
    QsiOld q;
    ASSERT_TRUE(q.create({4, 2}, nullptr, 0.0f));
    q.colourSum.fill({7.0f, 7.0f, 7.0f});
    QsiHeader h;
    hv::String error;
    EXPECT_FALSE(q.load(h, hv::String(at("r.qsi").c_str()), 77, false, &error));
    EXPECT_STREQ(error.buf(), "QSI/render image resolution mismatch: 3 x 2/4 x 2.");
    EXPECT_EQ(q.colourSum[0], (float3 {7, 7, 7}));
    hv::File f;
    ASSERT_TRUE(hv::didod_sdk::impl::readQsiHeader(h, hv::String(at("r.qsi").c_str()), f, nullptr));
    EXPECT_FALSE(q.readData(f, h, &error));
    EXPECT_STREQ(error.buf(), "QSI/render image resolution mismatch: 3 x 2/4 x 2.");
}

TEST_F(QsiFiles, SceneHashCheckOfLoad)
{
    FileSpec s;
    save("h.qsi", fileBytes(s));
    QsiOld q;
    ASSERT_TRUE(q.create({3, 2}, nullptr, 0.0f));
    QsiHeader h;
    hv::String error;
    LogCapture log;
    EXPECT_FALSE(q.load(h, hv::String(at("h.qsi").c_str()), 78, false, &error));
    EXPECT_STREQ(error.buf(), "QSI/scene hash mismatch: 77/78.");
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(q.load(h, hv::String(at("h.qsi").c_str()), 78, true, &error));
    EXPECT_TRUE(log.contains("Forcing-loading QSI hash 77 with scene hash 78."));
    EXPECT_EQ(q.header.sceneHash, 77u);
}

TEST(QsiOldImage, CreateSetsTheResolutionThatResizeCompares)
{
    QsiOld q;
    ASSERT_TRUE(q.resize({4, 2}));
    ASSERT_TRUE(q.create({3, 3}, nullptr, 10.0f));
    EXPECT_EQ(q.resolution, (uint2 {3, 3}));
    ASSERT_TRUE(q.resize({4, 2}));
    EXPECT_EQ(q.picture.dims(), (uint2 {4, 2}));
    EXPECT_EQ(q.display.dims(), (uint2 {4, 2}));
    EXPECT_EQ(q.tristimulusSum.dims(), (uint2 {6, 4}));
    float3* const before = q.picture.data;
    ASSERT_TRUE(q.resize({4, 2}));
    EXPECT_EQ(q.picture.data, before) << "the same resolution changes nothing";
    ASSERT_TRUE(q.resizeUnbordered({5, 1}));
    EXPECT_EQ(q.tristimulusSum.dims(), (uint2 {5, 1}));
}

TEST(QsiOldImage, CreateOnAResumedImageKeepsTheAccumulators)
{
    QsiOld q;
    ASSERT_TRUE(q.create({3, 2}, nullptr, 0.0f));
    q.colourSum.fill({1, 2, 3});
    q.sampleCounts.fill(4);
    q.resumed = true;
    ASSERT_TRUE(q.create({3, 2}, nullptr, 0.0f));
    EXPECT_EQ(q.colourSum[5], (float3 {1, 2, 3}));
    EXPECT_EQ(q.sampleCounts[5], 4u);
    q.clear();
    EXPECT_EQ(q.sampleCounts[5], 4u);
    q.resumed = false;
    q.clear();
    EXPECT_EQ(q.sampleCounts[5], 0u);
    EXPECT_EQ(q.colourSum[5], (float3 {0, 0, 0}));
}

TEST(QsiOldImage, QueriesOfCountsAndHosts)
{
    QsiOld q;
    q.header.iterations = 12;
    q.ensureSampleCounts({3, 2});
    EXPECT_EQ(q.totalSamples(), 72u);
    q.sampleCounts[0] = 0xffffffffu;
    EXPECT_EQ(q.totalSamples(), 60u + 0xffffffffull);
    ASSERT_TRUE(q.hostIds.allocate(2) && q.hostSeconds.allocate(2));
    q.hostIds[0] = 5;
    q.hostIds[1] = 7;
    q.hostSeconds[0] = 10;
    q.hostSeconds[1] = 20;
    uint64_t own = 99;
    EXPECT_EQ(q.ownHostSeconds(&own), 30u);
    EXPECT_EQ(own, 0u) << "no solver, no own entry";
}

TEST(QsiOldImage, MergeHostsUnitesAscendingTables)
{
    auto table = [](QsiOld& q, std::vector<uint64_t> const& ids) {
        ASSERT_TRUE(q.hostIds.allocate(ids.size()) && q.hostSeconds.allocate(ids.size()));
        for (size_t i = 0; i < ids.size(); ++i) {
            q.hostIds[i] = ids[i];
            q.hostSeconds[i] = 10 * ids[i];
        }
    };
    QsiOld a, b, c, d;
    table(a, {3});
    table(b, {5, 9});
    ASSERT_TRUE(a.mergeHosts(b));
    EXPECT_EQ(std::vector<uint64_t>(a.hostIds.begin(), a.hostIds.end()), (std::vector<uint64_t> {3, 5, 9}));
    EXPECT_EQ(std::vector<uint64_t>(a.hostSeconds.begin(), a.hostSeconds.end()),
        (std::vector<uint64_t> {30, 50, 90}));
    table(c, {3, 5});
    table(d, {5});
    EXPECT_FALSE(c.mergeHosts(d));
    EXPECT_EQ(std::vector<uint64_t>(c.hostIds.begin(), c.hostIds.end()), (std::vector<uint64_t> {3, 5}));
}

TEST_F(QsiFiles, MergeSelectsLoadsAndAdds)
{
    auto make = [&](std::string const& name, uint64_t iterations, std::vector<uint64_t> ids,
                    uint64_t version = 7, uint64_t hash = 77, uint32_t w = 3) {
        FileSpec s;
        s.iterations = iterations;
        s.ids = ids;
        s.seconds.assign(ids.size(), 1);
        s.version = version;
        s.hash = hash;
        s.w = w;
        save(name, fileBytes(s));
    };
    make("a.qsi", 10, {1});
    make("b.qsi", 20, {2});
    make("c.qsi", 30, {3});
    make("old.qsi", 40, {4}, 6);
    make("other.qsi", 50, {5}, 7, 99);
    make("wide.qsi", 60, {6}, 7, 77, 4);
    make("Case.qsi", 5, {7});
    make("case.qsi", 5, {8});
    make("empty1.qsi", 1, {});
    make("a-copy.qsi", 10, {1});
    struct Case {
        char const* name;
        std::vector<std::string> files;
        bool force;
        uint64_t iterations;
        std::vector<uint64_t> hosts;
        uint32_t merged; // files whose buffers were added
        std::vector<std::string> logged;
        std::vector<std::string> dropped; // the inputs left out, as the merge lists them
    };
    Case const cases[] = {
        {"three files", {"a", "b.qsi", "c.exr"}, false, 60, {1, 2, 3}, 3, {}, {}},
        {"one path given again", {"a", "a.qsi", "a", "b"}, false, 30, {1, 2}, 2, {}, {}},
        {"a copy with the same host", {"a", "a-copy", "b"}, false, 30, {1, 2}, 2,
            {"  Skipping QSI: duplicate host ID, we already have this data."},
            {at("a-copy.qsi") + ": its host's data is merged already"}},
        {"an old version first", {"old", "a"}, false, 10, {1}, 1,
            {"Skipping old.qsi: version mismatch ( minimum expected 7, found 6)."},
            {"old.qsi: version mismatch ( minimum expected 7, found 6)."}},
        {"another scene", {"a", "other"}, false, 10, {1}, 1,
            {"Skipping other.qsi: hash mismatch (expected 77, found 99) (use --forceMerge to override)."},
            {"other.qsi: hash mismatch (expected 77, found 99) (use --forceMerge to override)."}},
        {"another scene forced", {"a", "other"}, true, 60, {1, 5}, 2,
            {"Forcing-loading QSI hash 99 with scene hash 77."}, {}},
        {"another resolution", {"a", "wide"}, false, 10, {1}, 1,
            {"Skipping wide.qsi: resolution mismatch (expected 3 x 2, found 4 x 2)."},
            {"wide.qsi: resolution mismatch (expected 3 x 2, found 4 x 2)."}},
        {"names differing in case", {"Case", "case"}, false, 10, {7, 8}, 2, {}, {}},
        {"a file without hosts given twice", {"empty1", "empty1.qsi", "a"}, false, 11, {1}, 2, {}, {}},
        {"a missing file", {"gone", "a"}, false, 10, {1}, 1,
            {"Skipping " + at("gone.qsi") + ": file not found"}, {at("gone.qsi") + ": file not found"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        hv::StringVector list;
        for (auto const& f : c.files) list.push_back(hv::String(at(f).c_str()));
        QsiOld q;
        hv::String error;
        LogCapture log;
        hv::StringVector dropped;
        ASSERT_TRUE(q.merge(list, c.force, false, &error, &dropped)) << error.buf();
        for (auto const& l : c.logged) EXPECT_TRUE(log.contains(l)) << l;
        std::vector<std::string> left;
        for (hv::String const& d : dropped) left.push_back(d.buf());
        EXPECT_EQ(left, c.dropped);
        EXPECT_EQ(q.header.iterations, c.iterations);
        EXPECT_EQ(std::vector<uint64_t>(q.hostIds.begin(), q.hostIds.end()), c.hosts);
        // Counts: the files' iterations per pixel; colour: the file's values once per merged file.
        for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(q.sampleCounts[i], c.iterations);
        auto const colour = colourOf(FileSpec {});
        EXPECT_EQ(q.colourSum(2, 1).x, float(c.merged) * colour[2 + 1 * 4].x);
        EXPECT_EQ(q.colourSum(3, 2).x, colour[3 + 2 * 4].x) << "the extra column keeps the first file's";
    }
    hv::String error;
    QsiOld q;
    EXPECT_FALSE(q.merge(hv::StringVector(), false, false, &error));
    EXPECT_STREQ(error.buf(), "no QSI files specified for merge.");
    hv::StringVector none;
    none.push_back(hv::String(at("old").c_str()));
    EXPECT_FALSE(q.merge(none, false, false, &error));
    EXPECT_STREQ(error.buf(), "No valid QSIs found for merging.");
}

// Guide sums that add up past the largest binary16 value hold that value (of their sign) in the
// merged image, never an infinity, which the denoiser's guides would carry into the picture.
TEST_F(QsiFiles, MergedGuideSumsPastTheHalfRangeHoldItsLargestValue)
{
    for (char const* name : {"big1.qsi", "big2.qsi"}) {
        FileSpec s;
        s.ids = {name[3] == '1' ? 1ull : 2ull};
        s.seconds = {1};
        s.albedoG = 40000.0f;
        s.normalX = -40000.0f;
        save(name, fileBytes(s));
    }
    hv::StringVector list;
    list.push_back(hv::String(at("big1.qsi").c_str()));
    list.push_back(hv::String(at("big2.qsi").c_str()));
    QsiOld q;
    hv::String error;
    ASSERT_TRUE(q.merge(list, false, false, &error)) << error.buf();
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 6; ++x) {
            SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
            EXPECT_EQ(float(q.albedoSum(x, y).y), 65504.0f);
            EXPECT_EQ(float(q.normalSum(x, y).x), -65504.0f);
            EXPECT_EQ(float(q.normalSum(x, y).y), -1.0f) << "a sum within the range is exact";
        }
}

TEST(QsiDeposits, CellsEdgesAndDroppedPositions)
{
    QsiOld q;
    ASSERT_TRUE(q.create({4, 3}, nullptr, 0.0f));
    struct Case {
        float x, y;
        bool kept;
        uint32_t px, py, cx, cy;
    };
    Case const cases[] = {
        {1.49f, 2.0f, true, 1, 2, 2, 4},
        {1.5f, 2.7f, true, 1, 2, 3, 5},
        {4.0f, 3.0f, true, 4, 3, 8, 6},
        {-0.1f, 1.0f, false, 0, 0, 0, 0},
        {4.01f, 1.0f, false, 0, 0, 0, 0},
        {1.0f, 3.5f, false, 0, 0, 0, 0},
        {NAN, 1.0f, false, 0, 0, 0, 0},
        {1.0f, NAN, false, 0, 0, 0, 0},
        {INFINITY, 1.0f, false, 0, 0, 0, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        q.clear();
        hv::didod::depositSample(q, 1.0f, 2.0f, 4.0f, c.x, c.y);
        float colour = 0, cells = 0;
        for (uint32_t i = 0; i < q.colourSum.elementCount(); ++i) colour += q.colourSum[i].x;
        for (uint32_t i = 0; i < q.cellSum.elementCount(); ++i) cells += q.cellSum[i];
        EXPECT_EQ(colour, c.kept ? 1.0f : 0.0f);
        EXPECT_EQ(cells, c.kept ? 7.0f : 0.0f) << "the sum of the channels";
        if (c.kept) {
            EXPECT_EQ(q.colourSum(c.px, c.py), (float3 {1, 2, 4}));
            EXPECT_EQ(q.cellSum(c.cx, c.cy), 7.0f);
        }
    }
    q.clear();
    hv::didod::depositSampleAt(q, {2, 1}, 1, 1, 1, 0.5f, 0.49f);
    EXPECT_EQ(q.cellSum(5, 2), 3.0f);
    for (auto [fx, fy] : {std::pair {1.0f, 0.0f}, std::pair {-0.5f, 0.0f}, std::pair {NAN, 0.0f}}) {
        hv::didod::depositSampleAt(q, {2, 1}, 1, 1, 1, fx, fy);
    }
    hv::didod::depositSampleAt(q, {5, 1}, 1, 1, 1, 0.0f, 0.0f);
    hv::didod::depositSampleAt(q, {0, 4}, 1, 1, 1, 0.0f, 0.0f);
    float total = 0;
    for (uint32_t i = 0; i < q.cellSum.elementCount(); ++i) total += q.cellSum[i];
    EXPECT_EQ(total, 3.0f);
}

constexpr int kDepositThreads = 8;

// Runs body(thread number) on kDepositThreads threads at once and joins them.
template <class F>
void depositFromThreads(F body)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < kDepositThreads; ++t) threads.emplace_back(body, t);
    for (auto& t : threads) t.join();
}

TEST(QsiDeposits, ManyThreadsIntoOnePixel)
{
    QsiOld q;
    ASSERT_TRUE(q.create({2, 2}, nullptr, 0.0f));
    constexpr int kThreads = kDepositThreads, kEach = 20000;
    depositFromThreads([&](int) {
        for (int i = 0; i < kEach; ++i) hv::didod::depositSampleAt(q, {1, 0}, 1.0f, 0.0f, 0.0f, 0.75f, 0.25f);
    });
    // Integers below 2^24 add exactly: every sample is counted.
    EXPECT_EQ(q.colourSum(1, 0).x, float(kThreads * kEach));
    EXPECT_EQ(q.cellSum(3, 0), float(kThreads * kEach));
}

// Threads sweep one shared row together, so neighbouring pixels and cells that share cache lines are
// updated at once; integer sums below 2^24 are exact in any order, so nothing lost shows as a
// shortfall in some channel or cell.
TEST(QsiDeposits, ManyThreadsAcrossSharedPixels)
{
    QsiOld q;
    ASSERT_TRUE(q.create({8, 2}, nullptr, 0.0f));
    constexpr int kRounds = 4000;
    depositFromThreads([&](int t) {
        for (int i = 0; i < kRounds; ++i)
            for (uint32_t x = 0; x < 8; ++x) {
                // Each thread starts at its own pixel; the cell alternates with the round.
                uint32_t const px = (x + uint32_t(t)) % 8;
                float const f = (i & 1) ? 0.75f : 0.25f;
                hv::didod::depositSampleAt(q, {px, 1}, 1.0f, 2.0f, 4.0f, f, 0.5f);
            }
    });
    float const n = float(kDepositThreads * kRounds);
    for (uint32_t x = 0; x < 8; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(q.colourSum(x, 1), (float3 {n, 2 * n, 4 * n}));
        EXPECT_EQ(q.cellSum(2 * x, 3), 7 * n / 2);
        EXPECT_EQ(q.cellSum(2 * x + 1, 3), 7 * n / 2);
        EXPECT_EQ(q.cellSum(2 * x, 2), 0.0f);
    }
}

} // namespace
