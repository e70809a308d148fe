#pragma once
// The inheritance graph of node-type names that a library reading builds: entries in
// insertion order, each with its direct bases; ordering puts every base before its types.
// Names are found through a hash table, so building and ordering take time linear in the
// number of types and edges.
#include <unordered_map>
#include <vector>

#include "hv_core/ds/Vector.h"
#include "hv_core/text/String.h"
#include "hv_core/text/StringVector.h"

namespace hv::didod_sdk::interfaces {
class INode;
class IScene;
} // namespace hv::didod_sdk::interfaces

namespace hv::didod_sdk::impl {

class TypeGraph {
public:
    struct Entry {
        hv::String name;
        hv::ds::Vector<hv::String> bases;
        int mark = 0; // 0 not visited, 1 on the current path, 2 done
    };

    Entry* find(const hv::String& name);
    bool contains(const hv::String& name) const { return m_index.count(name) != 0; }
    void add(const Entry& entry);
    // False when the names are equal or the edge exists already.
    bool addBase(const hv::String& type, const hv::String& base);
    // Depth-first post-order visit; sets cycle on a loop, tooDeep past the nesting limit.
    void visit(Entry& entry, hv::StringVector& order, bool& cycle, bool& tooDeep, int depth = 0);
    // Appends every base reachable from the entry not yet in the list, depth-first pre-order.
    // Each base is descended into only when it is first collected.
    void collectBases(const Entry* entry, hv::StringVector& list, int depth = 0);
    // Orders every entry (marks reset afterwards); false on a cycle or too deep a chain.
    bool order(hv::StringVector& out, bool& tooDeep);
    unsigned long size() const { return m_entries.size; }
    Entry& at(unsigned long i) { return m_entries.data[i]; }

private:
    struct NameHash {
        unsigned long operator()(const hv::String& s) const { return s.hash(); }
    };
    long indexOf(const hv::String& name) const;

    hv::ds::Vector<Entry> m_entries;
    std::unordered_map<hv::String, unsigned long, NameHash> m_index;
};

// Appends every ancestor definition of the definition (through the scene) not yet listed.
void collectBaseDefs(interfaces::IScene* scene, std::vector<interfaces::INode*>& list,
    interfaces::INode* definition, int depth = 0);

} // namespace hv::didod_sdk::impl
