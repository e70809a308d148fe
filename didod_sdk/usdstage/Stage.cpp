#include "didod_sdk/usdstage/Diagnostic.h"
#include "didod_sdk/usdstage/Stop.h"
#include "didod_sdk/usdstage/StageData.h"
#include "didod_sdk/usdstage/TextReader.h"
#include "didod_sdk/usdstage/crate/CrateReader.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <unistd.h>

namespace hvusd {

namespace detail {

namespace {
constexpr size_t kMaxArcDepth = 64;
constexpr int kMaxNamespaceDepth = 256;
constexpr int kMaxSublayerDepth = 64;

const std::vector<const SdfLayer*> kNoStack;

void postError(const std::string& s) { TfDiagnosticMgr::GetInstance().PostError(s); }
void postWarning(const std::string& s) { TfDiagnosticMgr::GetInstance().PostWarning(s); }

bool endsWithNoCase(const std::string& s, const char* suffix)
{
    size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower((unsigned char)s[s.size() - n + i]) != std::tolower((unsigned char)suffix[i]))
            return false;
    return true;
}
} // namespace

const std::vector<const SdfLayer*>& StageData::stack(const SdfLayer* l) const
{
    auto it = stacks.find(l);
    return it == stacks.end() ? kNoStack : it->second;
}

SdfPath StageData::mapToStage(const Site& s, const SdfPath& p)
{
    SdfPath out = p;
    if (!s.srcRoot.IsEmpty() && p.HasPrefix(s.srcRoot)) out = p.ReplacePrefix(s.srcRoot, s.dstRoot);
    return out.StripAllVariantSelections();
}

// Builds the composed prim tree of a stage.
class Composer {
public:
    explicit Composer(StageData& d) : d_(d) { }

    enum class LoadResult { Ok, Missing, Broken };

    // Reads a layer once per stage; a missing file or a fault gives null and the reason.
    const SdfLayer* layer(const std::string& id, LoadResult* result, std::string* why)
    {
        auto it = d_.layers.find(id);
        if (it != d_.layers.end()) {
            *result = it->second ? LoadResult::Ok : LoadResult::Broken;
            if (!it->second) *why = id + ": the layer could not be read";
            return it->second.get();
        }
        if (endsWithNoCase(id, ".abc")) {
            *result = LoadResult::Broken;
            *why = id + ": Alembic files cannot be read by this build";
            d_.layers[id] = nullptr;
            return nullptr;
        }
        std::string bytes;
        if (!d_.assets.exists(id)) {
            *result = LoadResult::Missing;
            *why = id + ": no such layer";
            return nullptr;
        }
        if (!d_.assets.read(id, &bytes, why)) {
            *result = LoadResult::Broken;
            d_.layers[id] = nullptr;
            return nullptr;
        }
        auto l = std::make_shared<SdfLayer>();
        l->identifier = id;
        // The reader is chosen by content: ".usd" names either kind.
        bool ok;
        if (isCrateLayer(bytes.data(), bytes.size())) {
            std::string warning;
            ok = readCrateLayer(bytes.data(), bytes.size(), id, *l, why, &warning);
            if (ok && !warning.empty()) postWarning(warning);
        } else {
            ok = readTextLayer(bytes.data(), bytes.size(), id, *l, why);
        }
        if (!ok) {
            *result = LoadResult::Broken;
            d_.layers[id] = nullptr;
            return nullptr;
        }
        if (l->skippedPrims)
            postError(id + ": the layer holds more than " + std::to_string(maxLayerPrims()) + " prims; "
                + std::to_string(l->skippedPrims) + " more are skipped");
        *result = LoadResult::Ok;
        d_.layers[id] = l;
        d_.layerOrder.push_back(l);
        buildStack(l.get());
        return l.get();
    }

    // The layer and its sublayers, strongest first.
    void buildStack(const SdfLayer* l)
    {
        std::vector<const SdfLayer*> out;
        std::vector<const SdfLayer*> chain;
        addToStack(l, out, chain);
        d_.stacks[l] = std::move(out);
    }

    void addToStack(const SdfLayer* l, std::vector<const SdfLayer*>& out, std::vector<const SdfLayer*>& chain)
    {
        if (std::find(chain.begin(), chain.end(), l) != chain.end()) {
            postError(l->identifier + ": the sublayers form a cycle; the repeated sublayer is skipped");
            return;
        }
        if (chain.size() >= size_t(kMaxSublayerDepth)) {
            postError(l->identifier + ": sublayers nested deeper than " + std::to_string(kMaxSublayerDepth));
            return;
        }
        if (std::find(out.begin(), out.end(), l) != out.end()) return;
        out.push_back(l);
        chain.push_back(l);
        const SdfSpec* root = l->pseudoRoot();
        if (root) {
            auto subs = root->get<std::vector<std::string>>("subLayers");
            for (const std::string& s : subs) {
                std::string id = d_.assets.anchor(l->identifier, s);
                LoadResult r;
                std::string why;
                auto it = d_.layers.find(id);
                const SdfLayer* sub = it != d_.layers.end() ? it->second.get() : nullptr;
                if (it == d_.layers.end())
                    sub = layerNoStack(id, &r, &why);
                else if (!sub)
                    continue;
                if (!sub) {
                    if (r == LoadResult::Missing)
                        postWarning(l->identifier + ": cannot find the sublayer @" + s + "@; it is skipped");
                    else
                        postError(why);
                    continue;
                }
                addToStack(sub, out, chain);
            }
        }
        chain.pop_back();
    }

    const SdfLayer* layerNoStack(const std::string& id, LoadResult* r, std::string* why)
    {
        // Sublayers are read without building stacks of their own first: their stack is built
        // on demand when an arc targets them.
        const SdfLayer* l = layer(id, r, why);
        return l;
    }

    bool hasSpec(const Site& s) const
    {
        for (const SdfLayer* l : d_.stack(s.layer))
            if (l->specs.count(s.path.GetString())) return true;
        return false;
    }

    static bool sameSite(const Site& a, const Site& b) { return a.layer == b.layer && a.path == b.path; }

    // Composed list op of a field at one site, with the layer that wrote each item.
    template <class T>
    std::vector<std::pair<T, const SdfLayer*>> composeList(const Site& s, const char* field)
    {
        std::vector<T> items;
        std::vector<std::pair<T, const SdfLayer*>> owners;
        const auto& st = d_.stack(s.layer);
        for (auto it = st.rbegin(); it != st.rend(); ++it) {
            const SdfSpec* spec = (*it)->spec(s.path);
            if (!spec) continue;
            const VtValue* v = spec->field(field);
            if (!v || !v->IsHolding<SdfListOp<T>>()) continue;
            const auto& op = v->UncheckedGet<SdfListOp<T>>();
            op.ApplyOperations(&items);
            for (const T& x : op.isExplicit ? op.explicitItems : op.prependedItems)
                owners.emplace_back(x, *it);
            for (const T& x : op.appendedItems) owners.emplace_back(x, *it);
            for (const T& x : op.addedItems) owners.emplace_back(x, *it);
        }
        std::vector<std::pair<T, const SdfLayer*>> out;
        for (const T& x : items) {
            const SdfLayer* owner = s.layer;
            for (auto o = owners.rbegin(); o != owners.rend(); ++o)
                if (o->first == x) {
                    owner = o->second;
                    break;
                }
            out.emplace_back(x, owner);
        }
        return out;
    }

    // The strongest variant selection for a set among the given sites.
    bool selectionIn(const std::vector<Site>& sites, const std::string& set, std::string* sel)
    {
        bool found = false;
        d_.forEachOpinion(sites, std::string(), [&](const SdfSpec& spec, const SdfLayer*, const Site&) {
            const VtValue* v = spec.field("variantSelection");
            if (v && v->IsHolding<SdfVariantSelectionMap>()) {
                auto& m = v->UncheckedGet<SdfVariantSelectionMap>();
                auto it = m.find(set);
                if (it != m.end()) {
                    *sel = it->second;
                    found = true;
                    return false;
                }
            }
            return true;
        });
        return found;
    }

    struct Expansion {
        const SdfPath& stagePath;
        std::vector<Site>& out;
        std::vector<Site>& specializes;
        const std::vector<Site>& weaker; // ancestral sites not yet expanded
        std::vector<Site> chain;
    };

    bool admit(Expansion& x, const Site& from, const Site& target, const char* arc)
    {
        for (const Site& c : x.chain)
            if (sameSite(c, target)
                || (c.layer == target.layer && c.path.HasPrefix(target.path) && c.path != target.path
                    && !c.path.ContainsPrimVariantSelection())) {
                postError(from.layer->identifier + ": the " + std::string(arc) + " of <"
                    + from.path.GetString() + "> to <" + target.path.GetString()
                    + "> forms a cycle; the arc is skipped");
                return false;
            }
        if (x.chain.size() >= kMaxArcDepth) {
            postError(from.layer->identifier + ": arcs nested deeper than " + std::to_string(kMaxArcDepth)
                + " at <" + x.stagePath.GetString() + ">; the arc is skipped");
            return false;
        }
        for (const Site& s : x.out)
            if (sameSite(s, target)) return false;
        return true;
    }

    void expand(Expansion& x, const Site& site)
    {
        for (const Site& s : x.out)
            if (sameSite(s, site)) return;
        x.out.push_back(site);
        x.chain.push_back(site);
        // Inherits.
        for (auto& [path, owner] : composeList<SdfPath>(site, "inherits")) {
            SdfPath t = path.MakeAbsolutePath(site.path);
            Site target {site.layer, t, t, x.stagePath, false};
            if (hasSpec(target) && admit(x, site, target, "inherit")) expand(x, target);
        }
        // Variants.
        std::vector<std::string> sets;
        for (auto& [name, owner] : composeList<std::string>(site, "variantSetNames")) sets.push_back(name);
        for (const std::string& set : sets) {
            std::string sel;
            if (!selectionIn(x.out, set, &sel) && !selectionIn(x.weaker, set, &sel)) continue;
            if (sel.empty()) continue;
            SdfPath vp = site.path.AppendVariantSelection(set, sel);
            Site target {site.layer, vp, vp, x.stagePath, false};
            if (hasSpec(target) && admit(x, site, target, "variant")) expand(x, target);
        }
        // References, then payloads.
        for (auto& [ref, owner] : composeList<SdfReference>(site, "references"))
            arcTo(x, site, owner, ref.assetPath, ref.primPath, "reference");
        bool payloads = false;
        for (auto& [pl, owner] : composeList<SdfPayload>(site, "payload")) {
            payloads = true;
            if (loadPayloads_) arcTo(x, site, owner, pl.assetPath, pl.primPath, "payload");
        }
        if (payloads) sawPayload_ = true;
        for (auto& [path, owner] : composeList<SdfPath>(site, "specializes")) {
            SdfPath t = path.MakeAbsolutePath(site.path);
            Site target {site.layer, t, t, x.stagePath, false};
            if (hasSpec(target) && admit(x, site, target, "specialize")) x.specializes.push_back(target);
        }
        x.chain.pop_back();
    }

    void arcTo(Expansion& x, const Site& site, const SdfLayer* owner, const std::string& asset,
        const SdfPath& primPath, const char* arc)
    {
        const SdfLayer* targetLayer = site.layer;
        if (!asset.empty()) {
            std::string id = d_.assets.anchor(owner->identifier, asset);
            LoadResult r;
            std::string why;
            targetLayer = layer(id, &r, &why);
            if (!targetLayer) {
                if (r == LoadResult::Missing)
                    postWarning(owner->identifier + ": cannot find the layer @" + asset + "@ of the " + arc
                        + " at <" + x.stagePath.GetString() + ">; the arc is skipped");
                else
                    postError(why);
                return;
            }
            if (!d_.stacks.count(targetLayer)) buildStack(targetLayer);
        }
        SdfPath target = primPath;
        if (target.IsEmpty()) {
            const SdfSpec* root = targetLayer->pseudoRoot();
            TfToken def = root ? root->get<TfToken>("defaultPrim") : TfToken();
            if (def.IsEmpty()) {
                postWarning(owner->identifier + ": the " + std::string(arc) + " at <"
                    + x.stagePath.GetString() + "> names @" + asset
                    + "@, which has no default prim; the arc is skipped");
                return;
            }
            target = def.GetString()[0] == '/' ? SdfPath(def.GetString())
                                               : SdfPath::AbsoluteRootPath().AppendChild(def);
        } else if (!target.IsAbsolutePath()) {
            target = target.MakeAbsolutePath(site.path);
        }
        Site t {targetLayer, target, target, x.stagePath, false};
        if (!hasSpec(t)) {
            postWarning(owner->identifier + ": the " + std::string(arc) + " at <" + x.stagePath.GetString()
                + "> names <" + target.GetString() + ">"
                + (asset.empty() ? std::string() : " in @" + asset + "@")
                + ", which does not exist; the arc is skipped");
            return;
        }
        if (admit(x, site, t, arc)) expand(x, t);
    }

    // The sites of a prim from its parent's sites (ancestral) and the arcs found on the way.
    std::vector<Site> compose(
        const SdfPath& stagePath, const std::vector<Site>& ancestral, bool loadPayloads, bool* payload)
    {
        loadPayloads_ = loadPayloads;
        sawPayload_ = false;
        std::vector<Site> out, specs;
        for (size_t i = 0; i < ancestral.size(); ++i) {
            std::vector<Site> weaker(ancestral.begin() + long(i) + 1, ancestral.end());
            Expansion x {stagePath, out, specs, weaker, {}};
            expand(x, ancestral[i]);
        }
        // Specializes are weaker than everything else; their own arcs follow each of them.
        for (size_t i = 0; i < specs.size(); ++i) {
            std::vector<Site> none;
            std::vector<Site> more;
            Expansion x {stagePath, out, more, none, {}};
            expand(x, specs[i]);
            specs.insert(specs.end(), more.begin(), more.end());
            if (specs.size() > 4096) break;
        }
        *payload = sawPayload_;
        return out;
    }

    bool payloadLoaded(const SdfPath& p) const
    {
        if (!d_.loadAll) return false;
        for (const std::string& u : d_.unloaded)
            if (p.HasPrefix(SdfPath(u))) return false;
        return true;
    }

    void fill(PrimData& p)
    {
        bool haveSpecifier = false, haveType = false, haveActive = false, haveInstanceable = false;
        bool instanceable = false;
        SdfTokenListOp none;
        std::vector<const SdfTokenListOp*> apiOps;
        d_.forEachOpinion(p.sites, std::string(), [&](const SdfSpec& s, const SdfLayer*, const Site&) {
            for (auto& [k, v] : s.fields) {
                const std::string& key = k.GetString();
                if (key == "specifier" && !haveSpecifier && v.IsHolding<SdfSpecifier>()) {
                    SdfSpecifier sp = v.UncheckedGet<SdfSpecifier>();
                    if (sp != SdfSpecifierOver) {
                        p.specifier = sp;
                        haveSpecifier = true;
                    }
                } else if (key == "typeName" && !haveType && v.IsHolding<TfToken>()) {
                    p.typeName = v.UncheckedGet<TfToken>();
                    haveType = true;
                } else if (key == "active" && !haveActive && v.IsHolding<bool>()) {
                    p.active = v.UncheckedGet<bool>();
                    haveActive = true;
                } else if (key == "instanceable" && !haveInstanceable && v.IsHolding<bool>()) {
                    instanceable = v.UncheckedGet<bool>();
                    haveInstanceable = true;
                } else if (key == "apiSchemas" && v.IsHolding<SdfTokenListOp>()) {
                    apiOps.push_back(&v.UncheckedGet<SdfTokenListOp>());
                }
            }
            return true;
        });
        std::vector<TfToken> apis;
        for (auto it = apiOps.rbegin(); it != apiOps.rend(); ++it) (*it)->ApplyOperations(&apis);
        p.apiSchemas = std::move(apis);
        p.schema = findSchema(p.typeName.GetString());
        if (p.schema && p.schema->api) p.schema = nullptr;
        if (!haveSpecifier) p.specifier = SdfSpecifierOver;
        PrimData* parent = p.parent;
        p.defined = p.specifier != SdfSpecifierOver
            && (!parent || parent->defined || parent == d_.pseudoRoot.get() || parent->isPrototype);
        p.abstract = p.specifier == SdfSpecifierClass || (parent && parent->abstract);
        if (parent && !parent->active) p.active = false;
        p.instance = instanceable
            && std::any_of(p.sites.begin(), p.sites.end(), [](const Site& s) { return !s.local; });
    }

    // Child names: the strongest site's order, then names only weaker sites bring; reorders
    // of the strongest opinion that has one.
    TfTokenVector childNames(const std::vector<Site>& sites)
    {
        TfTokenVector names;
        std::set<std::string> seen;
        const TfTokenVector* order = nullptr;
        d_.forEachOpinion(sites, std::string(), [&](const SdfSpec& s, const SdfLayer*, const Site&) {
            if (const VtValue* v = s.field("primChildren"); v && v->IsHolding<TfTokenVector>())
                for (const TfToken& t : v->UncheckedGet<TfTokenVector>())
                    if (seen.insert(t.GetString()).second) names.push_back(t);
            if (!order)
                if (const VtValue* v = s.field("primOrder"); v && v->IsHolding<TfTokenVector>())
                    order = &v->UncheckedGet<TfTokenVector>();
            return true;
        });
        if (order && !order->empty()) {
            SdfTokenListOp op;
            op.orderedItems = *order;
            op.ApplyOperations(&names);
        }
        return names;
    }

    PrimData* newPrim(const SdfPath& path, PrimData* parent)
    {
        auto p = std::make_shared<PrimData>();
        p->stage = &d_;
        p->path = path;
        p->name = path.GetNameToken();
        p->parent = parent;
        p->inPrototype = parent && (parent->isPrototype || parent->inPrototype);
        PrimData* raw = p.get();
        d_.prims[path.GetString()] = std::move(p);
        return raw;
    }

    void children(PrimData& p, int depth)
    {
        if (!p.active || p.instance) return;
        if (depth > kMaxNamespaceDepth) {
            postError("<" + p.path.GetString() + ">: namespace nested deeper than "
                + std::to_string(kMaxNamespaceDepth) + " levels; its children are skipped");
            return;
        }
        for (const TfToken& name : childNames(p.sites)) {
            if (StopRequested()) return;
            if (d_.prims.size() >= maxLayerPrims()) {
                if (!d_.overBudget)
                    postError("the stage holds more than " + std::to_string(maxLayerPrims())
                        + " prims; the rest are skipped");
                d_.overBudget = true;
                return;
            }
            SdfPath cp = p.path.AppendChild(name);
            std::vector<Site> anc;
            for (const Site& s : p.sites) {
                Site c {s.layer, s.path.AppendChild(name), s.srcRoot, s.dstRoot, s.local};
                if (hasSpec(c)) anc.push_back(std::move(c));
            }
            if (anc.empty()) continue;
            PrimData* c = newPrim(cp, &p);
            bool payload = false;
            bool load = payloadLoaded(cp) && p.loaded;
            c->sites = compose(cp, anc, load, &payload);
            c->hasPayload = payload;
            c->loaded = p.loaded && (!payload || load);
            fill(*c);
            p.children.push_back(c);
            if (c->instance) instance(*c);
            children(*c, depth + 1);
        }
    }

    void instance(PrimData& inst)
    {
        std::string key;
        std::vector<Site> protoSites;
        for (const Site& s : inst.sites)
            if (!s.local) {
                key += s.layer->identifier + "\n" + s.path.GetString() + "\n";
                protoSites.push_back(s);
            }
        auto it = d_.prototypeByKey.find(key);
        if (it != d_.prototypeByKey.end()) {
            inst.prototype = it->second;
            return;
        }
        SdfPath pp = SdfPath::AbsoluteRootPath().AppendChild(
            "__Prototype_" + std::to_string(d_.prototypes.size() + 1));
        PrimData* proto = newPrim(pp, d_.pseudoRoot.get());
        proto->isPrototype = true;
        for (Site& s : protoSites) {
            s.srcRoot = s.path;
            s.dstRoot = pp;
        }
        proto->sites = std::move(protoSites);
        proto->hasPayload = inst.hasPayload;
        proto->loaded = inst.loaded;
        fill(*proto);
        proto->instance = false;
        proto->defined = true;
        proto->active = true;
        proto->abstract = false;
        d_.prototypes.push_back(proto);
        d_.prototypeByKey[key] = proto;
        inst.prototype = proto;
        children(*proto, 1);
    }

    void run()
    {
        for (auto& [k, p] : d_.prims) p->expired = true;
        d_.prims.clear();
        d_.prototypes.clear();
        d_.prototypeByKey.clear();
        d_.overBudget = false;
        PrimData* root = newPrim(SdfPath::AbsoluteRootPath(), nullptr);
        d_.pseudoRoot = d_.prims["/"];
        root->sites.push_back(Site {d_.root.get(), SdfPath::AbsoluteRootPath(), SdfPath(), SdfPath(), true});
        root->defined = true;
        root->specifier = SdfSpecifierDef;
        children(*root, 0);
    }

private:
    StageData& d_;
    bool loadPayloads_ = true;
    bool sawPayload_ = false;
};

} // namespace detail

using detail::PrimData;
using detail::Site;
using detail::StageData;

// --- stage ------------------------------------------------------------------------------------

UsdStage::UsdStage() : data_(std::make_unique<StageData>()) { }

UsdStage::~UsdStage()
{
    for (auto& [k, p] : data_->prims) p->expired = true;
}

UsdStageRefPtr UsdStage::Open(const std::string& pathIn, InitialLoadSet load)
{
    return Open(pathIn, load, std::string());
}

UsdStageRefPtr UsdStage::Open(
    const std::string& pathIn, InitialLoadSet load, const std::string& packageFolder)
{
    std::string path = pathIn;
    if (path.empty()) {
        detail::postError("cannot open a stage: the path is empty");
        return nullptr;
    }
    if (path[0] != '/') {
        char buf[4096];
        if (getcwd(buf, sizeof buf)) path = std::string(buf) + "/" + path;
    }
    path = detail::normalizePath(path);
    UsdStageRefPtr stage(new UsdStage());
    StageData& d = *stage->data_;
    d.self = stage;
    d.loadAll = load == LoadAll;
    d.assets.confineTo(packageFolder);
    std::string id = path;
    std::string why;
    if (detail::isPackagePath(path) && !detail::splitPackagePath(path, &id, &why)) {
        if (!d.assets.exists(path)) {
            detail::postError(path + ": no such file");
            return nullptr;
        }
        if (!d.assets.packageRoot(path, &id, &why)) {
            detail::postError(why);
            return nullptr;
        }
    } else {
        id = path;
    }
    detail::Composer c(d);
    detail::Composer::LoadResult r;
    why.clear();
    const SdfLayer* root = c.layer(id, &r, &why);
    if (!root) {
        detail::postError(r == detail::Composer::LoadResult::Missing ? path + ": no such file" : why);
        return nullptr;
    }
    d.root = d.layers[id];
    c.run();
    // A stop during the composition leaves it incomplete: no stage.
    if (StopRequested()) return nullptr;
    return stage;
}

UsdPrim UsdStage::GetPseudoRoot() const { return UsdPrim(data_->pseudoRoot); }

UsdPrim UsdStage::GetPrimAtPath(const SdfPath& path) const
{
    auto it = data_->prims.find(path.GetString());
    return it == data_->prims.end() ? UsdPrim() : UsdPrim(it->second);
}

UsdPrim UsdStage::GetDefaultPrim() const
{
    const SdfSpec* root = data_->root ? data_->root->pseudoRoot() : nullptr;
    TfToken def = root ? root->get<TfToken>("defaultPrim") : TfToken();
    if (def.IsEmpty()) return UsdPrim();
    return GetPrimAtPath(
        def.GetString()[0] == '/' ? SdfPath(def.GetString()) : SdfPath::AbsoluteRootPath().AppendChild(def));
}

std::vector<UsdPrim> UsdStage::GetPrototypes() const
{
    std::vector<UsdPrim> out;
    for (PrimData* p : data_->prototypes) out.push_back(GetPrimAtPath(p->path));
    return out;
}

void UsdStage::Unload(const SdfPath& path)
{
    if (path.IsAbsoluteRootPath()) {
        data_->unloaded.clear();
        data_->loadAll = false;
    } else {
        data_->unloaded.insert(path.GetString());
    }
    detail::Composer(*data_).run();
}

void UsdStage::Load(const SdfPath& path)
{
    if (path.IsAbsoluteRootPath()) {
        data_->unloaded.clear();
        data_->loadAll = true;
    } else {
        for (auto it = data_->unloaded.begin(); it != data_->unloaded.end();)
            it = SdfPath(*it).HasPrefix(path) ? data_->unloaded.erase(it) : std::next(it);
    }
    detail::Composer(*data_).run();
}

SdfLayerRefPtr UsdStage::Flatten(bool) const { return data_->root; }
SdfLayerRefPtr UsdStage::GetRootLayer() const { return data_->root; }

VtValue UsdStage::GetMetadata(const std::string& key) const
{
    const SdfSpec* root = data_->root ? data_->root->pseudoRoot() : nullptr;
    const VtValue* v = root ? root->field(key) : nullptr;
    return v ? *v : VtValue();
}

bool UsdStage::HasAuthoredMetadata(const std::string& key) const { return !GetMetadata(key).IsEmpty(); }

std::vector<SdfLayerRefPtr> UsdStage::GetUsedLayers() const { return data_->layerOrder; }

std::string UsdStage::ResolveAssetPath(const SdfLayer* anchor, const std::string& assetPath) const
{
    std::string id = data_->assets.anchor(anchor ? anchor->identifier : std::string(), assetPath);
    return !id.empty() && data_->assets.exists(id) ? id : std::string();
}

// --- objects ----------------------------------------------------------------------------------

bool UsdObject::primAlive() const { return prim_ && !prim_->expired; }

bool UsdObject::IsValid() const
{
    if (!primAlive()) return false;
    if (kind_ == Kind::Prim) return true;
    int k = UsdPrim(prim_).propertyKind(prop_);
    return kind_ == Kind::Attribute ? k == 1 : k == 2;
}

SdfPath UsdObject::GetPath() const
{
    if (!prim_) return SdfPath();
    return kind_ == Kind::Prim ? prim_->path : prim_->path.AppendProperty(prop_);
}

TfToken UsdObject::GetName() const
{
    if (!prim_) return TfToken();
    return kind_ == Kind::Prim ? prim_->name : prop_;
}

UsdPrim UsdObject::GetPrim() const { return UsdPrim(prim_); }

UsdStagePtr UsdObject::GetStage() const { return primAlive() ? prim_->stage->self.lock() : nullptr; }

template <class F>
void UsdObject::forEachPropertySpec(F&& f) const
{
    if (!primAlive()) return;
    prim_->stage->forEachOpinion(prim_->sites, prop_.GetString(), f);
}

namespace {
// Stronger dictionary entries win; dictionaries merge key by key.
void mergeWeaker(VtDictionary& strong, const VtDictionary& weak)
{
    for (auto& [k, v] : weak) {
        auto it = strong.find(k);
        if (it == strong.end())
            strong[k] = v;
        else if (it->second.IsHolding<VtDictionary>() && v.IsHolding<VtDictionary>()) {
            VtDictionary d = it->second.UncheckedGet<VtDictionary>();
            mergeWeaker(d, v.UncheckedGet<VtDictionary>());
            it->second = VtValue(std::move(d));
        }
    }
}
} // namespace

VtValue UsdObject::GetMetadata(const std::string& key) const
{
    if (!primAlive()) return VtValue();
    VtValue result;
    bool dict = false;
    auto visit = [&](const SdfSpec& s, const SdfLayer*, const Site&) {
        const VtValue* v = s.field(key);
        if (!v) return true;
        if (result.IsEmpty()) {
            result = *v;
            dict = v->IsHolding<VtDictionary>();
            return dict;
        }
        if (dict && v->IsHolding<VtDictionary>()) {
            VtDictionary d = result.UncheckedGet<VtDictionary>();
            mergeWeaker(d, v->UncheckedGet<VtDictionary>());
            result = VtValue(std::move(d));
        }
        return true;
    };
    if (kind_ == Kind::Prim)
        prim_->stage->forEachOpinion(prim_->sites, std::string(), visit);
    else
        forEachPropertySpec(visit);
    return result;
}

VtValue UsdObject::GetCustomDataByKey(const TfToken& key) const
{
    VtValue cd = GetMetadata("customData");
    if (!cd.IsHolding<VtDictionary>()) return VtValue();
    const VtDictionary* d = &cd.UncheckedGet<VtDictionary>();
    const std::string& k = key.GetString();
    size_t start = 0;
    for (;;) {
        size_t colon = k.find(':', start);
        std::string part = k.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        auto it = d->find(part);
        if (it == d->end()) return VtValue();
        if (colon == std::string::npos) return it->second;
        if (!it->second.IsHolding<VtDictionary>()) return VtValue();
        d = &it->second.UncheckedGet<VtDictionary>();
        start = colon + 1;
    }
}

// --- properties -------------------------------------------------------------------------------

bool UsdProperty::IsAuthored() const
{
    bool found = false;
    forEachPropertySpec([&](const SdfSpec&, const SdfLayer*, const Site&) {
        found = true;
        return false;
    });
    return found;
}

bool UsdProperty::IsCustom() const
{
    bool custom = false;
    forEachPropertySpec([&](const SdfSpec& s, const SdfLayer*, const Site&) {
        custom = s.get<bool>("custom", false);
        return false;
    });
    return custom;
}

TfToken UsdProperty::GetBaseName() const
{
    const std::string& n = prop_.GetString();
    size_t c = n.rfind(':');
    return c == std::string::npos ? prop_ : TfToken(n.substr(c + 1));
}

TfToken UsdProperty::GetNamespace() const
{
    const std::string& n = prop_.GetString();
    size_t c = n.rfind(':');
    return c == std::string::npos ? TfToken() : TfToken(n.substr(0, c));
}

bool UsdAttribute::IsValid() const
{
    return primAlive() && kind_ == Kind::Attribute && UsdPrim(prim_).propertyKind(prop_) == 1;
}

SdfValueTypeName UsdAttribute::GetTypeName() const
{
    TfToken t;
    forEachPropertySpec([&](const SdfSpec& s, const SdfLayer*, const Site&) {
        if (const VtValue* v = s.field("typeName"); v && v->IsHolding<TfToken>()) {
            t = v->UncheckedGet<TfToken>();
            return false;
        }
        return true;
    });
    if (t.IsEmpty() && primAlive()) {
        if (const SchemaProperty* sp
            = findSchemaProperty(prim_->schema, UsdPrim(prim_).GetAppliedSchemas(), prop_.GetString()))
            return SdfValueTypeName::Find(sp->typeName);
    }
    return SdfValueTypeName::Find(t.GetString());
}

SdfVariability UsdAttribute::GetVariability() const
{
    bool found = false;
    SdfVariability var = SdfVariabilityVarying;
    forEachPropertySpec([&](const SdfSpec& s, const SdfLayer*, const Site&) {
        if (const VtValue* v = s.field("variability"); v && v->IsHolding<SdfVariability>()) {
            var = v->UncheckedGet<SdfVariability>();
            found = true;
            return false;
        }
        return true;
    });
    if (!found && primAlive())
        if (const SchemaProperty* sp
            = findSchemaProperty(prim_->schema, UsdPrim(prim_).GetAppliedSchemas(), prop_.GetString()))
            var = sp->uniform ? SdfVariabilityUniform : SdfVariabilityVarying;
    return var;
}

namespace {
// Asset paths resolve against the layer that wrote them.
VtValue resolveAssets(const VtValue& v, const SdfLayer* layer, StageData& d)
{
    auto one = [&](const SdfAssetPath& a) {
        if (a.GetAssetPath().empty()) return a;
        std::string id = d.assets.anchor(layer->identifier, a.GetAssetPath());
        SdfAssetPath out(a.GetAssetPath(), !id.empty() && d.assets.exists(id) ? id : std::string());
        out.SetAnchoredPath(id);
        return out;
    };
    if (v.IsHolding<SdfAssetPath>()) return VtValue(one(v.UncheckedGet<SdfAssetPath>()));
    if (v.IsHolding<VtArray<SdfAssetPath>>()) {
        VtArray<SdfAssetPath> out;
        for (const SdfAssetPath& a : v.UncheckedGet<VtArray<SdfAssetPath>>()) out.push_back(one(a));
        return VtValue(std::move(out));
    }
    return v;
}

const VtValue* sampleAt(const SdfTimeSampleMap& m, UsdTimeCode t)
{
    if (m.empty()) return nullptr;
    if (t.IsEarliestTime()) return &m.begin()->second;
    auto it = m.upper_bound(t.GetValue());
    if (it == m.begin()) return &it->second;
    return &std::prev(it)->second;
}
} // namespace

VtValue UsdAttribute::resolve(UsdTimeCode time) const
{
    if (!primAlive()) return VtValue();
    VtValue out;
    bool decided = false;
    forEachPropertySpec([&](const SdfSpec& s, const SdfLayer* layer, const Site&) {
        const VtValue* v = nullptr;
        if (!time.IsDefault())
            if (const VtValue* ts = s.field("timeSamples"); ts && ts->IsHolding<SdfTimeSampleMap>())
                v = sampleAt(ts->UncheckedGet<SdfTimeSampleMap>(), time);
        if (!v) v = s.field("default");
        if (!v) return true;
        decided = true;
        if (!v->IsHolding<SdfValueBlock>()) out = resolveAssets(*v, layer, *prim_->stage);
        return false;
    });
    if (decided) return out;
    if (const SchemaProperty* sp
        = findSchemaProperty(prim_->schema, UsdPrim(prim_).GetAppliedSchemas(), prop_.GetString()))
        if (!sp->typeName.empty()) return sp->fallback;
    return VtValue();
}

bool UsdAttribute::Get(VtValue* value, UsdTimeCode time) const
{
    VtValue v = resolve(time);
    if (v.IsEmpty()) return false;
    *value = std::move(v);
    return true;
}

bool UsdAttribute::HasValue() const { return !resolve(UsdTimeCode::EarliestTime()).IsEmpty(); }

bool UsdAttribute::HasAuthoredValue() const
{
    bool found = false;
    forEachPropertySpec([&](const SdfSpec& s, const SdfLayer*, const Site&) {
        const VtValue* d = s.field("default");
        const VtValue* ts = s.field("timeSamples");
        if (d || ts) {
            found = !(d && d->IsHolding<SdfValueBlock>() && !ts);
            return false;
        }
        return true;
    });
    return found;
}

std::vector<double> UsdAttribute::GetTimeSamples() const
{
    std::vector<double> out;
    forEachPropertySpec([&](const SdfSpec& s, const SdfLayer*, const Site&) {
        if (const VtValue* ts = s.field("timeSamples"); ts && ts->IsHolding<SdfTimeSampleMap>()) {
            for (auto& [t, v] : ts->UncheckedGet<SdfTimeSampleMap>()) out.push_back(t);
            return false;
        }
        return !s.field("default");
    });
    return out;
}

bool UsdAttribute::ValueMightBeTimeVarying() const { return GetTimeSamples().size() > 1; }

namespace {
template <class Obj>
bool composeTargets(const Obj& o, const char* field, SdfPathVector* out, bool* authored)
{
    std::vector<std::pair<const SdfPathListOp*, const Site*>> ops;
    o.forEach([&](const SdfSpec& s, const SdfLayer*, const Site& site) {
        if (const VtValue* v = s.field(field); v && v->IsHolding<SdfPathListOp>())
            ops.emplace_back(&v->UncheckedGet<SdfPathListOp>(), &site);
        return true;
    });
    SdfPathVector paths;
    for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
        SdfPathListOp mapped;
        const SdfPathListOp& src = *it->first;
        auto map = [&](const std::vector<SdfPath>& in) {
            std::vector<SdfPath> r;
            for (const SdfPath& p : in) r.push_back(StageData::mapToStage(*it->second, p));
            return r;
        };
        mapped.isExplicit = src.isExplicit;
        mapped.explicitItems = map(src.explicitItems);
        mapped.addedItems = map(src.addedItems);
        mapped.prependedItems = map(src.prependedItems);
        mapped.appendedItems = map(src.appendedItems);
        mapped.deletedItems = map(src.deletedItems);
        mapped.orderedItems = map(src.orderedItems);
        mapped.ApplyOperations(&paths);
    }
    if (authored) *authored = !ops.empty();
    if (out) *out = std::move(paths);
    return true;
}
} // namespace

// Gives the list-op helper access to the property specs.
struct PropertySpecs {
    const UsdObject& o;
    std::function<void(const std::function<bool(const SdfSpec&, const SdfLayer*, const Site&)>&)> each;
    template <class F>
    void forEach(F&& f) const
    {
        each(f);
    }
};

bool UsdAttribute::GetConnections(SdfPathVector* sources) const
{
    if (!IsValid()) return false;
    PropertySpecs ps {*this, [this](const auto& f) { forEachPropertySpec(f); }};
    return composeTargets(ps, "connectionPaths", sources, nullptr);
}

bool UsdAttribute::HasAuthoredConnections() const
{
    SdfPathVector v;
    return GetConnections(&v) && !v.empty();
}

bool UsdRelationship::IsValid() const
{
    return primAlive() && kind_ == Kind::Relationship && UsdPrim(prim_).propertyKind(prop_) == 2;
}

bool UsdRelationship::GetTargets(SdfPathVector* targets) const
{
    if (!IsValid()) return false;
    PropertySpecs ps {*this, [this](const auto& f) { forEachPropertySpec(f); }};
    return composeTargets(ps, "targetPaths", targets, nullptr);
}

bool UsdRelationship::HasAuthoredTargets() const
{
    bool authored = false;
    if (!IsValid()) return false;
    PropertySpecs ps {*this, [this](const auto& f) { forEachPropertySpec(f); }};
    composeTargets(ps, "targetPaths", nullptr, &authored);
    return authored;
}

bool UsdRelationship::GetForwardedTargets(SdfPathVector* targets) const
{
    SdfPathVector direct;
    if (!GetTargets(&direct)) return false;
    targets->clear();
    UsdStagePtr stage = GetStage();
    std::vector<SdfPath> visited;
    std::function<void(const SdfPathVector&, int)> walk = [&](const SdfPathVector& in, int depth) {
        for (const SdfPath& p : in) {
            if (stage && p.IsPropertyPath() && depth < 32) {
                UsdPrim prim = stage->GetPrimAtPath(p.GetPrimPath());
                UsdRelationship r = prim.GetRelationship(p.GetNameToken());
                if (r.IsValid() && std::find(visited.begin(), visited.end(), p) == visited.end()) {
                    visited.push_back(p);
                    SdfPathVector more;
                    r.GetTargets(&more);
                    walk(more, depth + 1);
                    continue;
                }
            }
            if (std::find(targets->begin(), targets->end(), p) == targets->end()) targets->push_back(p);
        }
    };
    walk(direct, 0);
    return true;
}

// --- prims ------------------------------------------------------------------------------------

bool UsdPrim::IsValid() const { return primAlive(); }
bool UsdPrim::IsPseudoRoot() const { return primAlive() && prim_->parent == nullptr; }
TfToken UsdPrim::GetTypeName() const { return primAlive() ? prim_->typeName : TfToken(); }
SdfSpecifier UsdPrim::GetSpecifier() const { return primAlive() ? prim_->specifier : SdfSpecifierOver; }
bool UsdPrim::IsDefined() const { return primAlive() && prim_->defined; }
bool UsdPrim::IsAbstract() const { return primAlive() && prim_->abstract; }
bool UsdPrim::IsActive() const { return primAlive() && prim_->active; }
bool UsdPrim::IsLoaded() const { return primAlive() && prim_->loaded; }
bool UsdPrim::HasPayload() const { return primAlive() && prim_->hasPayload; }
bool UsdPrim::IsInstance() const { return primAlive() && prim_->instance; }
bool UsdPrim::IsPrototype() const { return primAlive() && prim_->isPrototype; }
bool UsdPrim::IsInPrototype() const { return primAlive() && (prim_->isPrototype || prim_->inPrototype); }
const SchemaInfo* UsdPrim::schemaInfo() const { return primAlive() ? prim_->schema : nullptr; }
std::vector<Site> UsdPrim::sites() const { return primAlive() ? prim_->sites : std::vector<Site>(); }

UsdPrim UsdPrim::GetPrototype() const
{
    if (!primAlive() || !prim_->prototype) return UsdPrim();
    auto it = prim_->stage->prims.find(prim_->prototype->path.GetString());
    return it == prim_->stage->prims.end() ? UsdPrim() : UsdPrim(it->second);
}

UsdPrim UsdPrim::GetParent() const
{
    if (!primAlive() || !prim_->parent) return UsdPrim();
    auto it = prim_->stage->prims.find(prim_->parent->path.GetString());
    return it == prim_->stage->prims.end() ? UsdPrim() : UsdPrim(it->second);
}

UsdPrim UsdPrim::GetChild(const TfToken& name) const
{
    if (!primAlive()) return UsdPrim();
    for (PrimData* c : prim_->children)
        if (c->name == name) return UsdPrim(prim_->stage->prims.at(c->path.GetString()));
    return UsdPrim();
}

bool Usd_PrimFlagsPredicate::operator()(const UsdPrim& p) const
{
    if (!p.IsValid()) return false;
    uint32_t f = (p.IsActive() ? UsdFlagActive : 0) | (p.IsLoaded() ? UsdFlagLoaded : 0)
        | (p.IsDefined() ? UsdFlagDefined : 0) | (p.IsAbstract() ? UsdFlagAbstract : 0)
        | (p.IsInstance() ? UsdFlagInstance : 0);
    return (f & mustSet) == mustSet && (f & mustClear) == 0;
}

std::vector<UsdPrim> UsdPrim::GetFilteredChildren(const Usd_PrimFlagsPredicate& pred) const
{
    std::vector<UsdPrim> out;
    if (!primAlive()) return out;
    out.reserve(prim_->children.size());
    for (PrimData* c : prim_->children) {
        UsdPrim p(prim_->stage->prims.at(c->path.GetString()));
        if (pred(p)) out.push_back(std::move(p));
    }
    return out;
}

std::vector<UsdPrim> UsdPrim::GetChildren() const { return GetFilteredChildren(UsdPrimDefaultPredicate); }
std::vector<UsdPrim> UsdPrim::GetAllChildren() const { return GetFilteredChildren(UsdPrimAllPrimsPredicate); }

TfTokenVector UsdPrim::GetAppliedSchemas() const
{
    TfTokenVector out;
    if (!primAlive()) return out;
    for (const SchemaInfo* s = prim_->schema; s; s = s->parentInfo)
        for (const std::string& a : s->builtinApis)
            if (std::find(out.begin(), out.end(), TfToken(a)) == out.end()) out.push_back(TfToken(a));
    for (const TfToken& a : prim_->apiSchemas)
        if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
    return out;
}

bool UsdPrim::isA(const char* schema) const
{
    if (!primAlive()) return false;
    if (std::strcmp(schema, "Typed") == 0) return prim_->schema != nullptr;
    return prim_->schema && prim_->schema->isA(schema);
}

bool UsdPrim::hasApi(const char* schema, const TfToken* instance) const
{
    for (const TfToken& a : GetAppliedSchemas()) {
        const std::string& t = a.GetString();
        size_t colon = t.find(':');
        std::string base = colon == std::string::npos ? t : t.substr(0, colon);
        if (base != schema) continue;
        if (!instance || (colon != std::string::npos && t.substr(colon + 1) == instance->GetString()))
            return true;
    }
    return false;
}

int UsdPrim::propertyKind(const TfToken& name) const
{
    if (!primAlive() || name.IsEmpty()) return 0;
    int kind = 0;
    prim_->stage->forEachOpinion(
        prim_->sites, name.GetString(), [&](const SdfSpec& s, const SdfLayer*, const Site&) {
            if (s.type == SdfSpecType::Attribute)
                kind = 1;
            else if (s.type == SdfSpecType::Relationship)
                kind = 2;
            return kind == 0;
        });
    if (kind) return kind;
    if (const SchemaProperty* sp = findSchemaProperty(prim_->schema, GetAppliedSchemas(), name.GetString()))
        return sp->typeName.empty() ? 2 : 1;
    return 0;
}

TfTokenVector UsdPrim::GetAuthoredPropertyNames() const
{
    TfTokenVector out;
    if (!primAlive()) return out;
    std::set<std::string> seen;
    prim_->stage->forEachOpinion(
        prim_->sites, std::string(), [&](const SdfSpec& s, const SdfLayer*, const Site&) {
            if (const VtValue* v = s.field("properties"); v && v->IsHolding<TfTokenVector>())
                for (const TfToken& t : v->UncheckedGet<TfTokenVector>())
                    if (seen.insert(t.GetString()).second) out.push_back(t);
            return true;
        });
    std::sort(out.begin(), out.end(),
        [](const TfToken& a, const TfToken& b) { return dictionaryLess(a.GetString(), b.GetString()); });
    return out;
}

TfTokenVector UsdPrim::GetPropertyNames() const
{
    TfTokenVector out = GetAuthoredPropertyNames();
    if (!primAlive()) return out;
    std::set<std::string> seen;
    for (const TfToken& t : out) seen.insert(t.GetString());
    auto add = [&](const SchemaInfo* s, const std::string& instance) {
        for (const SchemaProperty& p : s->properties) {
            std::string n = p.name;
            size_t k = n.find("__INSTANCE__");
            if (k != std::string::npos) {
                if (instance.empty()) continue;
                n.replace(k, 12, instance);
            }
            if (seen.insert(n).second) out.push_back(TfToken(n));
        }
    };
    for (const SchemaInfo* s = prim_->schema; s; s = s->parentInfo) add(s, std::string());
    for (const TfToken& a : GetAppliedSchemas()) {
        const std::string& t = a.GetString();
        size_t colon = t.find(':');
        if (const SchemaInfo* s = findSchema(colon == std::string::npos ? t : t.substr(0, colon)))
            add(s, colon == std::string::npos ? std::string() : t.substr(colon + 1));
    }
    std::sort(out.begin(), out.end(),
        [](const TfToken& a, const TfToken& b) { return dictionaryLess(a.GetString(), b.GetString()); });
    return out;
}

UsdAttributeVector UsdPrim::GetAttributes() const
{
    UsdAttributeVector out;
    for (const TfToken& n : GetPropertyNames())
        if (propertyKind(n) == 1) out.push_back(GetAttribute(n));
    return out;
}

UsdAttributeVector UsdPrim::GetAuthoredAttributes() const
{
    UsdAttributeVector out;
    for (const TfToken& n : GetAuthoredPropertyNames())
        if (propertyKind(n) == 1) out.push_back(GetAttribute(n));
    return out;
}

UsdRelationshipVector UsdPrim::GetRelationships() const
{
    UsdRelationshipVector out;
    for (const TfToken& n : GetPropertyNames())
        if (propertyKind(n) == 2) out.push_back(GetRelationship(n));
    return out;
}

UsdAttribute UsdPrim::GetAttribute(const TfToken& name) const
{
    UsdAttribute a;
    a.prim_ = prim_;
    a.prop_ = name;
    a.kind_ = Kind::Attribute;
    return a;
}

UsdRelationship UsdPrim::GetRelationship(const TfToken& name) const
{
    UsdRelationship r;
    r.prim_ = prim_;
    r.prop_ = name;
    r.kind_ = Kind::Relationship;
    return r;
}

UsdProperty UsdPrim::GetProperty(const TfToken& name) const
{
    int k = propertyKind(name);
    if (k == 2) return GetRelationship(name);
    return GetAttribute(name);
}

bool UsdPrim::HasAttribute(const TfToken& name) const { return propertyKind(name) == 1; }
bool UsdPrim::HasRelationship(const TfToken& name) const { return propertyKind(name) == 2; }

} // namespace hvusd
