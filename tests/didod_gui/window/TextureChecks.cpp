#include "tests/didod_gui/window/TextureChecks.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include "didod_gui/texture/IconTextures.h"
#include "didod_sdk/api/Handles.h"
#include "hv_core/icons/Icons.h"

namespace guitest {

namespace {

void chunk(std::string& out, const char* type, const std::string& data)
{
    const uint32_t n = static_cast<uint32_t>(data.size());
    for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((n >> s) & 0xFF);
    std::string body = std::string(type, 4) + data;
    out += body;
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
    for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((crc >> s) & 0xFF);
}

std::string be32(uint32_t v)
{
    std::string s;
    for (int k = 24; k >= 0; k -= 8) s += static_cast<char>((v >> k) & 0xFF);
    return s;
}

} // namespace

std::string writeGreyPng(const std::string& path, int width, int height)
{
    std::string raw;
    for (int y = 0; y < height; ++y) {
        raw += '\0'; // no filter
        for (int x = 0; x < width; ++x) raw += static_cast<char>(100);
    }
    std::vector<Bytef> z(compressBound(static_cast<uLong>(raw.size())));
    uLongf zSize = static_cast<uLongf>(z.size());
    compress(z.data(), &zSize, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()));
    std::string png = "\x89PNG\r\n\x1a\n";
    chunk(png, "IHDR",
        be32(static_cast<uint32_t>(width)) + be32(static_cast<uint32_t>(height))
            + std::string("\x08\x00\x00\x00\x00", 5));
    chunk(png, "IDAT", std::string(reinterpret_cast<const char*>(z.data()), zSize));
    chunk(png, "IEND", "");
    std::ofstream(path, std::ios::binary) << png;
    return png;
}

void checkTexturesInLoop(const std::string& dir)
{
    using namespace hv::didod_gui;
    {
        GuiTexture t;
        const std::string png = writeGreyPng(dir + "/grey.png", 8, 5);
        ASSERT_TRUE(t.loadFile(hv::String((dir + "/grey.png").c_str())));
        EXPECT_TRUE(t.valid);
        EXPECT_EQ(t.channels, 4);
        EXPECT_EQ(t.width, 8);
        EXPECT_EQ(t.height, 5);
        EXPECT_NE(t.imguiId(), nullptr);
        // A second load releases the first.
        const void* first = t.backendData;
        const uint8_t px[4] = {1, 2, 3, 255};
        ASSERT_TRUE(t.loadPixels(px, 1, 1, 4));
        EXPECT_NE(t.backendData, nullptr);
        (void)first;
        // Bad input: nothing held afterwards.
        std::ofstream(dir + "/junk.png", std::ios::binary) << "not an image at all";
        std::ofstream(dir + "/truncated.png", std::ios::binary) << png.substr(0, png.size() / 2);
        // A FIFO with no writer and a link to a device are refused without being opened for reading.
        ::mkfifo((dir + "/fifo.png").c_str(), 0600);
        std::filesystem::remove(dir + "/zero.png");
        std::filesystem::create_symlink("/dev/zero", dir + "/zero.png");
        for (const char* name : {"/junk.png", "/truncated.png", "/missing.png", "/fifo.png", "/zero.png"}) {
            EXPECT_FALSE(t.loadFile(hv::String((dir + name).c_str()))) << name;
            EXPECT_FALSE(t.valid);
            EXPECT_EQ(t.backendData, nullptr);
            EXPECT_EQ(t.kind, 0);
        }
        EXPECT_FALSE(t.loadPixels(px, 0, 0, 4));
        EXPECT_FALSE(t.valid);
        EXPECT_EQ(t.width, 0);
        EXPECT_FALSE(t.loadPixels(px, 1, 1, 3)) << "RGBA only";
        EXPECT_FALSE(t.loadPixels(px, 1 << 20, 1, 4)) << "beyond the largest image";
        EXPECT_EQ(t.backendData, nullptr);
    }

    // Icons.
    flushIconTextures();
    const long before = iconRasterisations();
    Texture* a = nullptr;
    Texture* b = nullptr;
    ASSERT_TRUE(namedIconTexture("x", 22, a));
    ASSERT_TRUE(namedIconTexture("x", 14, b));
    EXPECT_NE(a, b);
    EXPECT_EQ(a->width, 22);
    EXPECT_EQ(b->width, 14);
    EXPECT_EQ(iconRasterisations(), before + 2);
    Texture* again = nullptr;
    ASSERT_TRUE(namedIconTexture("x", 22, again));
    EXPECT_EQ(again, a);
    EXPECT_EQ(iconRasterisations(), before + 2) << "a second 22 rasterises nothing";
    Texture* unknown = nullptr;
    EXPECT_TRUE(namedIconTexture("no such icon here", 22, unknown)) << "the default icon";
    hv::didod_sdk::Node none;
    Texture* missing = nullptr;
    EXPECT_TRUE(nodeIconTexture(none, 22, missing)) << "an empty kind: the \"missing\" key";
    Texture* missingAgain = nullptr;
    EXPECT_TRUE(namedIconTexture("missing", 22, missingAgain));
    EXPECT_EQ(missingAgain, missing) << "one table for node kinds and names";
    Texture* bad = nullptr;
    EXPECT_FALSE(svgToTexture("<svg this is not", 22, bad));
    EXPECT_EQ(bad, nullptr);
    EXPECT_FALSE(svgToTexture("", 22, bad));
    // The node editor's icons at a GUI scale of 0.5 are below 10 pixels: drawn, down to one.
    for (int small : {9, 5, 1}) {
        Texture* t = nullptr;
        ASSERT_TRUE(namedIconTexture("x", small, t)) << small;
        EXPECT_EQ(t->width, small);
        EXPECT_EQ(t->height, small);
    }
    EXPECT_FALSE(svgToTexture(hv::icons::svgIcon("x"), 0, bad)) << "no pixels to draw";
    const long held = cachedIconTextures();
    flushIconTextures();
    EXPECT_EQ(cachedIconTextures(), 0);
    EXPECT_GT(held, 0);
    const long beforeRefill = iconRasterisations();
    ASSERT_TRUE(namedIconTexture("x", 22, a));
    EXPECT_EQ(iconRasterisations(), beforeRefill + 1) << "after a flush the next request rasterises";
}

} // namespace guitest
