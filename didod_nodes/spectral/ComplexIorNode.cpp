// The `complexIor` kind. Prep rebuilds the record from the chosen source: a file named by the
// node's path ("path"), its own tables, pairs or data text ("data"), or a preset of that name;
// every unreadable source falls back to the (empty) preset lookup. Eval only reads the record.
#include "didod_nodes/spectral/ComplexIorNode.h"

#include <mutex>
#include <vector>

#include "didod_nodes/NodeKind.h"
#include "didod_nodes/shared/NodeHelpers.h"
#include "didod_nodes/spectral/IorPresets.h"
#include "didod_nodes/spectral/SpectralSources.h"
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/api/FilesRead.h"
#include "hv_core/ds/HashMap.h"
#include "hv_core/log/Log.h"

using namespace hv::didod_sdk;
using namespace hv::didod_nodes;

namespace {

struct ComplexIorNodeInfo {
    ComplexIorNodeInfo() { data.reset(); }
    auto slots()
    {
        return std::tie(texture, type, dir, file, ext, dataText, outValue, outIorN, outIorK, outErcCols,
            outErc, outIrcCols, outIrc, outTCCols, outTC, outHaveTabulatedData);
    }

    TextureNodeInfo texture;
    NodeInputSlot<hv::String> type {"type"};
    NodeInputSlot<hv::String> dir {"dir"};
    NodeInputSlot<hv::String> file {"file"};
    NodeInputSlot<hv::String> ext {"ext"};
    NodeInputSlot<hv::String> dataText {"data"};
    NodeOutputSlot outValue {"outValue"};
    NodeOutputSlot outIorN {"outIorN"};
    NodeOutputSlot outIorK {"outIorK"};
    NodeOutputSlot outErcCols {"outErcCols"};
    NodeOutputSlot outErc {"outErc"};
    NodeOutputSlot outIrcCols {"outIrcCols"};
    NodeOutputSlot outIrc {"outIrc"};
    NodeOutputSlot outTCCols {"outTCCols"};
    NodeOutputSlot outTC {"outTC"};
    NodeOutputSlot outHaveTabulatedData {"outHaveTabulatedData"};
    ComplexIorData data;
};

// The text of a string slot for this Prep: evaluated without a context when connected.
hv::String slotText(const NodeInputSlot<hv::String>& slot) { return slot.eval(nullptr); }

// Whether a node of the source (its `type`) reads its data from the file its path names.
bool readsPath(const hv::String& type) { return type == "path"; }

// The file a node opens: its path when its source reads one, else none (the built-in data of a
// metal or glass, or the node's own).
std::vector<hv::String> filesRead(const Node& node, const hv::String& path)
{
    if (path.isEmpty() || !readsPath(node.input(hv::String("type")).asString(true, nullptr))) return {};
    return {path};
}
const bool kFilesReadRegistered = registerFilesRead("complexIor", &filesRead);

// Text reader first, then the XML reader; each resets the record.
bool readEither(const hv::String& text, ComplexIorData& data)
{
    return readComplexIorText(text, data) || readComplexIorXml(text, data);
}

bool loadPath(const Node& node, ComplexIorData& data)
{
    const hv::Path path(node.asPath(), true);
    hv::String text;
    data.reset();
    const bool read = readSpectralDataFile(path, text);
    if (read && readComplexIorText(text, data)) return true;
    data.reset();
    if (read && readComplexIorXml(text, data)) return true;
    if (path.isFile())
        hv::logWarning("%s: failed to load IOR file: '%s'.", node.id().buf(), path.file(false).buf());
    return false;
}

bool loadData(const Node& node, const ComplexIorNodeInfo& info, ComplexIorData& data)
{
    TabulatedCoefficients* tables[] = {&data.erc, &data.irc, &data.tc};
    const char* cols[] = {"ercCols", "ircCols", "tcCols"};
    const char* values[] = {"ercData", "ircData", "tcData"};
    bool allColumns = true;
    for (int t = 0; t < 3; ++t) {
        tables[t]->numColumns = node.input(hv::String(cols[t])).asUInt(false, nullptr);
        allColumns = allColumns && tables[t]->numColumns != 0;
    }
    if (allColumns) {
        bool allPairs = true;
        for (int t = 0; t < 3; ++t)
            allPairs
                = appendPairs(node.input(hv::String(values[t])).asBuffer(false, nullptr), tables[t]->values)
                    > 0
                && allPairs;
        if (allPairs) {
            for (TabulatedCoefficients* t : tables) t->valid = true;
            return true;
        }
    }
    const unsigned long nCount = appendPairs(node.input(hv::String("iorN")).asBuffer(false, nullptr), data.n);
    const unsigned long kCount = appendPairs(node.input(hv::String("iorK")).asBuffer(false, nullptr), data.k);
    if (nCount > 0 && kCount > 0) return true;
    const hv::String text = slotText(info.dataText).trim(true, true);
    if (readEither(text, data)) return true;
    if (!text.isEmpty()) hv::logWarning("%s: failed to load IOR data.", node.id().buf());
    return false;
}

double meanN(const SpectralPairs& n)
{
    if (n.size == 0) return 1.5;
    double sum = 0;
    for (unsigned long i = 0; i < n.size; ++i) sum += n.data[i].c[1];
    return sum / double(n.size);
}

bool writeUInt(void* result, uint64_t v)
{
    *static_cast<unsigned long*>(result) = v;
    return true;
}

} // namespace

namespace hv::didod_nodes {

hv::math::Rgbad complexIorPresetColor(const hv::String& name)
{
    struct Entry {
        const char* name;
        double r, g, b;
    };
    static const Entry entries[] = {
        {"aluminum", 0.93, 0.947, 0.973},
        {"brass", 0.965, 0.784, 0.309},
        {"copper", 0.991, 0.651, 0.418},
        {"gold", 0.982, 0.624, 0.227},
        {"iron", 0.509, 0.479, 0.462},
        {"lead", 0.61, 0.617, 0.624},
        {"mercury", 0.784, 0.776, 0.768},
        {"platinum", 0.708, 0.644, 0.571},
        {"silver", 0.922, 0.922, 0.913},
        {"titanium", 0.658, 0.61, 0.546},
        {"bk7", 0.5, 0.5, 0.5},
        {"baf10", 0.5, 0.5, 0.5},
        {"soda_lime_green", 0.78, 0.82, 0.82},
        {"soda_lime_clear", 0.5, 0.5, 0.5},
        {"soda_lime_grey", 0.5, 0.5, 0.5},
        {"soda_lime_bronze", 0.73, 0.44, 0.1},
        {"water", 0.5, 0.5, 0.5},
        {"acetone", 0.5, 0.5, 0.5},
        {"benzene", 0.5, 0.5, 0.5},
        {"cellulose", 0.5, 0.5, 0.5},
        {"nas21", 0.5, 0.5, 0.5},
        {"optorez1330", 0.5, 0.5, 0.5},
        {"pmma", 0.5, 0.5, 0.5},
        {"polycarbonate", 0.5, 0.5, 0.5},
        {"polystyrene", 0.5, 0.5, 0.5},
        {"pvp", 0.5, 0.5, 0.5},
        {"zeonexE48R", 0.5, 0.5, 0.5},
        {"diamond", 0.5, 0.5, 0.5},
        {"germanium", 0.5, 0.5, 0.5},
        {"ice", 0.5, 0.5, 0.5},
        {"quartz", 0.5, 0.5, 0.5},
        {"salt", 0.5, 0.5, 0.5},
        {"sapphire", 0.5, 0.5, 0.5},
        {"silicon", 0.5, 0.5, 0.5},
        {"acetylene", 0.3, 0.3, 0.3},
        {"diesel", 0.3, 0.3, 0.3},
        {"propane", 0.3, 0.3, 0.3},
    };
    static const hv::ds::HashMap<hv::String, hv::math::Rgbad>* const colors = [] {
        auto* map = new hv::ds::HashMap<hv::String, hv::math::Rgbad>();
        for (const Entry& e : entries) map->set(hv::String(e.name), {e.r, e.g, e.b, 1.0});
        return map;
    }();
    const hv::math::Rgbad* found = colors->find(name);
    return found ? *found : hv::math::Rgbad {0.5, 0.5, 0.5, 1.0};
}

} // namespace hv::didod_nodes

DIDOD_NODE_INIT_FREE(complexIor, ComplexIorNodeInfo)

DIDOD_NODE_EXPORT bool complexIorPrep(INode* inode, void* block)
{
    ComplexIorNodeInfo* info = prepNodeInfo<ComplexIorNodeInfo>(inode, block);
    if (!info) return false;
    ComplexIorData& data = info->data;
    data.reset();
    const Node node(inode);
    const hv::String type = slotText(info->type);
    bool loaded = false;
    if (readsPath(type))
        loaded = loadPath(node, data);
    else if (type == "data")
        loaded = loadData(node, *info, data);
    if (loaded) {
        data.color = {0.5, 0.5, 0.5, 1.0};
    } else {
        data.n = iorPresetN(type);
        data.k = iorPresetK(type);
        data.color = complexIorPresetColor(type);
    }
    data.ior = meanN(data.n);
    return true;
}

DIDOD_NODE_EXPORT bool complexIorEval(EvalCtx* ctx, void* result)
{
    const ComplexIorNodeInfo* info = evalNodeInfo<ComplexIorNodeInfo>(ctx);
    if (!info) return false;
    const ComplexIorData& d = info->data;
    struct Pairs {
        const NodeOutputSlot& slot;
        const SpectralPairs& pairs;
    };
    const Pairs pairOutputs[] = {{info->outIorN, d.n}, {info->outIorK, d.k}, {info->outErc, d.erc.values},
        {info->outIrc, d.irc.values}, {info->outTC, d.tc.values}};
    const NodeOutputSlot* columnSlots[] = {&info->outErcCols, &info->outIrcCols, &info->outTCCols};
    const uint64_t columns[] = {d.erc.numColumns, d.irc.numColumns, d.tc.numColumns};
    if (info->outValue.requested(*ctx)) return result && writeReal(result, d.ior);
    for (const Pairs& p : pairOutputs) {
        if (!p.slot.requested(*ctx)) continue;
        if (!result) return false;
        writePairsView(result, p.pairs);
        return true;
    }
    if (info->outHaveTabulatedData.requested(*ctx)) {
        if (!result) return false;
        *static_cast<bool*>(result) = d.erc.valid && d.irc.valid && d.tc.valid;
        return true;
    }
    for (int t = 0; t < 3; ++t)
        if (columnSlots[t]->requested(*ctx)) return result && writeUInt(result, columns[t]);
    return evalTextureOutput(ctx, result, info->texture, d.color);
}
