#include "didod_gui/app/AppCtx.h"

#include <cstdarg>

#include "hv_core/base/Check.h"
#include "hv_core/log/Log.h"
#include "hv_core/text/StringVector.h"

namespace hv::didod_gui {

namespace {

bool sameNode(const hv::didod_sdk::Node& a, const hv::didod_sdk::Node& b) { return a.impl() == b.impl(); }

// Removes every entry of the node, keeping the others in order; nothing is written to a list
// that does not hold it.
void removeEntries(SelectionList& list, const hv::didod_sdk::Node& node)
{
    unsigned long i = 0;
    while (i < list.size && !sameNode(list.data[i].node, node)) ++i;
    if (i == list.size) return;
    unsigned long kept = i;
    for (++i; i < list.size; ++i)
        if (!sameNode(list.data[i].node, node)) list.data[kept++] = list.data[i];
    for (unsigned long j = kept; j < list.size; ++j) list.data[j] = NodeSelection {};
    list.size = kept;
}

} // namespace

bool sameSelection(const SelectionList& a, const SelectionList& b)
{
    if (a.size != b.size) return false;
    for (unsigned long i = 0; i < a.size; ++i)
        if (a.data[i].selected != b.data[i].selected || !sameNode(a.data[i].node, b.data[i].node))
            return false;
    return true;
}

AppCtx::AppCtx() : status("Here is the status.")
{
    hv::didod_sdk::Scene scene = engine.scene();
    scene.loadDefs("");
    scene.enableUndo();
    scene.enableEvents();
    scene.subscribe(this);
}

AppCtx::~AppCtx()
{
    // Panels hold their context: they go first.
    HV_CHECK_EQ(m_panels.size, 0ul);
    closePanelGroups();
    hv::didod_sdk::Scene scene = engine.scene();
    scene.unsubscribe(this);
    scene.disableEvents();
    scene.disableUndo();
    scene.clearNodes(false, hv::StringVector());
}

void AppCtx::openPressGroup()
{
    if (m_pressGroupOpen) return;
    m_pressGroupOpen = true;
    m_pressGroupScene = engine.scene();
    m_pressGroupScene.pushUndoGroup();
    hv::logInfo("mouse pressed");
}

void AppCtx::closePressGroup()
{
    if (!m_pressGroupOpen) return;
    m_pressGroupOpen = false;
    m_pressGroupScene.popUndoGroup(hv::String(), hv::String());
    m_pressGroupScene = hv::didod_sdk::Scene(nullptr);
    hv::logInfo("mouse released");
}

void AppCtx::openFieldGroup(unsigned int item)
{
    if (item == 0 || item == m_fieldGroupItem) return;
    closeFieldGroup();
    m_fieldGroupItem = item;
    m_fieldGroupScene = engine.scene();
    m_fieldGroupScene.pushUndoGroup();
}

void AppCtx::closeFieldGroup()
{
    if (m_fieldGroupItem == 0) return;
    m_fieldGroupItem = 0;
    m_fieldGroupScene.popUndoGroup(hv::String(), hv::String());
    m_fieldGroupScene = hv::didod_sdk::Scene(nullptr);
}

void AppCtx::closePanelGroups()
{
    closeFieldGroup();
    closePressGroup();
}

void AppCtx::addPanel(Panel* panel) { m_panels.push_back(panel); }

void AppCtx::removePanel(Panel* panel)
{
    const long at = m_panels.find(panel);
    if (at >= 0) m_panels.removeAt(static_cast<unsigned long>(at));
}

bool AppCtx::load(hv::String path)
{
    selection.release();
    m_nodes.clear();
    engine.scene().unsubscribe(this);
    if (!engine.loadScene(path, nullptr)) return false;
    hv::didod_sdk::Scene scene = engine.scene();
    m_nodes = scene.nodes(hv::String(), false);
    selection.reserve(m_nodes.size());
    for (const hv::didod_sdk::Node& node : m_nodes) selection.push_back(NodeSelection {node, false});
    scene.subscribe(this);
    scene.enableEvents();
    scene.enableUndo();
    return true;
}

bool AppCtx::canUndo() const { return const_cast<AppCtx*>(this)->engine.scene().canUndo(); }
bool AppCtx::canRedo() const { return const_cast<AppCtx*>(this)->engine.scene().canRedo(); }
void AppCtx::undo(unsigned long count)
{
    closePanelGroups();
    engine.scene().undo(count);
}

void AppCtx::redo(unsigned long count)
{
    closePanelGroups();
    engine.scene().redo(count);
}

void AppCtx::setStatus(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    status = hv::String::formatv(format, args);
    va_end(args);
}

void AppCtx::onNodeAdded(const hv::didod_sdk::Node& node)
{
    m_nodes.push_back(node);
    selection.push_back(NodeSelection {node, false});
}

void AppCtx::onNodeRemoved(const hv::didod_sdk::Node& node)
{
    const hv::didod_sdk::Node gone = node; // the caller's handle may live in one of our lists
    m_nodes.erase(gone);
    removeEntries(selection, gone);
    for (unsigned long i = 0; i < backHistory.size; ++i) removeEntries(backHistory.data[i], gone);
    for (unsigned long i = 0; i < nextHistory.size; ++i) removeEntries(nextHistory.data[i], gone);
}

void AppCtx::onInputConnected(const hv::didod_sdk::Input& input)
{
    if (input.connected())
        hv::logInfo("connected %s -> %s", input.path().c_str(), input.output().path().c_str());
    else
        hv::logInfo("disconnected %s", input.path().c_str());
}

bool AppCtx::holds(const hv::didod_sdk::Node& node) const
{
    if (node.isNullHandle()) return false;
    return sameNode(const_cast<AppCtx*>(this)->engine.scene().findNode(node.name()), node);
}

// ---- Selection and its history --------------------------------------------------------------

bool AppCtx::isSelected(const hv::didod_sdk::Node& node) const
{
    for (unsigned long i = 0; i < selection.size; ++i)
        if (sameNode(selection.data[i].node, node)) return selection.data[i].selected;
    return false;
}

hv::didod_sdk::NodeVector AppCtx::selectedNodes() const
{
    hv::didod_sdk::NodeVector out;
    for (unsigned long i = 0; i < selection.size; ++i)
        if (selection.data[i].selected) out.push_back(selection.data[i].node);
    return out;
}

uint64_t AppCtx::selectionHash() const
{
    uint64_t h = 0;
    for (unsigned long i = 0; i < selection.size; ++i) {
        if (!selection.data[i].selected) continue;
        const uint64_t k = selection.data[i].node.id().hash();
        h ^= k + 0x9e3779b9ull + (h << 6) + (h >> 2);
    }
    return h;
}

void AppCtx::commitSelection(bool force)
{
    if (!force && backHistory.size > 0 && sameSelection(selection, backHistory.data[backHistory.size - 1]))
        return;
    nextHistory.release();
    backHistory.push_back(selection);
}

void AppCtx::selectOnly(const hv::didod_sdk::Node& node)
{
    for (unsigned long i = 0; i < selection.size; ++i)
        selection.data[i].selected = sameNode(selection.data[i].node, node);
    commitSelection();
}

void AppCtx::select(const hv::didod_sdk::NodeVector& nodes)
{
    for (unsigned long i = 0; i < selection.size; ++i)
        if (nodes.contains(selection.data[i].node)) selection.data[i].selected = true;
    commitSelection();
}

void AppCtx::deselect(const hv::didod_sdk::Node& node)
{
    for (unsigned long i = 0; i < selection.size; ++i)
        if (sameNode(selection.data[i].node, node)) selection.data[i].selected = false;
    commitSelection();
}

void AppCtx::clearSelection(bool commitFirst)
{
    if (commitFirst) commitSelection();
    for (unsigned long i = 0; i < selection.size; ++i) selection.data[i].selected = false;
}

bool AppCtx::goBack()
{
    if (backHistory.size == 0) return true;
    nextHistory.push_back(backHistory.data[backHistory.size - 1]);
    backHistory.removeAt(backHistory.size - 1);
    if (backHistory.size > 0) selection = backHistory.data[backHistory.size - 1];
    return true;
}

bool AppCtx::goNext()
{
    if (nextHistory.size == 0) return true;
    selection = nextHistory.data[nextHistory.size - 1];
    backHistory.push_back(nextHistory.data[nextHistory.size - 1]);
    nextHistory.removeAt(nextHistory.size - 1);
    return true;
}

} // namespace hv::didod_gui
