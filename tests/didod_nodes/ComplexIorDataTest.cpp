// The refractive-index data readers: text tables in their three layouts, the absorption and
// specular XML forms with every error text, and the tabulated coefficient table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <tinyxml.h>

#include <cmath>

#include "didod_nodes/spectral/ComplexIorData.h"
#include "tests/didod_nodes/SpectralTestSupport.h"
#include "tests/didod_sdk/DefsTestSupport.h"
#include "hv_core/math/Constants.h"

namespace {

using defstest::LogLines;
using hv::String;
using hv::didod_nodes::ComplexIorData;
using hv::didod_nodes::SpectralPairs;
using hv::didod_nodes::TabulatedCoefficients;

using spectraltest::Pairs;
using spectraltest::pairs;

TEST(ComplexIorText, Layouts)
{
    struct Case {
        const char* what;
        const char* text;
        bool ok;
        Pairs n, k;
    };
    const Case cases[] = {
        {"two columns", "wl\tn\n0.5\t1.5\nwl\tk\n0.5\t0.01\n", true, {{500, 1.5}}, {{500, 0.01}}},
        {"pairs before the header are skipped", "0.4 1.4\nwl n\n0.6 1.6\n", true, {{600, 1.6}}, {}},
        {"three numbers in a section are skipped", "wl n\n0.5 1.5 2\n0.7 1.7\n", true, {{700, 1.7}}, {}},
        {"headers again append in line order", "wl n\n0.5 1.5\nwl k\n0.5 2\nwl n\n0.6 1.6\r\n", true,
            {{500, 1.5}, {600, 1.6}}, {{500, 2}}},
        {"upper-case headers open no section", "WL N\n0.5 1.5\nWL K\n0.5 0.1\n", false, {}, {}},
        {"tabulated nk after DATA:",
            "type: tabulated nk\n0.1 9 9\n  data: |\n  0.5 1.5 0.25\n0.6 1.6 0.5\n0.7 x 1\n", true,
            {{500, 1.5}, {600, 1.6}}, {{500, 0.25}, {600, 0.5}}},
        {"tabulated k only", "DATA:\n  - type: tabulated k\n    data: |\n      0.5 0.25\n", false, {}, {}},
        {"empty", "", false, {}, {}},
    };
    for (const Case& c : cases) {
        ComplexIorData d;
        d.reset();
        LogLines log;
        EXPECT_EQ(hv::didod_nodes::readComplexIorText(String(c.text), d), c.ok) << c.what;
        EXPECT_EQ(pairs(d.n), c.n) << c.what;
        EXPECT_EQ(pairs(d.k), c.k) << c.what;
        EXPECT_TRUE(log.lines().empty()) << c.what;
    }
}

std::string absorption(
    const std::string& values, const std::string& extra = "", const std::string& ior = "1.33")
{
    return "<scenedata><medium><basic><ior>" + ior
        + "</ior><absorption_coefficient_spectrum><regular_tabulated>"
          "<start_wavelength>4e-7</start_wavelength><end_wavelength>8e-7</end_wavelength>"
        + extra + "<values>" + values + "</values></regular_tabulated></absorption_coefficient_spectrum>"
        + "</basic></medium></scenedata>";
}

TEST(ComplexIorXml, AbsorptionForm)
{
    ComplexIorData d;
    LogLines log;
    ASSERT_TRUE(hv::didod_nodes::readComplexIorXml(String(absorption("1 2\n3\t4\r\n\n5").c_str()), d));
    EXPECT_TRUE(log.lines().empty());
    const double nm[] = {400, 480, 560, 640, 720};
    ASSERT_EQ(d.n.size, 5u);
    ASSERT_EQ(d.k.size, 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(d.n.data[i].c[0], nm[i], 1e-9);
        EXPECT_EQ(d.n.data[i].c[1], 1.33);
        // k = alpha * lambda / (4 pi), lambda in metres.
        EXPECT_NEAR(d.k.data[i].c[1], (i + 1) * nm[i] * 1e-9 / (4 * hv::math::kPi), 1e-18);
    }

    // The second element path selects the same form.
    std::string constant = absorption("1 2 3 4 5");
    constant.replace(
        constant.find("<absorption_coefficient_spectrum>"), 33, "<absorption_coefficient><constant>");
    constant.replace(
        constant.find("</absorption_coefficient_spectrum>"), 34, "</constant></absorption_coefficient>");
    EXPECT_TRUE(hv::didod_nodes::readComplexIorXml(String(constant.c_str()), d));
    EXPECT_EQ(d.n.size, 5u);
}

TEST(ComplexIorXml, AbsorptionErrors)
{
    struct Case {
        std::string text;
        std::string error;
    };
    std::string noStart = absorption("1 2 3 4 5");
    noStart.erase(
        noStart.find("<start_wavelength>"), std::string("<start_wavelength>4e-7</start_wavelength>").size());
    std::string noEnd = absorption("1 2 3 4 5");
    noEnd.erase(noEnd.find("<end_wavelength>"), std::string("<end_wavelength>8e-7</end_wavelength>").size());
    std::string noValues = absorption("");
    noValues.erase(noValues.find("<values>"), std::string("<values></values>").size());
    const Case cases[] = {
        {absorption("1 2 3 4 5", "", "x"), "Failed to find/parse ior."},
        {noStart, "Failed to find/parse start_wavelength."},
        {noEnd, "Failed to find/parse end_wavelength."},
        {noValues, "Failed to find absorption values."},
        {absorption("\n \n"), "Failed to parse absorption values."},
        {absorption("1 2 3 4"), "Need at least 5 absorption values (found 4)"},
        {absorption("1 2 3 4 5", "<num_values>6</num_values>"), "Expected 6 absorption values, found 5."},
        {absorption("1 2 x 4 5"), "Failed to parse absorption value 2: x"},
    };
    for (const Case& c : cases) {
        ComplexIorData d;
        LogLines log;
        EXPECT_FALSE(hv::didod_nodes::readComplexIorXml(String(c.text.c_str()), d)) << c.error;
        EXPECT_EQ(log.lines(), std::vector<std::string> {c.error});
    }
    // num_values equal to the count is accepted.
    ComplexIorData d;
    EXPECT_TRUE(hv::didod_nodes::readComplexIorXml(
        String(absorption("1 2 3 4 5", "<num_values>5</num_values>").c_str()), d));
}

std::string table(const std::string& name, const std::string& body)
{
    return "<" + name + "><start_wavelength>4e-7</start_wavelength><end_wavelength>7e-7</end_wavelength>"
        + body + "</" + name + ">";
}

std::string specular(bool withTransmission)
{
    return "<scenedata><material><specular>"
        + table("tabulated_external_reflection_coefficient", "<values>1 2\n3 4</values>")
        + table("tabulated_internal_reflection_coefficient", "<values>5\n6</values>")
        + (withTransmission ? table("tabulated_transmission_coefficient", "<values>7\n8\n9</values>") : "")
        + "</specular></material></scenedata>";
}

TEST(ComplexIorXml, SpecularForm)
{
    ComplexIorData d;
    LogLines log;
    ASSERT_TRUE(hv::didod_nodes::readComplexIorXml(String(specular(true).c_str()), d));
    EXPECT_EQ(pairs(d.erc.values), (Pairs {{400, 1}, {400, 2}, {700, 3}, {700, 4}}));
    EXPECT_EQ(d.erc.numColumns, 2u);
    EXPECT_EQ(d.erc.numRows, 2u);
    EXPECT_EQ(pairs(d.tc.values), (Pairs {{400, 7}, {550, 8}, {700, 9}}));
    EXPECT_TRUE(d.erc.valid && d.irc.valid && d.tc.valid);

    // Without the transmission table the reflection tables are still read.
    EXPECT_FALSE(hv::didod_nodes::readComplexIorXml(String(specular(false).c_str()), d));
    EXPECT_TRUE(d.erc.valid);
    EXPECT_TRUE(d.irc.valid);
    EXPECT_FALSE(d.tc.valid);
    EXPECT_TRUE(log.lines().empty());

    for (const char* text : {"not xml at all", "<a><b/></a>", "", "<scenedata><medium/>"}) {
        EXPECT_FALSE(hv::didod_nodes::readComplexIorXml(String(text), d)) << text;
    }
    // Nesting far deeper than any data document is refused before it is parsed.
    std::string deep;
    for (int i = 0; i < 200000; ++i) deep += "<a>";
    EXPECT_FALSE(hv::didod_nodes::readComplexIorXml(String(deep.c_str()), d));
    EXPECT_TRUE(log.lines().empty());
}

// Documents parsed here keep their line breaks only once the reader has turned the library's
// condensing off, as its first call does.
void keepXmlWhiteSpace()
{
    ComplexIorData d;
    hv::didod_nodes::readComplexIorXml(String(""), d);
}

TEST(ComplexIorXml, TabulatedTableErrors)
{
    keepXmlWhiteSpace();
    struct Case {
        const char* body;
        const char* error;
    };
    const Case cases[] = {
        {"<values>1 2 3</values>", "need at least 2 rows <values> data."},
        {"<num_rows>3</num_rows><values>1\n2</values>",
            "Mismatch between num_rows and <values> data: expected 3, found 2"},
        {"<values>1 2\n3</values>",
            "Mismatch in column counts for <values> data at row 1: expected 2, found 1"},
        {"<num_columns>2</num_columns><values>1 2\n3 4\n5</values>",
            "Mismatch between num_columns and <values> data at row 2: expected 2, found 1"},
        {"<values>1 2\n3 q</values>", "Unable to parse <values> element 1,1: q"},
        {"<values>\n\n</values>", "invalid <values> data."},
        {"", ""},
    };
    for (const Case& c : cases) {
        TiXmlDocument doc;
        doc.Parse(table("t", c.body).c_str());
        TabulatedCoefficients t;
        EXPECT_FALSE(hv::didod_nodes::readTabulatedSpectrumXml(doc.FirstChildElement("t"), t)) << c.body;
        EXPECT_EQ(std::string(t.error.buf()), c.error);
        EXPECT_FALSE(t.valid);
    }
    TabulatedCoefficients t;
    EXPECT_FALSE(hv::didod_nodes::readTabulatedSpectrumXml(nullptr, t));
}

TEST(ComplexIorXml, ElementText)
{
    keepXmlWhiteSpace();
    TiXmlDocument doc;
    doc.Parse("<a><t>\t 1\t2\r\n\n\n3 \n</t><e><x/></e><n>12</n><r>2.5e1</r><bad>-1x</bad></a>");
    TiXmlNode* a = doc.FirstChild("a");
    String text;
    ASSERT_TRUE(hv::didod_nodes::xmlElementText(a->FirstChild("t"), text));
    EXPECT_STREQ(text.buf(), "1 2\n3");
    ASSERT_TRUE(hv::didod_nodes::xmlElementText(a->FirstChild("e"), text));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_FALSE(hv::didod_nodes::xmlElementText(nullptr, text));
    uint64_t u = 0;
    EXPECT_TRUE(hv::didod_nodes::xmlElementUInt(a->FirstChild("n"), u));
    EXPECT_EQ(u, 12u);
    double r = 0;
    EXPECT_TRUE(hv::didod_nodes::xmlPathReal(&doc, String("a.r"), r));
    EXPECT_EQ(r, 25.0);
    EXPECT_FALSE(hv::didod_nodes::xmlPathReal(&doc, String("a.missing"), r));
    EXPECT_FALSE(hv::didod_nodes::xmlElementUInt(a->FirstChild("r"), u));
}

} // namespace
