#pragma once
// The inheritance graph of node-type names that a library reading builds: entries in
// insertion order, each with its direct bases; ordering puts every base before its types.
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
    hv::ds::Vector<Entry> m_entries;
};

// Appends every ancestor definition of the definition (through the scene) not yet listed.
void collectBaseDefs(interfaces::IScene* scene, std::vector<interfaces::INode*>& list,
    interfaces::INode* definition, int depth = 0);

} // namespace hv::didod_sdk::impl
