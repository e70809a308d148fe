#pragma once
// Internal state of a composed stage, shared by the stage and object sources.
#include "didod_sdk/usdstage/Assets.h"
#include "didod_sdk/usdstage/Schema.h"
#include "didod_sdk/usdstage/Stage.h"

#include <map>
#include <set>
#include <unordered_map>

namespace hvusd::detail {

struct PrimData {
    StageData* stage = nullptr;
    bool expired = false;
    SdfPath path;
    TfToken name;
    TfToken typeName;
    PrimData* parent = nullptr;
    std::vector<PrimData*> children;
    std::vector<Site> sites; // strongest first
    SdfSpecifier specifier = SdfSpecifierOver;
    bool active = true;
    bool defined = false;
    bool abstract = false;
    bool loaded = true;
    bool hasPayload = false;
    bool instance = false;
    bool isPrototype = false;
    bool inPrototype = false;
    PrimData* prototype = nullptr;
    const SchemaInfo* schema = nullptr;
    TfTokenVector apiSchemas; // applied, composed
};

struct StageData {
    std::weak_ptr<UsdStage> self;
    AssetStore assets;
    std::map<std::string, SdfLayerRefPtr> layers;
    std::vector<SdfLayerRefPtr> layerOrder;
    SdfLayerRefPtr root;
    std::map<const SdfLayer*, std::vector<const SdfLayer*>> stacks;
    std::unordered_map<std::string, std::shared_ptr<PrimData>> prims;
    std::shared_ptr<PrimData> pseudoRoot;
    std::vector<PrimData*> prototypes;
    std::map<std::string, PrimData*> prototypeByKey;
    std::set<std::string> unloaded;
    bool loadAll = true;
    bool overBudget = false;

    const std::vector<const SdfLayer*>& stack(const SdfLayer* l) const;
    // Calls f(spec, layer, site) for every spec at the path relative to each site, strongest
    // first; f returns false to stop.
    template <class F>
    void forEachOpinion(const std::vector<Site>& sites, const std::string& property, F&& f) const
    {
        for (const Site& s : sites) {
            const std::string key
                = property.empty() ? s.path.GetString() : s.path.GetString() + "." + property;
            for (const SdfLayer* l : stack(s.layer)) {
                auto it = l->specs.find(key);
                if (it != l->specs.end() && !f(it->second, l, s)) return;
            }
        }
    }
    // A path written at a site, in stage namespace.
    static SdfPath mapToStage(const Site& s, const SdfPath& p);
};

} // namespace hvusd::detail
