#include "didod_nodes/spectral/ComplexIorData.h"

#include <tinyxml.h>

#include <cmath>
#include <mutex>
#include <string_view>

#include "didod_nodes/shared/NodeHelpers.h"
#include "didod_nodes/spectral/TextFields.h"
#include "hv_core/log/Log.h"
#include "hv_core/text/StringVector.h"

namespace hv::didod_nodes {

using hv::didod_sdk::findXmlElementByPath;

namespace {

bool parseReal(const hv::String& text, double& out) { return hv::String::parse(text, out); }
bool parseReal(std::string_view text, double& out) { return parseField(text, out); }

void append(SpectralPairs& pairs, double wavelength, double value) { pairs.push_back({{wavelength, value}}); }

// Whether the text holds the word, letters compared without case and a tab taken for a blank.
bool containsNoCase(std::string_view text, std::string_view word)
{
    const auto fold = [](char c) { return c == '\t' ? ' ' : hv::String::toLower(c); };
    for (std::string_view::size_type i = 0; i + word.size() <= text.size(); ++i) {
        std::string_view::size_type j = 0;
        while (j < word.size() && fold(text[i + j]) == fold(word[j])) ++j;
        if (j == word.size()) return true;
    }
    return false;
}

// Two-column sections: "wl n" and "wl k" headers, then (micrometres, value) pairs.
void readTwoColumns(std::string_view text, ComplexIorData& data)
{
    SpectralPairs* section = nullptr;
    forEachTextLine(text, [&](const TextFields& f) {
        if (f.count != 2) return true;
        if (f.field[0] == "wl" && (f.field[1] == "n" || f.field[1] == "k")) {
            section = f.field[1] == "n" ? &data.n : &data.k;
            return true;
        }
        double wl = 0, v = 0;
        if (section && parseReal(f.field[0], wl) && parseReal(f.field[1], v))
            append(*section, 1000.0 * wl, v);
        return true;
    });
}

// Tabulated-nk rows (micrometres, n, k) after the first line that holds "DATA:".
void readTabulatedNk(std::string_view text, ComplexIorData& data)
{
    bool inData = false;
    forEachTextLine(text, [&](const TextFields& f) {
        if (!inData) {
            inData = containsNoCase(f.line, "DATA:");
            return true;
        }
        double wl = 0, n = 0, k = 0;
        if (f.count == 3 && parseReal(f.field[0], wl) && parseReal(f.field[1], n)
            && parseReal(f.field[2], k)) {
            append(data.n, 1000.0 * wl, n);
            append(data.k, 1000.0 * wl, k);
        }
        return true;
    });
}

// Element text is read with its line breaks; the library's switch is process-wide.
void keepXmlWhiteSpace()
{
    static std::once_flag once;
    std::call_once(once, [] { TiXmlBase::SetCondenseWhiteSpace(false); });
}

// The parser descends one call per element: a text nesting deeper than any data document (a
// scene's data text or file may hold anything) is not parsed, so it cannot exhaust the stack.
constexpr int kMaxXmlNesting = 256;

bool nestsTooDeep(const char* text)
{
    int depth = 0;
    for (const char* p = text; *p; ++p) {
        if (p[0] == '<' && p[1] != '/' && p[1] != '!' && p[1] != '?') {
            if (++depth > kMaxXmlNesting) return true;
        } else if ((p[0] == '<' && p[1] == '/') || (p[0] == '/' && p[1] == '>')) {
            depth = depth > 0 ? depth - 1 : 0;
        }
    }
    return false;
}

const TiXmlElement* childElement(const TiXmlNode* node, const char* name)
{
    const TiXmlNode* child = node ? node->FirstChild(name) : nullptr;
    return child ? child->ToElement() : nullptr;
}

bool readAbsorption(TiXmlDocument& doc, TiXmlNode* table, ComplexIorData& data)
{
    double ior = 0, start = 0, end = 0;
    if (!xmlPathReal(&doc, hv::String("scenedata.medium.basic.ior"), ior)) {
        hv::logError("Failed to find/parse ior.");
        return false;
    }
    if (!xmlElementReal(table->FirstChild("start_wavelength"), start)) {
        hv::logError("Failed to find/parse start_wavelength.");
        return false;
    }
    if (!xmlElementReal(table->FirstChild("end_wavelength"), end)) {
        hv::logError("Failed to find/parse end_wavelength.");
        return false;
    }
    hv::String text;
    if (!xmlElementText(table->FirstChild("values"), text)) {
        hv::logError("Failed to find absorption values.");
        return false;
    }
    const hv::StringVector pieces = text.replace('\n', ' ', false, false).split(' ', true, false);
    if (pieces.empty()) {
        hv::logError("Failed to parse absorption values.");
        return false;
    }
    const int32_t found = int32_t(pieces.size());
    if (pieces.size() < 5) {
        hv::logError("Need at least 5 absorption values (found %d)", found);
        return false;
    }
    uint64_t count = 0;
    if (!xmlElementUInt(table->FirstChild("num_values"), count)) count = pieces.size();
    if (count != pieces.size()) {
        hv::logError("Expected %d absorption values, found %d.", int32_t(count), found);
        return false;
    }
    const double step = (end - start) / double(count);
    for (unsigned long i = 0; i < pieces.size(); ++i) {
        double alpha = 0;
        if (!parseReal(pieces[i], alpha)) {
            hv::logError("Failed to parse absorption value %d: %s", int32_t(i), pieces[i].buf());
            return false;
        }
        const double nm = std::fma(double(i), step, start) * 1e9;
        append(data.n, nm, ior);
        append(data.k, nm, 7.957747154594768e-11 * alpha * nm);
    }
    return true;
}

} // namespace

void ComplexIorData::reset()
{
    ior = 1.5;
    n.release();
    k.release();
    color = {0.5, 0.5, 0.5, 1.0};
    erc = TabulatedCoefficients();
    irc = TabulatedCoefficients();
    tc = TabulatedCoefficients();
}

bool readComplexIorText(const hv::String& text, ComplexIorData& data)
{
    data.reset();
    const std::string_view bytes(text.buf(), text.len());
    if (containsNoCase(bytes, "wl n"))
        readTwoColumns(bytes, data);
    else if (containsNoCase(bytes, "tabulated nk"))
        readTabulatedNk(bytes, data);
    return data.n.size > 0 || data.k.size > 0;
}

bool readComplexIorXml(const hv::String& text, ComplexIorData& data)
{
    data.reset();
    keepXmlWhiteSpace();
    if (nestsTooDeep(text.buf())) return false;
    TiXmlDocument doc;
    doc.Parse(text.buf());
    TiXmlNode* table = findXmlElementByPath(
        &doc, hv::String("scenedata.medium.basic.absorption_coefficient_spectrum.regular_tabulated"));
    if (!table)
        table = findXmlElementByPath(
            &doc, hv::String("scenedata.medium.basic.absorption_coefficient.constant.regular_tabulated"));
    if (table) {
        data.reset();
        return readAbsorption(doc, table, data);
    }
    TiXmlNode* specular = findXmlElementByPath(&doc, hv::String("scenedata.material.specular"));
    if (!specular) return false;
    data.reset();
    const bool erc = readTabulatedSpectrumXml(
        childElement(specular, "tabulated_external_reflection_coefficient"), data.erc);
    const bool irc = readTabulatedSpectrumXml(
        childElement(specular, "tabulated_internal_reflection_coefficient"), data.irc);
    const bool tc
        = readTabulatedSpectrumXml(childElement(specular, "tabulated_transmission_coefficient"), data.tc);
    return erc && irc && tc;
}

bool readTabulatedSpectrumXml(const TiXmlElement* element, TabulatedCoefficients& table)
{
    table = TabulatedCoefficients();
    if (!element) return false;
    table.hasStartWavelength = xmlElementReal(element->FirstChild("start_wavelength"), table.startWavelength);
    table.hasEndWavelength = xmlElementReal(element->FirstChild("end_wavelength"), table.endWavelength);
    table.hasNumRows = xmlElementUInt(element->FirstChild("num_rows"), table.numRows);
    table.hasNumColumns = xmlElementUInt(element->FirstChild("num_columns"), table.numColumns);
    table.hasValues = xmlElementText(element->FirstChild("values"), table.valuesText);
    if (!table.hasStartWavelength) table.startWavelength = 0;
    if (!table.hasEndWavelength) table.endWavelength = 0;
    if (!table.hasValues) return false;
    table.valid = false;
    const hv::StringVector rows = table.valuesText.split('\n', true, false);
    if (rows.empty()) {
        table.error = hv::String("invalid <values> data.");
        return false;
    }
    if (table.hasNumRows) {
        if (table.numRows != rows.size()) {
            table.error
                = hv::String::format("Mismatch between num_rows and <values> data: expected %d, found %d",
                    int32_t(table.numRows), int32_t(rows.size()));
            return false;
        }
    } else {
        table.numRows = rows.size();
    }
    if (rows.size() < 2) {
        table.error = hv::String("need at least 2 rows <values> data.");
        return false;
    }
    hv::ds::Vector<hv::StringVector> cells;
    for (unsigned long r = 0; r < rows.size(); ++r) {
        hv::StringVector pieces = rows[r].split(' ', true, false);
        if (r == 0 && !table.hasNumColumns) table.numColumns = pieces.size();
        if (pieces.size() != table.numColumns) {
            const char* format = table.hasNumColumns
                ? "Mismatch between num_columns and <values> data at row %d: expected %d, found %d"
                : "Mismatch in column counts for <values> data at row %d: expected %d, found %d";
            table.error
                = hv::String::format(format, int32_t(r), int32_t(table.numColumns), int32_t(pieces.size()));
            return false;
        }
        cells.push_back(pieces);
    }
    for (unsigned long r = 0; r < rows.size(); ++r) {
        const double t = double(r) / double(table.numRows - 1);
        const double nm = std::fma(1.0 - t, table.startWavelength, t * table.endWavelength) * 1e9;
        for (unsigned long c = 0; c < cells.data[r].size(); ++c) {
            double v = 0;
            if (!parseReal(cells.data[r][c], v)) {
                table.error = hv::String::format("Unable to parse <values> element %d,%d: %s", int32_t(c),
                    int32_t(r), cells.data[r][c].buf());
                return false;
            }
            append(table.values, nm, v);
        }
    }
    table.valid = true;
    return true;
}

bool xmlElementText(const TiXmlNode* node, hv::String& out)
{
    const TiXmlElement* element = node ? node->ToElement() : nullptr;
    if (!element) return false;
    const char* text = element->GetText();
    hv::String s(text ? text : "");
    s = s.replace('\t', ' ', false, false).replace('\r', '\n', false, false);
    s = s.replace(hv::String("\n\n"), hv::String("\n"), true, false);
    out = s.trim(true, true);
    return true;
}

bool xmlElementUInt(const TiXmlNode* node, uint64_t& out)
{
    hv::String text;
    unsigned long v = 0;
    if (!xmlElementText(node, text) || !hv::String::parse(text, v)) return false;
    out = v;
    return true;
}

bool xmlElementReal(const TiXmlNode* node, double& out)
{
    hv::String text;
    return xmlElementText(node, text) && parseReal(text, out);
}

bool xmlPathReal(TiXmlNode* root, const hv::String& path, double& out)
{
    return xmlElementReal(findXmlElementByPath(root, path), out);
}

} // namespace hv::didod_nodes
