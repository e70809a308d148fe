// Input connections and the disabled-output record.
#include <algorithm>

#include "hv_core/log/Log.h"
#include "didod_sdk/attr/CycleCheck.h"
#include "didod_sdk/node/Input.h"
#include "didod_sdk/node/Output.h"
#include "didod_sdk/node/Node.h"
#include "didod_sdk/node/SceneUndoGroup.h"

namespace hv::didod_sdk::impl {

namespace {

Node* nodeOf(interfaces::IOutput* o) { return o ? static_cast<Node*>(o->node()) : nullptr; }

thread_local int trustedCopies = 0;

} // namespace

TrustedGraphCopy::TrustedGraphCopy() { ++trustedCopies; }

TrustedGraphCopy::~TrustedGraphCopy() { --trustedCopies; }

bool wouldCreateCycle(Node* from, Node* target)
{
    if (trustedCopies > 0) return false;
    std::vector<Node*> deps;
    from->collectDependencies(deps, false);
    return std::find(deps.begin(), deps.end(), target) != deps.end();
}

interfaces::IOutput* Input::output() const { return m_output; }

bool Input::canConnect(interfaces::IOutput* o) const
{
    Node* on = nodeOf(o);
    if (!o || !on || !m_node || on == m_node) return false;
    if (on->sceneImpl() != m_node->sceneImpl()) return false;
    if (!typesCompatible(o->type(), type())) return false;
    return !wouldCreateCycle(on, m_node);
}

void Input::clearDisabledOutput()
{
    if (m_disablingOutput) return;
    Input* record = odInput(false);
    if (!record || record == this || !record->m_output) return;
    disableOutput(false);
}

bool Input::connect(interfaces::IOutput* o)
{
    interfaces::IScene* scene = m_node ? m_node->sceneImpl() : nullptr;
    SceneUndoGroup group;
    if (scene && !m_disablingOutput) {
        Input* record = odInput(false);
        if (record && record != this && record->m_output) {
            Node* dn = nodeOf(record->m_output);
            hv::String nodeText = dn ? dn->displayName() : hv::String("output");
            hv::String outText = record->m_output->label(hv::String("auto"));
            group.open(scene, hv::String::format("Disconnect %s : %s", nodeText.buf(), outText.buf()),
                hv::String::format("Connect %s : %s", nodeText.buf(), outText.buf()));
        }
    }
    clearDisabledOutput();
    if (o == m_output) return true;
    if (!o) {
        disconnect();
        return true;
    }
    Node* on = nodeOf(o);
    if (!m_node || !on) return false;
    // A node fed by itself is the shortest cycle, refused like the longer ones.
    if (on == m_node) {
        hv::logError("Cannot connect '%s' to '%s', it would create a cycle.", path().buf(), o->path().buf());
        return false;
    }
    if (o->connectedTo(this)) return true;
    if (on->sceneImpl() != m_node->sceneImpl()) {
        hv::logError("Cannot connect %s '%s' to %s '%s', they are in different scenes.", attrTypeName(type()),
            path().buf(), attrTypeName(o->type()), o->path().buf());
        return false;
    }
    if (!typesCompatible(o->type(), type()) && type() != AttrType::Null) {
        hv::logError("Cannot connect %s '%s' to %s '%s', they have incompatible types.", attrTypeName(type()),
            path().buf(), attrTypeName(o->type()), o->path().buf());
        return false;
    }
    // A refused connection leaves the input exactly as it was, an untyped one included.
    if (wouldCreateCycle(on, m_node)) {
        hv::logError("Cannot connect '%s' to '%s', it would create a cycle.", path().buf(), o->path().buf());
        return false;
    }
    if (type() == AttrType::Null) {
        m_value.retag(o->type());
        recordDefault();
    }
    Output* next = static_cast<Output*>(o);
    Output* before = static_cast<Output*>(m_output);
    // The list's former references go after the notice: they may be this input's last.
    const std::vector<hv::Ref<Input>> released
        = before ? before->takeOffList(this) : std::vector<hv::Ref<Input>>();
    next->appendInput(this);
    m_output = next;
    if (m_node) m_node->notifyInputConnected(this, next, before);
    return true;
}

void Input::disconnect()
{
    clearDisabledOutput();
    if (!m_output) return;
    interfaces::IOutput* former = m_output;
    Node* owner = m_node;
    const auto self = hv::Ref<Input>::retain(this); // the output's list may hold the last reference
    if (static_cast<Output*>(former)->connectedTo(this)) former->disconnect(this);
    m_output = nullptr;
    if (owner) owner->markChanged();
}

bool Input::canDisableOutput() const
{
    AttrType t = type();
    return !(t == AttrType::Null || t == AttrType::Node || t == AttrType::Buffer || t == AttrType::Array
        || t == AttrType::Object);
}

bool Input::outputDisabled() const
{
    Input* record = const_cast<Input*>(this)->odInput(false);
    return record && record != this && record->m_name == m_odSuffix && record->connected();
}

interfaces::IOutput* Input::disabledOutput() const
{
    Input* record = const_cast<Input*>(this)->odInput(false);
    return record && record != this && record->m_name == m_odSuffix ? record->m_output : nullptr;
}

bool Input::isDisabledOutputMeta() const { return m_isMeta && path().endsWith(hv::String("._od")); }

void Input::moveConnectionToMeta()
{
    Input* record = odInput(true);
    if (!record) return;
    record->connect(m_output);
    disconnect();
}

void Input::restoreDisabledOutput()
{
    Input* record = odInput(false);
    if (!record || record->m_name != m_odSuffix) return;
    connect(record->m_output);
    record->disconnect();
}

bool Input::disableOutput(bool disable)
{
    if (m_disablingOutput || !canDisableOutput()) return false;
    if (m_node) m_node->setDirty(true);
    interfaces::IOutput* o = m_output;
    Input* record = odInput(false);
    interfaces::IOutput* p = record && record->m_name == m_odSuffix ? record->m_output : nullptr;
    m_disablingOutput = true;
    bool result = false;
    interfaces::IScene* scene = m_node ? m_node->sceneImpl() : nullptr;
    // The label names the undo step; only a move between the connection and its record needs one.
    if (o && !p && disable) {
        const hv::String lbl = label(hv::String("auto"));
        SceneUndoGroup group(scene, hv::String::format("%s : %s Eval", lbl.buf(), "Disable"),
            hv::String::format("%s : %s Eval", lbl.buf(), "Enable"));
        moveConnectionToMeta();
        result = true;
    } else if (!o && p && !disable) {
        const hv::String lbl = label(hv::String("auto"));
        SceneUndoGroup group(scene, hv::String::format("%s : %s Eval", lbl.buf(), "Enable"),
            hv::String::format("%s : %s Eval", lbl.buf(), "Disable"));
        restoreDisabledOutput();
        result = true;
    } else if (o && p && disable) {
        o->disconnect(this);
        result = true;
    } else if (o && p && !disable) {
        if (o == p) p->disconnect(this);
        result = true;
    }
    m_disablingOutput = false;
    return result;
}

Input* Input::inputOwningOd(interfaces::IInputContainer* container, Input* record) const
{
    for (unsigned long i = 0; i < container->inputCount(); ++i) {
        Input* in = static_cast<Input*>(static_cast<const interfaces::IInputContainer*>(container)->input(i));
        if (!in || in == record) continue;
        if (!in->m_isMeta && in->odInput(false) == record) return in;
        if (in->type() == AttrType::Array || in->type() == AttrType::Object)
            if (Input* found = inputOwningOd(in, record)) return found;
    }
    return nullptr;
}

Input* Input::disabledInput() const
{
    if (!m_node || !isDisabledOutputMeta()) return nullptr;
    return inputOwningOd(m_node, const_cast<Input*>(this));
}

} // namespace hv::didod_sdk::impl
