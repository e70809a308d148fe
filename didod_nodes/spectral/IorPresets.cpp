#include "didod_nodes/spectral/IorPresets.h"

#include <vector>

#include "didod/core/color/DataTable.h"

HV_DECLARE_EMBEDDED_WEAK(didodIorPresets)

namespace hv::didod_nodes {

namespace {

struct PresetShape {
    const char* name;
    const char* group;
    unsigned long nRows;
    unsigned long kRows; // 0: no k table
};

// The order of the embedded file (spectral/data/ior_presets.txt): n then k per preset.
constexpr PresetShape kPresets[] = {
    {"acetone", "liquid", 101, 0},
    {"benzene", "liquid", 101, 0},
    {"water", "liquid", 169, 169},
    {"baf10", "glass", 101, 21},
    {"bk7", "glass", 101, 25},
    {"soda_lime_bronze", "glass", 101, 105},
    {"soda_lime_clear", "glass", 101, 106},
    {"soda_lime_green", "glass", 101, 105},
    {"soda_lime_grey", "glass", 101, 105},
    {"aluminum", "metal", 200, 200},
    {"brass", "metal", 611, 611},
    {"copper", "metal", 200, 200},
    {"gold", "metal", 200, 200},
    {"iron", "metal", 49, 49},
    {"lead", "metal", 72, 72},
    {"mercury", "metal", 76, 76},
    {"platinum", "metal", 200, 200},
    {"silver", "metal", 200, 200},
    {"titanium", "metal", 49, 49},
    {"cellulose", "plastic", 101, 0},
    {"nas21", "plastic", 101, 0},
    {"optorez1330", "plastic", 101, 0},
    {"pmma", "plastic", 101, 0},
    {"polycarbonate", "plastic", 101, 0},
    {"polystyrene", "plastic", 101, 0},
    {"pvp", "plastic", 101, 26},
    {"zeonexE48R", "plastic", 101, 0},
    {"diamond", "crystal", 176, 176},
    {"germanium", "crystal", 46, 46},
    {"ice", "crystal", 486, 486},
    {"quartz", "crystal", 101, 0},
    {"salt", "crystal", 101, 0},
    {"sapphire", "crystal", 101, 0},
    {"silicon", "crystal", 129, 129},
    {"acetylene", "soot", 13, 13},
    {"diesel", "soot", 304, 304},
    {"propane", "soot", 13, 13},
};
constexpr unsigned long kCount = sizeof(kPresets) / sizeof(kPresets[0]);
constexpr const char* kGroups[] = {"liquid", "glass", "metal", "plastic", "crystal", "soot"};

constexpr unsigned long totalNumbers()
{
    unsigned long rows = 0;
    for (const PresetShape& p : kPresets) rows += p.nRows + p.kRows;
    return rows * 2;
}

struct PresetTables {
    SpectralPairs n[kCount];
    SpectralPairs k[kCount];
};

SpectralPairs takeRows(const std::vector<double>& numbers, unsigned long& at, unsigned long rows)
{
    SpectralPairs t;
    t.reserve(rows);
    for (unsigned long r = 0; r < rows; ++r, at += 2) t.push_back({{numbers[at], numbers[at + 1]}});
    return t;
}

// Built once from the embedded text, read-only afterwards.
const PresetTables& tables()
{
    static const PresetTables* const built = [] {
        auto* t = new PresetTables();
        const std::vector<double> v = HV_EMBEDDED_NUMBERS(didodIorPresets, "ior_presets", totalNumbers());
        if (v.empty()) return t;
        unsigned long at = 0;
        for (unsigned long i = 0; i < kCount; ++i) {
            t->n[i] = takeRows(v, at, kPresets[i].nRows);
            t->k[i] = takeRows(v, at, kPresets[i].kRows);
        }
        return t;
    }();
    return *built;
}

// A copy of exactly its size; an empty table gives no storage at all.
SpectralPairs copyOf(const SpectralPairs& t) { return t.size ? t : SpectralPairs(); }

long presetIndex(const hv::String& name)
{
    for (unsigned long i = 0; i < kCount; ++i)
        if (name == kPresets[i].name) return long(i);
    return -1;
}

} // namespace

hv::StringVector iorPresetGroups()
{
    hv::StringVector out;
    for (const char* g : kGroups) out.push_back(hv::String(g));
    return out;
}

hv::StringVector iorPresetNames()
{
    hv::StringVector out;
    for (const PresetShape& p : kPresets) out.push_back(hv::String(p.name));
    return out;
}

hv::StringVector iorPresetGroupNames(const hv::String& group)
{
    hv::StringVector out;
    for (const char* g : kGroups) {
        if (group != g) continue;
        for (const PresetShape& p : kPresets)
            if (hv::String(p.group) == g) out.push_back(hv::String(p.name));
    }
    return out;
}

SpectralPairs iorPresetN(const hv::String& name)
{
    const long i = presetIndex(name);
    return i < 0 ? SpectralPairs() : copyOf(tables().n[i]);
}

SpectralPairs iorPresetK(const hv::String& name)
{
    const long i = presetIndex(name);
    return i < 0 ? SpectralPairs() : copyOf(tables().k[i]);
}

} // namespace hv::didod_nodes
