#pragma once
// One layer in memory: specs keyed by path, each a kind and named fields. The text reader and
// any other layer reader fill the same structure; composition reads only this.
//
// Field names, by spec kind (values as VtValue):
//   pseudo root  defaultPrim (token), upAxis (token), metersPerUnit (double), subLayers
//                (string vector), subLayerOffsets (layer offset vector), renderSettingsPrimPath
//                (string), primChildren (token vector), any other layer metadata
//   prim         specifier, typeName (token), primChildren, properties (token vectors),
//                primOrder (token vector), references (reference list op), payload (payload list
//                op), inherits, specializes (path list ops), variantSetNames (string list op),
//                variantSelection (variant-selection map), apiSchemas (token list op), active,
//                instanceable (bool), kind (token), customData (dictionary), ...
//   attribute    typeName (token), default, timeSamples, variability, custom (bool),
//                connectionPaths (path list op), interpolation, elementSize, ...
//   relationship targetPaths (path list op), variability, custom
//   variant set  variantChildren (token vector); path "/Prim{set=}"
//   variant      the fields of a prim; path "/Prim{set=sel}"
#include "didod_sdk/usdstage/Value.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace hvusd {

enum class SdfSpecType : uint8_t { Unknown, Attribute, Prim, PseudoRoot, Relationship, Variant, VariantSet };

struct SdfSpec {
    SdfSpecType type = SdfSpecType::Unknown;
    std::vector<std::pair<TfToken, VtValue>> fields;
    const VtValue* field(const std::string& name) const
    {
        for (auto& f : fields)
            if (f.first == name) return &f.second;
        return nullptr;
    }
    void set(const std::string& name, VtValue v)
    {
        for (auto& f : fields)
            if (f.first == name) {
                f.second = std::move(v);
                return;
            }
        fields.emplace_back(TfToken(name), std::move(v));
    }
    template <class T>
    T get(const std::string& name, const T& def = T()) const
    {
        const VtValue* v = field(name);
        return v ? v->GetWithDefault<T>(def) : def;
    }
};

// The prim specs one layer (and one stage) holds at most, 2,000,000: the readers skip the rest
// without holding them, so that memory stays bounded whatever the file's size. Tests lower it.
inline size_t& maxLayerPrims()
{
    static size_t limit = 2000000;
    return limit;
}

class SdfLayer {
public:
    // The identifier: an absolute file path, or "<package>.usdz[<inner path>]".
    std::string identifier;
    std::unordered_map<std::string, SdfSpec> specs;
    size_t primSpecs = 0;    // prim specs held
    size_t skippedPrims = 0; // prims beyond maxLayerPrims() not held (text: whole blocks)

    const SdfSpec* spec(const SdfPath& p) const
    {
        auto it = specs.find(p.GetString());
        return it == specs.end() ? nullptr : &it->second;
    }
    SdfSpec& specAt(const SdfPath& p, SdfSpecType type)
    {
        SdfSpec& s = specs[p.GetString()];
        if (s.type == SdfSpecType::Unknown) s.type = type;
        return s;
    }
    const SdfSpec* pseudoRoot() const { return spec(SdfPath::AbsoluteRootPath()); }
    size_t specCount() const { return specs.size(); }
    const std::string& GetIdentifier() const { return identifier; }
};
using SdfLayerRefPtr = std::shared_ptr<SdfLayer>;

} // namespace hvusd
