#include "didod_sdk/defs/TypeGraph.h"

#include <algorithm>

#include "didod_sdk/util/QndJson.h"
#include "didod_sdk/interfaces/INode.h"
#include "didod_sdk/interfaces/IScene.h"

namespace hv::didod_sdk::impl {

namespace {

bool holds(const hv::ds::Vector<hv::String>& list, const hv::String& name)
{
    for (unsigned long i = 0; i < list.size; ++i)
        if (list.data[i] == name) return true;
    return false;
}

} // namespace

TypeGraph::Entry* TypeGraph::find(const hv::String& name)
{
    for (unsigned long i = 0; i < m_entries.size; ++i)
        if (m_entries.data[i].name == name) return &m_entries.data[i];
    return nullptr;
}

void TypeGraph::add(const Entry& entry) { m_entries.push_back(entry); }

bool TypeGraph::addBase(const hv::String& type, const hv::String& base)
{
    if (!find(type)) add(Entry {type, {}, 0});
    if (!find(base)) add(Entry {base, {}, 0});
    Entry* t = find(type);
    if (type == base || holds(t->bases, base)) return false;
    t->bases.push_back(base);
    return true;
}

void TypeGraph::visit(Entry& entry, hv::StringVector& order, bool& cycle, bool& tooDeep, int depth)
{
    if (entry.mark == 2) return;
    if (entry.mark == 1) {
        cycle = true;
        return;
    }
    if (depth >= kMaxDefNesting) {
        tooDeep = true;
        return;
    }
    entry.mark = 1;
    std::vector<unsigned long> next;
    for (unsigned long i = 0; i < m_entries.size; ++i)
        if (holds(entry.bases, m_entries.data[i].name)) next.push_back(i);
    for (unsigned long i : next) {
        visit(m_entries.data[i], order, cycle, tooDeep, depth + 1);
        if (cycle || tooDeep) return;
    }
    entry.mark = 2;
    order.push_back(entry.name);
}

void TypeGraph::collectBases(const Entry* entry, hv::StringVector& list, int depth)
{
    if (!entry || depth >= kMaxDefNesting) return;
    for (unsigned long i = 0; i < entry->bases.size; ++i) {
        const hv::String& name = entry->bases.data[i];
        if (list.contains(name)) continue;
        list.push_back(name);
        collectBases(find(name), list, depth + 1);
    }
}

bool TypeGraph::order(hv::StringVector& out, bool& tooDeep)
{
    bool cycle = false;
    tooDeep = false;
    for (unsigned long i = 0; i < m_entries.size && !cycle && !tooDeep; ++i)
        if (m_entries.data[i].mark == 0) visit(m_entries.data[i], out, cycle, tooDeep);
    for (unsigned long i = 0; i < m_entries.size; ++i) m_entries.data[i].mark = 0;
    return !cycle && !tooDeep;
}

void collectBaseDefs(interfaces::IScene* scene, std::vector<interfaces::INode*>& list,
    interfaces::INode* definition, int depth)
{
    if (!scene || !definition || depth >= kMaxDefNesting) return;
    const hv::StringVector bases = definition->bases();
    for (unsigned long i = 0; i < bases.size(); ++i) {
        interfaces::INode* def = scene->findDef(bases[i]);
        if (def && std::find(list.begin(), list.end(), def) == list.end()) {
            list.push_back(def);
            collectBaseDefs(scene, list, def, depth + 1);
        }
    }
}

} // namespace hv::didod_sdk::impl
