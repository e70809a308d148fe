// The custom attributes of a preview surface: "didod:" ones choose a quick, texture-set or
// emitter material and tune it; "sg:" ones describe a measured dielectric or conductor whose
// spectral data (metres in the file) becomes (nm, value) pairs on spectrum, complex-IOR and
// thin-film nodes.
#include <cmath>
#include <vector>

#include "didod_sdk/import/usd/UsdSurfaceInputs.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk {

namespace {

// 1e-9 / (4 pi): an absorption coefficient (per metre) times a wavelength in nm to an index.
constexpr double kAbsorptionToIndex = 7.957747154594768e-11;

using Pairs = std::vector<hv::math::Vec2d>;

hv::BufRef pairBuffer(const Pairs& pairs)
{
    return hv::BufRef {
        const_cast<hv::math::Vec2d*>(pairs.data()), hv::DataType::Vec2d, pairs.size(), 16, 0, false};
}

hv::String lowerToken(
    const hvusd::UsdPrim& prim, const char* name, const char* fallback, hvusd::UsdTimeCode time)
{
    return usdGetTokenText(usdFindInputAttribute(prim, name), hv::String(fallback), time).trim().toLower();
}

float floatAttr(const hvusd::UsdPrim& prim, const char* name, float fallback, hvusd::UsdTimeCode time)
{
    return usdGetOr(usdFindInputAttribute(prim, name), time, fallback);
}

int intAttr(const hvusd::UsdPrim& prim, const char* name, hvusd::UsdTimeCode time)
{
    return usdGetOr(usdFindInputAttribute(prim, name), time);
}

hvusd::VtArray<float> arrayAttr(const hvusd::UsdPrim& prim, const char* name, hvusd::UsdTimeCode time)
{
    return usdGetOr(usdFindInputAttribute(prim, name), time, hvusd::VtArray<float>());
}

void logSpectral(const char* text) { hv::logError("USD: %s", text); }

// Values spread evenly from start to end (metres), the last value at the end.
Pairs evenPairs(const hvusd::VtArray<float>& values, float start, float end)
{
    Pairs out;
    out.reserve(values.size());
    const double step = double(end - start) / double(values.size() - 1);
    for (size_t i = 0; i < values.size(); ++i)
        out.push_back({{std::fma(double(i), step, double(start)) * 1e9, double(values[i])}});
    return out;
}

// Values over [start, end) in steps of the range over their count; absorption values become
// indices.
Pairs spreadPairs(const hvusd::VtArray<float>& values, float start, float end, bool absorption)
{
    Pairs out;
    out.reserve(values.size());
    const double step = double(end - start) / double(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        const double wl = std::fma(double(i), step, double(start)) * 1e9;
        out.push_back({{wl, absorption ? double(values[i]) * wl * kAbsorptionToIndex : double(values[i])}});
    }
    return out;
}

hv::String nkText(const char* firstLine, const Pairs& n, const Pairs& k)
{
    hv::String text = hv::String(firstLine) + "\n# ----------------\n";
    for (const Pairs* list : {&n, &k}) {
        text += "w\tn\n";
        for (const hv::math::Vec2d& p : *list)
            text += hv::String::format(p[0]) + "\t" + hv::String::format(p[1]) + "\n";
        text += "\n";
    }
    return text;
}

struct SpectralTable {
    bool valid = false;
    int columns = 0;
    Pairs pairs;
};

SpectralTable readTable(const hvusd::UsdPrim& prim, const char* family, hvusd::UsdTimeCode time)
{
    const hv::String base = hv::String("sg:") + family;
    const auto name = [&](const char* suffix) { return base + suffix; };
    const float start = floatAttr(prim, name("_start_wavelength").buf(), 0.0f, time);
    const float end = floatAttr(prim, name("_end_wavelength").buf(), 0.0f, time);
    const int rows = intAttr(prim, name("_num_rows").buf(), time);
    const int columns = intAttr(prim, name("_num_columns").buf(), time);
    const hvusd::VtArray<float> values = arrayAttr(prim, name("_spectral_values").buf(), time);
    SpectralTable table;
    table.columns = columns;
    if (!(start > 0 && end > 0 && rows > 0 && columns > 0 && !values.empty())) return table;
    if (static_cast<long>(static_cast<int32_t>(static_cast<uint32_t>(rows) * static_cast<uint32_t>(columns)))
        != static_cast<long>(values.size())) {
        hv::logError("USD: %s num_rows (%d) x num_columns (%d) != num spectral values (%d)", family, rows,
            columns, static_cast<int>(values.size()));
        return table;
    }
    table.valid = readSpectralTable(rows, columns, values, table.pairs, start, end);
    return table;
}

} // namespace

hvusd::UsdAttribute usdFindInputAttribute(const hvusd::UsdPrim& prim, const hv::String& name)
{
    const hvusd::UsdAttribute attr = prim.GetAttribute(hvusd::TfToken(name.buf()));
    if (attr.IsValid()) return attr;
    return prim.GetAttribute(hvusd::TfToken((hv::String("inputs:") + name).buf()));
}

hv::String usdGetTokenText(
    const hvusd::UsdAttribute& attr, const hv::String& fallback, hvusd::UsdTimeCode time)
{
    hvusd::TfToken token;
    return attr.IsValid() && attr.Get(&token, time) ? hv::String(token.GetText()) : fallback;
}

bool readSpectralTable(int rows, int columns, const hvusd::VtArray<float>& values,
    std::vector<hv::math::Vec2d>& out, float start, float end)
{
    out.clear();
    if (values.size() < 5) {
        logSpectral("erc/irc/tc spectral values arrays must have at least 5 elements.");
        return false;
    }
    if (static_cast<long>(rows) * static_cast<long>(columns) != static_cast<long>(values.size())) {
        hv::logError("USD: erc/irc/tc row/col/spectral values mismatch (%d/%d/%d).", rows, columns,
            static_cast<int>(values.size()));
        return false;
    }
    // One row lies at the start.
    const double spacing = rows > 1 ? 1.0 / double(rows - 1) : 0.0;
    for (int i = 0; i < rows; ++i) {
        const double t = i * spacing;
        const double wl = ((1.0 - t) * double(start) + t * double(end)) * 1e9;
        for (int j = 0; j < columns; ++j)
            out.push_back({{wl, double(values[static_cast<size_t>(i) * static_cast<size_t>(columns) + j])}});
    }
    return out.size() >= 5;
}

void usdReadCustomAttributes(
    const hvusd::UsdPrim& prim, hvusd::UsdTimeCode time, ImporterUsd::SurfaceInputs& in)
{
    in.dispersion = usdGetOr(usdFindInputAttribute(prim, "didod:dispersion"), time, false);
    in.abbe = floatAttr(prim, "didod:abbe", 59.0f, time);
    in.type = lowerToken(prim, "didod:type", "", time);
    in.pbrPath = lowerToken(prim, "didod:pbr:path", "", time);
    in.quickType = lowerToken(prim, "didod:quick:type", "diffuse", time);
    in.quickGemType = lowerToken(prim, "didod:quick:gemType", "diamond", time);
    in.quickSpecularity = floatAttr(prim, "didod:quick:specularity", 0.5f, time);
    in.quickTranslucence = floatAttr(prim, "didod:quick:translucence", 0.25f, time);
    in.quickAnisotropy = floatAttr(prim, "didod:quick:anisotropy", 0.05f, time);
    in.quickRotation = floatAttr(prim, "didod:quick:rotation", 0.0f, time);
    in.quickDepth = floatAttr(prim, "didod:quick:depth", 3.0f, time);
    in.quickEmitterUnit = lowerToken(prim, "didod:quick:emitterUnit", "lumen", time);
    in.quickEmitterEnergy = floatAttr(prim, "didod:quick:emitterEnergy", 1000.0f, time);
    const hvusd::UsdAttribute spd = usdFindInputAttribute(prim, "didod:quick:emitterSpd");
    if (!spd.IsValid() || !spd.Get(&in.quickEmitterSpd, time)) in.quickEmitterSpd = {};
    in.sgType = lowerToken(prim, "sg:type", "", time);
}

void ImporterUsd::buildExtendedKind(
    Node node, const SurfaceInputs& in, const hv::String& nodeName, const hv::String& displayName)
{
    if (node.isTypeOf("pbr")) {
        node.setPath(in.pbrPath);
        return;
    }
    if (node.isTypeOf("emitter")) {
        node["color"] = in.emissiveColor;
        node["color"] |= usdInputOutput(in.emissiveColorIn, "outColor");
        return;
    }
    node["type"] = in.quickType;
    node["roughness"] = double(in.roughness) * 100.0;
    node["roughness"] |= usdInputOutput(in.roughnessIn, "outAverage");
    node["specularity"] = double(in.quickSpecularity);
    node["translucence"] = double(in.quickTranslucence);
    node["emitterUnit"] = in.quickEmitterUnit;
    node["emitterEnergy"] = double(in.quickEmitterEnergy);
    node["metalAnisotropy"] = double(in.quickAnisotropy) * 100.0;
    node["metalRotation"] = double(in.quickRotation) * 360.0;
    node["glassIor"] = double(in.ior);
    node["glassDepth"] = double(in.quickDepth);
    node["gemIor"] = double(in.ior);
    node["gemType"] = in.quickGemType;
    node["archGlassIor"] = double(in.ior);
    node["liquidIor"] = double(in.ior);
    node["liquidDepth"] = double(in.quickDepth);
    const bool emits = in.quickType == "emitter" && in.emissiveColorIn.authored;
    node["color"] = emits ? in.emissiveColor : in.diffuseColor;
    node["color"] |= usdInputOutput(emits ? in.emissiveColorIn : in.diffuseColorIn, "outColor");
    if (in.quickEmitterSpd.empty()) return;
    hv::String text = hv::String("wl\t") + in.quickEmitterUnit + "\n";
    for (const hvusd::GfVec2f& p : in.quickEmitterSpd)
        text += hv::String::format(p[0]) + "\t" + hv::String::format(p[1]) + "\n";
    Node spd = findOrCreateNode(nullptr, "spd", nodeName + "_spd", displayName + " SPD");
    spd["type"] = "data";
    spd["data"] = text;
    node["color"] |= spd.output("outColor");
}

Node ImporterUsd::readSgMaterial(const hvusd::UsdPrim& prim, const SurfaceInputs& in,
    const hv::String& nodeName, const hv::String& displayName)
{
    const hvusd::UsdTimeCode time = timeCode;
    const float sgIor = floatAttr(prim, "sg:ior", 1.5251f, time);
    const float usStart = floatAttr(prim, "sg:us_start_wavelength", 0.0f, time);
    const float usEnd = floatAttr(prim, "sg:us_end_wavelength", 0.0f, time);
    const hvusd::VtArray<float> us = arrayAttr(prim, "sg:us_spectral_values", time);
    hvusd::VtArray<float> n = arrayAttr(prim, "sg:rcs_spectral_values", time);
    const float acsStart = floatAttr(prim, "sg:acs_start_wavelength", 0.0f, time);
    const float acsEnd = floatAttr(prim, "sg:acs_end_wavelength", 0.0f, time);
    const hvusd::VtArray<float> k = arrayAttr(prim, "sg:acs_spectral_values", time);
    const SpectralTable erc = readTable(prim, "erc", time);
    const SpectralTable irc = readTable(prim, "irc", time);
    const SpectralTable tc = readTable(prim, "tc", time);

    Pairs usPairs, nPairs, kPairs;
    if (usStart > 0 && usEnd > 0 && !us.empty()) {
        if (us.size() < 5)
            logSpectral("us spectral values array must have at least 5 elements.");
        else
            usPairs = evenPairs(us, usStart, usEnd);
    }
    if (acsStart > 0 && acsEnd > 0 && !k.empty()) {
        const bool fromFile = !n.empty();
        if (k.size() < 5) {
            logSpectral("acs (K) spectral values array must have at least 5 elements.");
        } else {
            if (!fromFile) n = hvusd::VtArray<float>(k.size(), sgIor);
            if (n.size() < 5) {
                logSpectral("rcs (N) spectral values array must have at least 5 elements.");
            } else {
                nPairs = spreadPairs(n, acsStart, acsEnd, fromFile);
                kPairs = spreadPairs(k, acsStart, acsEnd, true);
            }
        }
    }
    const bool usValid = usPairs.size() >= 5;
    const bool nkValid = nPairs.size() >= 5 && kPairs.size() >= 5;

    const auto spectrum = [&]() {
        Node s = findOrCreateNode(nullptr, "spectrum", nodeName + "_spectrum", displayName + " Spectrum");
        s["points"] = pairBuffer(usPairs);
        s.nodePrep();
        return s;
    };
    const auto complexIor = [&]() {
        return findOrCreateNode(nullptr, "complexIor", nodeName + "_ior", displayName + " (N/K)");
    };
    const auto fillNk = [&](Node c, const char* firstLine) {
        c["type"] = "data";
        c["iorN"] = pairBuffer(nPairs);
        c["iorK"] = pairBuffer(kPairs);
        c["data"] = nkText(firstLine, nPairs, kPairs);
    };

    if (in.sgType == "conductor") {
        Node node = findOrCreateNode(nullptr, "conductor", nodeName, displayName);
        node["reflectance"] = in.diffuseColor;
        node["reflectance"] |= usdInputOutput(in.diffuseColorIn, "outColor");
        node["roughness"] = double(in.roughness) * 100.0;
        node["roughness"] |= usdInputOutput(in.roughnessIn, "outAverage");
        if (usValid) {
            const Node s = spectrum();
            node["reflectance"] = s.output("outColor").asRgba(nullptr);
            node["reflectance"] |= s.output("outColor");
        } else if (nkValid) {
            const Node c = complexIor();
            node["reflectance"] = c.output("outColor").asRgba(nullptr);
            node["reflectance"] |= c.output("outColor");
            fillNk(c, "# This data will have no effect, as N/K data are embedded.");
        }
        return node;
    }

    Node node = findOrCreateNode(nullptr, "dielectric", nodeName, displayName);
    node["dispersion"] = in.dispersion;
    node["abbe"] = double(in.abbe);
    if (usValid) {
        const Node s = spectrum();
        node["ior"] = double(sgIor);
        node["transmittance"] = s.output("outColor").asRgba(nullptr);
        node["transmittance"] |= s.output("outColor");
    }
    if (nkValid) {
        const Node c = complexIor();
        node["ior"] = double(sgIor);
        node["ior"] |= c.output("outAverage");
        fillNk(c, "# This data will have no effect, as N/K data are directly embedded.");
    }
    if (erc.valid && irc.valid && tc.valid) {
        Node film = findOrCreateNode(nullptr, "thinFilm", nodeName + "_tf", displayName);
        Node t = findOrCreateNode(nullptr, "complexIor", nodeName + "_tf_ior", displayName + " (ERC/IRC/TC)");
        node["ior"] = double(sgIor);
        node["thinFilm"] = film;
        film["ior"] = double(sgIor);
        film["ior"] |= t.output("outAverage");
        t["type"] = "data";
        t["data"] = "This data will have no effect, as ERC/IRC/TC data are directly embedded.";
        t["ercCols"] = static_cast<unsigned long>(erc.columns);
        t["ircCols"] = static_cast<unsigned long>(irc.columns);
        t["tcCols"] = static_cast<unsigned long>(tc.columns);
        t["ercData"] = pairBuffer(erc.pairs);
        t["ircData"] = pairBuffer(irc.pairs);
        t["tcData"] = pairBuffer(tc.pairs);
    }
    return node;
}

} // namespace hv::didod_sdk
