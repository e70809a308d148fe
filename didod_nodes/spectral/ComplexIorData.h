#pragma once
// The complex refractive index carried by `complexIor` nodes, and its readers: plain text tables
// (two-column "wl n" / "wl k" sections, or tabulated-nk rows after "DATA:") and XML documents
// (an absorption spectrum with a real index, or three tabulated coefficient tables). The readers
// take text, never open files, and leave what they could read in the record.
#include <cstdint>

#include "hv_core/ds/Vector.h"
#include "hv_core/math/Types.h"
#include "hv_core/text/String.h"

class TiXmlElement;
class TiXmlNode;

namespace hv::didod_nodes {

// (wavelength in nm, value) pairs.
using SpectralPairs = hv::ds::Vector<hv::math::Vec2d>;

// One tabulated coefficient table: rows of values at evenly spaced wavelengths.
struct TabulatedCoefficients {
    double startWavelength = 0; // metres, as written
    double endWavelength = 0;   // metres
    uint64_t numRows = 0;
    uint64_t numColumns = 0;
    hv::String valuesText;
    SpectralPairs values; // numColumns pairs per row, each carrying the row's wavelength in nm
    bool hasStartWavelength = false;
    bool hasEndWavelength = false;
    bool hasNumRows = false;
    bool hasNumColumns = false;
    bool hasValues = false;
    bool valid = false; // the table is complete
    hv::String error;   // the text of the last failure
};

struct ComplexIorData {
    double ior = 1.5;
    SpectralPairs n; // (nm, real part)
    SpectralPairs k; // (nm, extinction coefficient)
    hv::math::Rgbad color {0.5, 0.5, 0.5, 1.0};
    TabulatedCoefficients erc; // external reflection
    TabulatedCoefficients irc; // internal reflection
    TabulatedCoefficients tc;  // transmission

    // Index 1.5, no pairs (storage released), grey colour, three empty tables.
    void reset();
};

// Resets the record and reads a text table into n and k (micrometres become nm); true when either
// holds a pair. Logs nothing.
bool readComplexIorText(const hv::String& text, ComplexIorData& data);

// Resets the record and reads an XML document of the absorption or the specular form; false for a
// text of neither form (silently), or after the absorption form's logged error, or when a
// specular table is incomplete.
bool readComplexIorXml(const hv::String& text, ComplexIorData& data);

// Replaces the table and reads it from the children of the element (which may be null); true only
// for a complete table. Never logs: a failure's text is left in `table.error`.
bool readTabulatedSpectrumXml(const TiXmlElement* element, TabulatedCoefficients& table);

// The element's text with tabs as blanks, carriage returns as line feeds, no empty lines and
// trimmed; empty when its first child is no text. False for a null node or one that is no element.
bool xmlElementText(const TiXmlNode* node, hv::String& out);
bool xmlElementUInt(const TiXmlNode* node, uint64_t& out);
bool xmlElementReal(const TiXmlNode* node, double& out);
// xmlElementReal of the element at the dotted path below root.
bool xmlPathReal(TiXmlNode* root, const hv::String& path, double& out);

} // namespace hv::didod_nodes
