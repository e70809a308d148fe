// Extended and spectral preview-surface attributes on stages written by the tests: measured
// dielectrics and conductors with their spectral lists (each wavelength checked against the
// arithmetic here), the checks on the spectral data, the quick emitter's SPD and "pbr".
#include <cmath>
#include <vector>

#include "tests/didod_sdk/UsdMaterialSupport.h"

namespace {

using namespace usdmattest;
namespace sdk = hv::didod_sdk;
using Pairs = std::vector<hv::math::Vec2d>;

Pairs pairsOf(const Node& n, const char* input)
{
    const hv::BufRef b = n[input].asBuffer(false, nullptr);
    Pairs out;
    for (unsigned long i = 0; i < b.count; ++i) out.push_back(*static_cast<const hv::math::Vec2d*>(b.at(i)));
    return out;
}

std::string floats(const std::vector<float>& v)
{
    std::string s;
    for (float f : v) s += (s.empty() ? "" : ", ") + std::to_string(f);
    return "[" + s + "]";
}

int countLines(const defstest::LogLines& log, const std::string& text)
{
    int n = 0;
    for (const std::string& line : log.lines()) n += line.find(text) != std::string::npos;
    return n;
}

class UsdMaterialExtended : public UsdMaterial { };

TEST_F(UsdMaterialExtended, PlainDielectric)
{
    defstest::LogLines log;
    ASSERT_TRUE(load(material("Mat", "token sg:type = \" Dielectric\"")));
    const Node m = node("/Mat/Surf");
    ASSERT_TRUE(ok(m));
    EXPECT_EQ(std::string(m.type().buf()), "dielectric");
    EXPECT_FALSE(flag(m, "dispersion"));
    EXPECT_DOUBLE_EQ(real(m, "abbe"), 59);
    const Node fresh = scene.createNode("dielectric", "fresh", hv::String());
    EXPECT_DOUBLE_EQ(real(m, "ior"), real(fresh, "ior"));
    EXPECT_FALSE(ok(node("/Mat/Surf", "_spectrum")));
    EXPECT_EQ(countLines(log, "spectral"), 0);
}

TEST_F(UsdMaterialExtended, TransmittanceSpectrum)
{
    const std::vector<float> values {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    for (const size_t count : {4ul, 5ul}) {
        SCOPED_TRACE(count);
        defstest::LogLines log;
        const std::vector<float> v(values.begin(), values.begin() + long(count));
        ASSERT_TRUE(load(material("Mat",
            "token sg:type = \"dielectric\"\n float sg:ior = 1.4\n float sg:us_start_wavelength = 4e-7\n "
            "float "
            "sg:us_end_wavelength = 8e-7\n float[] sg:us_spectral_values = "
                + floats(v))));
        const Node m = node("/Mat/Surf");
        const Node s = node("/Mat/Surf", "_spectrum");
        EXPECT_EQ(countLines(log, "USD: us spectral values array must have at least 5 elements."),
            count == 4 ? 1 : 0);
        if (count == 4) {
            EXPECT_FALSE(ok(s));
            continue;
        }
        ASSERT_TRUE(ok(s));
        EXPECT_EQ(std::string(s.displayName().buf()), "Mat Spectrum");
        const Pairs points = pairsOf(s, "points");
        ASSERT_EQ(points.size(), 5u);
        const double step = double(8e-7f - 4e-7f) / 4.0;
        for (size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(points[i][0], std::fma(double(i), step, double(4e-7f)) * 1e9);
            EXPECT_NEAR(points[i][0], 400.0 + 100.0 * double(i), 1e-4);
            EXPECT_EQ(points[i][1], double(v[i]));
        }
        EXPECT_EQ(source(m, "transmittance"), std::string(s.name().buf()) + ".outColor");
        EXPECT_NEAR(real(m, "ior"), 1.4, 1e-6);
    }
}

TEST_F(UsdMaterialExtended, ComplexIorFromAbsorption)
{
    ASSERT_TRUE(load(material("Mat",
        "token sg:type = \"dielectric\"\n float sg:ior = 1.7\n float sg:acs_start_wavelength = 4e-7\n float "
        "sg:acs_end_wavelength = 7e-7\n float[] sg:acs_spectral_values = [1, 2, 3, 4, 5, 6]")));
    const Node m = node("/Mat/Surf");
    const Node c = node("/Mat/Surf", "_ior");
    ASSERT_TRUE(ok(m) && ok(c));
    EXPECT_EQ(source(m, "ior"), std::string(c.name().buf()) + ".outAverage");
    EXPECT_EQ(text(c, "type"), "data");
    const Pairs n = pairsOf(c, "iorN"), k = pairsOf(c, "iorK");
    ASSERT_EQ(n.size(), 6u);
    ASSERT_EQ(k.size(), 6u);
    const double step = double(7e-7f - 4e-7f) / 6.0;
    for (size_t i = 0; i < 6; ++i) {
        const double wl = std::fma(double(i), step, double(4e-7f)) * 1e9;
        EXPECT_NEAR(wl, 400.0 + 50.0 * double(i), 1e-4);
        EXPECT_EQ(n[i][0], wl);
        EXPECT_EQ(n[i][1], double(1.7f));
        EXPECT_EQ(k[i][0], wl);
        EXPECT_EQ(k[i][1], double(i + 1) * wl * 7.957747154594768e-11);
    }
    const std::string data = text(c, "data");
    EXPECT_EQ(
        data.rfind(
            "# This data will have no effect, as N/K data are directly embedded.\n# ----------------\nw\tn\n",
            0),
        0u);
}

// The thin film needs all three tables; a mismatch names its own table.
TEST_F(UsdMaterialExtended, ThinFilmTables)
{
    const auto table = [](const char* family, int rows, int columns, int values) {
        std::vector<float> v;
        for (int i = 0; i < values; ++i) v.push_back(float(i + 1));
        const std::string f = std::string("sg:") + family;
        return " float " + f + "_start_wavelength = 4e-7\n float " + f + "_end_wavelength = 6e-7\n int " + f
            + "_num_rows = " + std::to_string(rows) + "\n int " + f + "_num_columns = "
            + std::to_string(columns) + "\n float[] " + f + "_spectral_values = " + floats(v) + "\n";
    };
    {
        defstest::LogLines log;
        ASSERT_TRUE(load(material("Mat",
            "token sg:type = \"dielectric\"\n" + table("erc", 2, 3, 5) + table("irc", 3, 2, 6)
                + table("tc", 3, 2, 6))));
        EXPECT_EQ(countLines(log, "USD: erc num_rows (2) x num_columns (3) != num spectral values (5)"), 1);
        EXPECT_FALSE(ok(node("/Mat/Surf", "_tf")));
    }
    ASSERT_TRUE(load(material("Mat",
        "token sg:type = \"dielectric\"\n float sg:ior = 1.3\n" + table("erc", 3, 2, 6)
            + table("irc", 3, 2, 6) + table("tc", 1, 5, 5))));
    const Node m = node("/Mat/Surf");
    const Node film = node("/Mat/Surf", "_tf");
    const Node t = node("/Mat/Surf", "_tf_ior");
    ASSERT_TRUE(ok(film) && ok(t));
    EXPECT_EQ(std::string(m["thinFilm"].asNode(false, nullptr).name().buf()), std::string(film.name().buf()));
    EXPECT_EQ(source(film, "ior"), std::string(t.name().buf()) + ".outAverage");
    EXPECT_EQ(t["ercCols"].asUInt(false, nullptr), 2u);
    EXPECT_EQ(t["tcCols"].asUInt(false, nullptr), 5u);
    const Pairs erc = pairsOf(t, "ercData");
    ASSERT_EQ(erc.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        const double tt = double(i / 2) * (1.0 / 2.0);
        EXPECT_EQ(erc[i][0], ((1.0 - tt) * double(4e-7f) + tt * double(6e-7f)) * 1e9);
        EXPECT_NEAR(erc[i][0], 400.0 + 100.0 * double(i / 2), 1e-4);
        EXPECT_EQ(erc[i][1], double(i + 1));
    }
    // A table of one row lies at its start wavelength.
    for (const hv::math::Vec2d& p : pairsOf(t, "tcData")) EXPECT_EQ(p[0], double(4e-7f) * 1e9);
}

TEST_F(UsdMaterialExtended, SpectralTableChecks)
{
    defstest::LogLines log;
    Pairs out {{{1.0, 1.0}}};
    EXPECT_FALSE(sdk::readSpectralTable(2, 2, hvusd::VtArray<float> {1, 2, 3, 4}, out, 4e-7f, 6e-7f));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(sdk::readSpectralTable(2, 2, hvusd::VtArray<float> {1, 2, 3, 4, 5}, out, 4e-7f, 6e-7f));
    EXPECT_EQ(countLines(log, "USD: erc/irc/tc spectral values arrays must have at least 5 elements."), 1);
    EXPECT_EQ(countLines(log, "USD: erc/irc/tc row/col/spectral values mismatch (2/2/5)."), 1);
}

TEST_F(UsdMaterialExtended, Conductors)
{
    ASSERT_TRUE(load(material("Mat",
        "token sg:type = \"conductor\"\n float inputs:roughness = 0.3\n float sg:us_start_wavelength = "
        "4e-7\n float "
        "sg:us_end_wavelength = 8e-7\n float[] sg:us_spectral_values = [1, 1, 1, 1, 1]\n float "
        "sg:acs_start_wavelength "
        "= 4e-7\n float sg:acs_end_wavelength = 8e-7\n float[] sg:acs_spectral_values = [1, 2, 3, 4, 5]")));
    const Node m = node("/Mat/Surf");
    ASSERT_TRUE(ok(m));
    EXPECT_EQ(std::string(m.type().buf()), "conductor");
    EXPECT_NEAR(real(m, "roughness"), 30, 1e-4);
    EXPECT_TRUE(ok(node("/Mat/Surf", "_spectrum")));
    EXPECT_FALSE(ok(node("/Mat/Surf", "_ior")));
    EXPECT_EQ(source(m, "reflectance"), name("/Mat/Surf") + "_spectrum.outColor");

    ASSERT_TRUE(load(material("Mat",
        "token sg:type = \"conductor\"\n float sg:acs_start_wavelength = 4e-7\n float sg:acs_end_wavelength "
        "= 8e-7\n "
        "float[] sg:rcs_spectral_values = [0.2, 0.3, 0.4, 0.5, 0.6]\n float[] sg:acs_spectral_values = [1, "
        "2, 3, 4, 5]")));
    const Node c = node("/Mat/Surf", "_ior");
    ASSERT_TRUE(ok(c));
    EXPECT_EQ(source(node("/Mat/Surf"), "reflectance"), std::string(c.name().buf()) + ".outColor");
    // Indices from the file are absorption values too.
    const Pairs n = pairsOf(c, "iorN");
    ASSERT_EQ(n.size(), 5u);
    const double wl = std::fma(1.0, double(8e-7f - 4e-7f) / 5.0, double(4e-7f)) * 1e9;
    EXPECT_EQ(n[1][1], double(0.3f) * wl * 7.957747154594768e-11);
}

TEST_F(UsdMaterialExtended, QuickEmitterSpd)
{
    ASSERT_TRUE(load(material("Mat",
        "token inputs:didod:type = \"quick\"\n token didod:quick:type = \"emitter\"\n token "
        "didod:quick:emitterUnit = \"watts\"\n color3f inputs:emissiveColor = (1, 0, 0)\n float2[] "
        "didod:quick:emitterSpd = [(400, 1), (700, 2)]\n float inputs:ior = 1.33")));
    const Node m = node("/Mat/Surf");
    const Node spd = node("/Mat/Surf", "_spd");
    ASSERT_TRUE(ok(m) && ok(spd));
    EXPECT_EQ(std::string(m.type().buf()), "quickMaterial");
    const hv::math::Rgbad c = rgba(m, "color");
    EXPECT_EQ(c.r, 1.0);
    EXPECT_EQ(c.g, 0.0);
    EXPECT_EQ(c.a, 1.0);
    EXPECT_EQ(source(m, "color"), std::string(spd.name().buf()) + ".outColor");
    EXPECT_EQ(std::string(spd.displayName().buf()), "Mat SPD");
    EXPECT_EQ(text(spd, "type"), "data");
    const std::string want = std::string("wl\twatts\n") + hv::String::format(400.0f).buf() + "\t"
        + hv::String::format(1.0f).buf() + "\n" + hv::String::format(700.0f).buf() + "\t"
        + hv::String::format(2.0f).buf() + "\n";
    EXPECT_EQ(text(spd, "data"), want);
    EXPECT_EQ(text(m, "type"), "emitter");
    EXPECT_NEAR(real(m, "glassIor"), 1.33, 1e-6);
    EXPECT_NEAR(real(m, "metalAnisotropy"), 5, 1e-4);
}

TEST_F(UsdMaterialExtended, PbrAndEmitterKinds)
{
    ASSERT_TRUE(load(material("Mat",
        "token inputs:didod:type = \"PBR\"\n token didod:pbr:path = \"Textures/Brick\"\n normal3f "
        "inputs:normal.connect = </Mat/T.outputs:rgb>",
        texture("T", "asset inputs:file = @n.png@"))));
    const Node pbr = node("/Mat/Surf");
    ASSERT_TRUE(ok(pbr));
    EXPECT_EQ(std::string(pbr.type().buf()), "pbr");
    EXPECT_EQ(std::string(pbr.asPath().buf()), "textures/brick");
    EXPECT_EQ(source(pbr, "normal"), "");

    ASSERT_TRUE(load(material("Mat",
        "token didod:type = \"emitter\"\n color3f inputs:emissiveColor = (0, 0, 2)\n float inputs:opacity = "
        "0.5")));
    const Node e = node("/Mat/Surf");
    ASSERT_TRUE(ok(e));
    EXPECT_EQ(std::string(e.type().buf()), "emitter");
    EXPECT_EQ(rgba(e, "color").b, 2.0);
    EXPECT_NEAR(real(e, "opacity"), 50, 1e-4);
}

} // namespace
