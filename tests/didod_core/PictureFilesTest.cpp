// Picture files of the engine's render image, read back with the image library: layout per format
// and depth, warnings, metadata, colour spaces, alpha, and the files kept when a write fails.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <OpenImageIO/imageio.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/didod_core/LogCapture.h"
#include "tests/didod_core/TempFolder.h"
#include "didod/core/qsi/PictureFiles.h"
#include "didod/core/qsi/Qsi.h"
#include "didod_sdk/api/Handles.h"

namespace {

using hv::didod::float3;
using hv::didod::qsi::Qsi;

struct ReadBack {
    bool ok = false;
    int channels = 0;
    OIIO::TypeDesc type;
    OIIO::ImageSpec spec;
    std::vector<float> pixels;
};

// The values as the file stores them: straight colour is not multiplied by its alpha.
ReadBack readBack(std::string const& path)
{
    ReadBack r;
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path, &config);
    if (!in) {
        OIIO::geterror(true);
        return r;
    }
    r.spec = in->spec();
    r.channels = r.spec.nchannels;
    r.type = r.spec.format;
    r.pixels.resize(size_t(r.spec.width) * r.spec.height * r.channels);
    r.ok = in->read_image(0, 0, 0, r.channels, OIIO::TypeDesc::FLOAT, r.pixels.data());
    in->close();
    return r;
}

class PictureFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.empty());
        ASSERT_TRUE(scene.loadDefs(hv::String("")));
        beauty = scene.createNode("beautyPass", "bp", "");
        other = scene.createNode("xform", "x", "");
        ASSERT_FALSE(beauty.isNullHandle());
        qsi.startRegionPool(2);
        qsi.picture.allocate({4, 2});
        for (uint32_t i = 0; i < 8; ++i) qsi.picture[i] = {0.1f * float(i), 0.5f, 0.25f};
    }
    std::string at(std::string const& name) const { return folder.at(name); }
    bool write(std::string const& name, uint64_t depth, hv::String& colorSpace, bool beautyPass = false)
    {
        return hv::didod::writeOutputImage(
            qsi, beautyPass ? beauty : other, hv::String(at(name).c_str()), depth, colorSpace);
    }
    // The accumulators of a beauty pass with alpha: pixel 0 has no samples.
    void giveAlpha(char const* mode)
    {
        qsi.alphaMode = mode;
        qsi.alphaSum.allocate({4, 2});
        qsi.sampleCounts.allocate({4, 2});
        for (uint32_t i = 0; i < 8; ++i) {
            qsi.sampleCounts[i] = i == 0 ? 0 : 4;
            qsi.alphaSum[i] = float(i % 4); // alpha 1 - sum / 4
        }
    }

    TempFolder folder {"didod-pictures"};
    std::string const& dir = folder.dir;
    hv::didod_sdk::Scene scene;
    hv::didod_sdk::Node beauty, other;
    Qsi qsi;
};

TEST_F(PictureFiles, LayoutWarningsAndCompressionPerFormat)
{
    struct Case {
        char const* name;
        uint64_t depth;
        int channels;
        OIIO::TypeDesc::BASETYPE type; // as the file keeps it
        char const* warning;           // "" for none
        char const* compressionKey;
        char const* compression;
    };
    Case const cases[] = {
        {"a.png", 32, 3, OIIO::TypeDesc::UINT16, "Forcing PNG output from 32 to 16 bit.", "", ""},
        {"b.png", 8, 4, OIIO::TypeDesc::UINT8, "", "", ""},
        {"c.jpg", 16, 3, OIIO::TypeDesc::UINT8, "Forcing JPG output from 16 to 8 bit.", "", ""},
        {"d.jpeg", 16, 3, OIIO::TypeDesc::UINT8, "Forcing JPEG output from 16 to 8 bit.", "", ""},
        {"e.bmp", 32, 4, OIIO::TypeDesc::UINT8, "Forcing BMP output from 32 to 8 bit.", "", ""},
        // The TGA writer keeps 8 bits of a 16-bit picture.
        {"f.tga", 12, 3, OIIO::TypeDesc::UINT8, "Forcing TGA output from 12 to 16 bit.", "compression",
            "rle"},
        {"g.tif", 12, 3, OIIO::TypeDesc::FLOAT, "", "compression", "lzw"},
        {"h.tiff", 16, 3, OIIO::TypeDesc::UINT16, "", "compression", "lzw"},
        {"i.exr", 8, 3, OIIO::TypeDesc::HALF, "Forcing EXR output from 8 to 16 bit.", "compression", "zip"},
        {"j.exr", 32, 3, OIIO::TypeDesc::FLOAT, "", "compression", "zip"},
        {"k.hdr", 16, 3, OIIO::TypeDesc::FLOAT, "Forcing HDR output from 16 to 32 bit.", "", ""},
        {"l.dpx", 16, 3, OIIO::TypeDesc::UINT16, "", "", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        hv::String cs("linear");
        ASSERT_TRUE(write(c.name, c.depth, cs));
        EXPECT_EQ(log.count("Forcing"), *c.warning ? 1 : 0);
        if (*c.warning) {
            EXPECT_TRUE(log.contains(c.warning));
        }
        EXPECT_TRUE(log.contains("Saved "));
        ReadBack const r = readBack(at(c.name));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.spec.width, 4);
        EXPECT_EQ(r.spec.height, 2);
        EXPECT_EQ(r.channels, c.channels);
        EXPECT_EQ(r.type.basetype, c.type);
        if (*c.compressionKey) {
            EXPECT_EQ(r.spec.get_string_attribute(c.compressionKey), c.compression);
        }
    }
}

TEST_F(PictureFiles, MetadataOfAnExrFile)
{
    hv::String cs("linear");
    ASSERT_TRUE(write("meta.exr", 32, cs));
    ReadBack const r = readBack(at("meta.exr"));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.spec.get_string_attribute("Software"), "Didod");
    EXPECT_EQ(r.spec.get_string_attribute("DocumentName"), "meta.exr");
    EXPECT_EQ(r.spec.get_string_attribute("compression"), "zip");
    // "%FT%T%z": 2026-12-20T01:02:03+0000
    std::string const stamp = r.spec.get_string_attribute("DateTime");
    ASSERT_EQ(stamp.size(), 24u) << stamp;
    EXPECT_EQ(stamp[4], '-');
    EXPECT_EQ(stamp[10], 'T');
    EXPECT_EQ(stamp[13], ':');
    EXPECT_TRUE(stamp[19] == '+' || stamp[19] == '-') << stamp;
    // Pixels come back as written in linear space.
    EXPECT_NEAR(r.pixels[3 * 5 + 0], 0.5f, 1e-6);
    EXPECT_NEAR(r.pixels[3 * 5 + 2], 0.25f, 1e-6);
}

TEST_F(PictureFiles, AnUnknownFormatIsAttemptedAfterItsWarning)
{
    LogCapture log;
    hv::String cs("linear");
    write("pic.webp", 16, cs);
    EXPECT_TRUE(log.contains("Attempting to write unknown output format WEBP at 16 bit."));
    EXPECT_TRUE(log.contains("Saved WEBP") || log.contains("OIIO failed"));
}

TEST_F(PictureFiles, ColourSpaceResolution)
{
    struct Case {
        char const* name;
        uint64_t depth;
        char const* given;
        char const* resolved;
    };
    for (Case const& c : {Case {"a.tif", 16, "", "linear"}, Case {"b.tif", 16, "AUTO", "linear"},
             Case {"c.png", 16, "auto", "sRGB"}, Case {"d.jpeg", 8, "", "sRGB"},
             Case {"e.exr", 16, "", "linear"}, Case {"f.tiff", 16, "Rec709", "Rec709"}}) {
        SCOPED_TRACE(c.name);
        hv::String cs(c.given);
        ASSERT_TRUE(write(c.name, c.depth, cs));
        EXPECT_EQ(std::string(cs.buf()), c.resolved);
        EXPECT_TRUE(readBack(at(c.name)).ok);
    }
    // Words of the output name that are colour-space names decide nothing: the file kind does.
    for (Case const& c : {Case {"rgb_shot.exr", 16, "", "linear"},
             Case {"sRGB_take.tif", 16, "auto", "linear"}, Case {"rgb.png", 8, "", "sRGB"},
             Case {"linear_look.png", 8, "Auto", "sRGB"}, Case {"Rec709 night.exr", 32, "", "linear"}}) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        hv::String cs(c.given);
        ASSERT_TRUE(write(c.name, c.depth, cs));
        EXPECT_EQ(std::string(cs.buf()), c.resolved);
        EXPECT_FALSE(log.contains("Cannot convert"));
        EXPECT_TRUE(readBack(at(c.name)).ok);
    }
    // A JPEG picture is encoded like a JPG one, not left in linear.
    hv::String a, b;
    ASSERT_TRUE(write("g.jpg", 8, a));
    ASSERT_TRUE(write("g.jpeg", 8, b));
    EXPECT_EQ(readBack(at("g.jpg")).pixels, readBack(at("g.jpeg")).pixels);
}

// The colour beside the coverage as the kind defines it: straight in PNG, times the coverage
// (associated) in EXR and TIFF, as without it in HDR, which has no alpha channel.
TEST_F(PictureFiles, AlphaOfABeautyPass)
{
    struct Case {
        char const* mode;
        bool beautyPass;
        uint64_t depth;
        char const* name;
        int channels;
        bool premultiplied;
    };
    for (Case const& c : {Case {"embedded", true, 16, "alpha.png", 4, false},
             Case {"EMBEDDED", true, 32, "alpha.exr", 4, true},
             Case {"embedded", true, 16, "alpha.tif", 4, true},
             Case {"separate", true, 16, "alpha.png", 3, false},
             Case {"separate", true, 16, "alpha.tif", 3, true},
             Case {"embedded", false, 16, "alpha.png", 3, false},
             Case {"embedded", true, 8, "alpha.png", 4, false},
             Case {"embedded", true, 32, "alpha.hdr", 3, false}}) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.name + " " + std::to_string(c.depth));
        giveAlpha(c.mode);
        hv::String cs("linear");
        ASSERT_TRUE(write(c.name, c.depth, cs, c.beautyPass));
        ReadBack const r = readBack(at(c.name));
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.channels, c.channels);
        // Two steps of the file's quantisation (8 bits: error diffusion moves a pixel by less; HDR
        // files keep 8 bits below each pixel's greatest channel).
        double const tolerance = c.depth == 8    ? 2.0 / 255
            : c.depth == 16                      ? 2.0 / 65535
            : std::string(c.name) == "alpha.hdr" ? 2.0 / 256
                                                 : 1e-6;
        for (uint32_t i = 0; i < 8; ++i) {
            float const alpha = i == 0 ? 1.0f : 1.0f - float(i % 4) / 4.0f;
            float const k = c.premultiplied ? alpha : 1.0f;
            float3 const p = qsi.picture[i];
            float const* got = &r.pixels[size_t(i) * r.channels];
            EXPECT_NEAR(got[0], p.x * k, tolerance) << i;
            EXPECT_NEAR(got[1], p.y * k, tolerance) << i;
            EXPECT_NEAR(got[2], p.z * k, tolerance) << i;
            if (c.channels == 4) {
                EXPECT_NEAR(got[3], alpha, tolerance) << i;
            }
        }
    }
}

TEST_F(PictureFiles, RefusalsWithTheirMessages)
{
    struct Case {
        std::string path;
        char const* message;
    };
    for (Case const& c : {Case {"", "Cannot write image, output path is empty."},
             Case {at("noext"), ": its file name has no extension that names a picture kind."},
             Case {at("dir/"), ": its file name has no extension that names a picture kind."}}) {
        SCOPED_TRACE(c.path);
        LogCapture log;
        hv::String cs;
        EXPECT_FALSE(hv::didod::writeOutputImage(qsi, other, hv::String(c.path.c_str()), 8, cs));
        EXPECT_TRUE(log.contains(c.message)) << (log.lines().empty() ? "" : log.lines().back());
    }
    LogCapture log;
    hv::didod::Vector2d<float3, true> empty;
    hv::String cs;
    EXPECT_FALSE(hv::didod::writeOutputImage(qsi, other, hv::String(at("w.png").c_str()), 8, cs, &empty));
    EXPECT_TRUE(log.contains("Cannot write image, Rgb buffer is not valid."));
    EXPECT_FALSE(std::filesystem::exists(at("w.png")));
}

TEST_F(PictureFiles, ABareFileNameIsWrittenInTheCurrentDirectory)
{
    std::filesystem::path const before = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    hv::String cs;
    bool const ok = hv::didod::writeOutputImage(qsi, other, hv::String("bare.png"), 8, cs);
    std::filesystem::current_path(before);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(readBack(at("bare.png")).ok);
}

TEST_F(PictureFiles, AccumulatorsOfAnotherSizeThanThePictureAreRefused)
{
    giveAlpha("embedded");
    hv::didod::Vector2d<float3, true> small({2, 2});
    small.fill({0.5f, 0.5f, 0.5f});
    LogCapture log;
    hv::String cs;
    EXPECT_FALSE(hv::didod::writeOutputImage(qsi, beauty, hv::String(at("m.png").c_str()), 16, cs, &small));
    EXPECT_TRUE(log.contains("Failed to transform buffer for writing."));
    EXPECT_FALSE(std::filesystem::exists(at("m.png")));
    // The same picture without alpha accumulators is written.
    qsi.alphaSum.release();
    EXPECT_TRUE(hv::didod::writeOutputImage(qsi, beauty, hv::String(at("m.png").c_str()), 16, cs, &small));
}

TEST_F(PictureFiles, AFailedWriteKeepsThePreviousPictureAndLeavesNoTemporary)
{
    hv::String cs;
    ASSERT_TRUE(write("keep.tga", 8, cs));
    std::uintmax_t const size = std::filesystem::file_size(at("keep.tga"));
    // Wider than a TGA can be.
    hv::didod::Vector2d<float3, true> wide({70000, 1});
    wide.fill({0.2f, 0.2f, 0.2f});
    LogCapture log;
    EXPECT_FALSE(hv::didod::writeOutputImage(qsi, other, hv::String(at("keep.tga").c_str()), 8, cs, &wide));
    EXPECT_TRUE(log.contains("OIIO failed to"));
    EXPECT_EQ(std::filesystem::file_size(at("keep.tga")), size);
    ReadBack const r = readBack(at("keep.tga"));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.spec.width, 4);
    int entries = 0;
    for (auto const& e : std::filesystem::directory_iterator(dir)) entries += e.is_regular_file();
    EXPECT_EQ(entries, 1);
}

} // namespace
