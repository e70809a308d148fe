#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>
#include <zlib.h>

#include <stb_image.h>

#include "didod_gui/resources/GuiResources.h"
#include "didod_sdk/api/Handles.h"

namespace {

using namespace hv::didod_gui;

std::vector<unsigned char> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

struct ResourceCase {
    const char* name;
    const char* file; // the stored file
    int side;         // the image's width and height; 0 for the font
};

const ResourceCase kResources[] = {
    {"q16_png", HV_SOURCE_DIR "/didod_gui/resources/q16.png", 16},
    {"q24_png", HV_SOURCE_DIR "/didod_gui/resources/q24.png", 24},
    {"q32_png", HV_SOURCE_DIR "/didod_gui/resources/q32.png", 32},
    {"q48_png", HV_SOURCE_DIR "/didod_gui/resources/q48.png", 48},
    {"q64_png", HV_SOURCE_DIR "/didod_gui/resources/q64.png", 64},
    {"forkawesome_webfont_ttf", "/usr/share/fonts/truetype/fork-awesome/forkawesome-webfont.ttf", 0},
};

TEST(GuiResources, TheTableHoldsTheSixEntriesAndEachInflatesOnceToItsFile)
{
    auto& table = guiResourceTable();
    unsigned long entries = 0;
    for (const auto& bucket : table.buckets) entries += bucket.size;
    EXPECT_EQ(entries, 6u);
    for (const ResourceCase& c : kResources) {
        SCOPED_TRACE(c.name);
        const ResourceLoader* loader = table.find(hv::String(c.name));
        ASSERT_NE(loader, nullptr);
        const ResourceBytes& first = (*loader)();
        const ResourceBytes& second = guiResource(hv::String(c.name));
        EXPECT_EQ(&first, &second);
        EXPECT_EQ(first.data, second.data) << "inflated once";
        const std::vector<unsigned char> file = readFile(c.file);
        ASSERT_FALSE(file.empty());
        ASSERT_EQ(first.size, file.size());
        EXPECT_TRUE(std::equal(file.begin(), file.end(), first.data));
        if (c.side == 0) continue;
        int w = 0, h = 0, channels = 0;
        unsigned char* pixels
            = stbi_load_from_memory(first.data, static_cast<int>(first.size), &w, &h, &channels, 0);
        ASSERT_NE(pixels, nullptr);
        stbi_image_free(pixels);
        EXPECT_EQ(w, c.side);
        EXPECT_EQ(h, c.side);
        EXPECT_EQ(channels, 4) << "RGBA";
    }
    EXPECT_EQ(guiResource(hv::String("q128_png")).size, 0u) << "a name the table does not hold";
}

TEST(GuiResources, InsertOrAssignOfAKnownNameKeepsOneEntry)
{
    hv::ds::HashMap<hv::String, ResourceLoader> table = guiResourceTable();
    table.set(hv::String("q16_png"), &resources::q64_png);
    unsigned long entries = 0;
    for (const auto& bucket : table.buckets) entries += bucket.size;
    EXPECT_EQ(entries, 6u);
    EXPECT_EQ(*table.find(hv::String("q16_png")), &resources::q64_png);
}

TEST(GuiResources, CorruptStoredDataInflatesToAnEmptyVector)
{
    const std::string text(1000, 'x');
    std::vector<unsigned char> z(compressBound(text.size()));
    uLongf zSize = z.size();
    ASSERT_EQ(compress(z.data(), &zSize, reinterpret_cast<const Bytef*>(text.data()), text.size()), Z_OK);

    ResourceBytes good;
    inflateResource(z.data(), zSize, text.size(), good);
    EXPECT_EQ(good.size, text.size());

    std::vector<unsigned char> damaged(z.begin(), z.begin() + zSize);
    damaged[damaged.size() / 2] ^= 0x5A;
    damaged[damaged.size() - 1] ^= 0xFF; // the checksum
    const struct {
        const char* what;
        const unsigned char* data;
        unsigned long size;
        unsigned long raw;
    } bad[] = {
        {"damaged stream", damaged.data(), damaged.size(), text.size()},
        {"truncated stream", z.data(), zSize / 2, text.size()},
        {"wrong inflated size", z.data(), zSize, text.size() + 1},
        {"empty stream", z.data(), 0, text.size()},
    };
    for (const auto& b : bad) {
        ResourceBytes out = good;
        inflateResource(b.data, b.size, b.raw, out);
        EXPECT_EQ(out.size, 0u) << b.what;
    }
}

TEST(GuiResources, EveryIconNameOfTheIconSourcesResolves)
{
    // The 152 names of the icon sources; the SDK table keeps the product icon's second drawing
    // as "didod_b_svg".
    const char* names
        = "areaLight arrowDown arrowLeft arrowRight arrowUp autoSelectOff autoSelectOn bevel blendMaterial "
          "blueDot "
          "bumpMap camera carPaint ceramic checker clipPlane clone cloneAll cloneOne closeDisabled "
          "closeHovered "
          "closeNormal closePressed color colorBlend colorRamp complexIor complexLayer complexMaterial "
          "complexSheet "
          "conductor copy cube cylinder dateTime dielectric dir directionalLight disableDome disk emitter "
          "emitterProjector environment export fileTexture filterCaustics flakes geometry glass gold grass "
          "grassPlane greenDot grid groundPlane hamburgerMenu help hidden imageDome import info inherit "
          "instancer "
          "lambert layer layeredConductor layeredDielectric layers lens lensFilter light liveLights location "
          "material materials maths mesh metal minusSign misc missing node nodeHelp noise normalMap "
          "nullMaterial "
          "number orenNayar panel pass paste path pbr percent plane plastic plusSign pointLight polygon "
          "polypropylene postEffect principled didod_b didod quickMaterial rampInOut randomColor "
          "randomNumber "
          "redDot reference refMaterial region remove renderFlags renderPass rgbXform scalarToVector scatter "
          "scattering scratches sensor settings sheet skyDome spd spectrum sphere spotLight stackMaterial "
          "string "
          "subdivision subsurface sun swapOrientation temperature texform texture thicknessMap thinFilm "
          "timeSpan "
          "tonemapping tree triplanar uber urethane vectorToScalar visible volumetricMaterial voronoi water "
          "xform "
          "yellowDot";
    std::istringstream in(names);
    std::string name;
    int count = 0;
    while (in >> name) {
        ++count;
        const hv::String svg = hv::didod_sdk::Scene::findSvg(hv::String((name + "_svg").c_str()));
        EXPECT_FALSE(svg.isEmpty()) << name;
        EXPECT_NE(svg.find(hv::String("<svg")), -1) << name;
    }
    EXPECT_EQ(count, 152);
}

} // namespace
