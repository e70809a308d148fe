// The scene's calls that read definition text and build node help.
#include <utility>
#include <vector>

#include "didod_sdk/defs/NodeHelp.h"
#include "didod_sdk/defs/NodeLibrary.h"
#include "didod_sdk/defs/NodeLoading.h"
#include "didod_sdk/interfaces/INode.h"
#include "didod_sdk/interfaces/INodeIterator.h"
#include "didod_sdk/scene/Scene.h"
#include "hv_core/fs/Dirs.h"
#include "hv_core/os/Environment.h"

namespace hv::didod_sdk::impl {

// ---- Definition text -----------------------------------------------------------------------

bool Scene::parseDefsText(const hv::String& text, ILibInfo* library)
{
    const auto self = hv::Ref<Scene>::retain(this);
    const bool saved = m_defining;
    m_defining = true;
    const bool ok = parseNodeLibraryText(this, text, library);
    m_defining = saved;
    return ok;
}

bool Scene::parseDefs(hv::String text) { return parseDefsText(text, nullptr); }

bool Scene::loadDefs(hv::String path) { return loadNodeDefs(this, path); }

// ---- Node help -----------------------------------------------------------------------------

hv::String Scene::htmlHelp(hv::String) const
{
    const bool dev = hv::os::getEnv("DIDOD_DEV") == "1";
    const auto self = hv::Ref<Scene>::retain(const_cast<Scene*>(this));
    const hv::StringVector categories = defCategories();
    std::vector<std::pair<hv::String, std::vector<INode*>>> table;
    std::vector<INode*> abstractDefs, internalDefs;
    auto store = [&table](const hv::String& key, const std::vector<INode*>& list) {
        for (auto& entry : table)
            if (entry.first == key) {
                entry.second = list;
                return;
            }
        table.emplace_back(key, list);
    };
    std::vector<hv::Ref<INodeIterator>> held; // keep the listed definitions alive while the page is built
    for (const hv::String& category : categories) {
        INodeIterator* it = defs(category);
        held.push_back(hv::Ref<INodeIterator>::adopt(it));
        std::vector<INode*> list;
        for (INode* def = it->first(); def; def = it->next()) list.push_back(def);
        for (unsigned long i = list.size(); i-- > 0;)
            if (list[i]->isAbstract()) {
                abstractDefs.push_back(list[i]);
                list.erase(list.begin() + long(i));
            }
        for (unsigned long i = list.size(); i-- > 0;)
            if (list[i]->isInternal()) {
                internalDefs.push_back(list[i]);
                list.erase(list.begin() + long(i));
            }
        store(category, list);
    }
    store("abstract nodes", abstractDefs);
    if (dev) store("internal nodes", internalDefs);
    hv::String page = "<html><head>\n";
    page += nodeHelpCss();
    page += "</head><body>\n";
    page += nodeHelpHeader();
    page += nodeHelpJumpTo(categories, table);
    page += "<div id=help-pane>\n";
    for (const hv::String& category : categories)
        for (const auto& entry : table)
            if (entry.first == category)
                for (INode* def : entry.second) page += nodeHelpHtml(def, false);
    page += "</div>\n";
    page += nodeHelpFooter();
    page += "</body></html>\n";
    return page;
}

// On success path is the help file, on failure the reason.
bool Scene::writeHtmlHelp(hv::String& path, hv::String)
{
    hv::String error;
    const hv::String written = writeNodeHelpFile(this, error);
    path = written.isEmpty() ? error : written;
    return !written.isEmpty();
}

bool Scene::showHtmlHelp(hv::String& path, hv::String)
{
    hv::String error;
    if (!showNodeHelpFile(this, error)) {
        path = error;
        return false;
    }
    path = hv::fs::didodNodeHelpPath(false);
    return true;
}

} // namespace hv::didod_sdk::impl
