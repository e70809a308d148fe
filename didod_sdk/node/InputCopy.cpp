// Whole-value assignment, copying input trees, resetting to defaults and stashing.
#include <cstdlib>
#include <cstring>
#include <new>

#include "hv_core/log/Log.h"
#include "didod_sdk/attr/AttrInfo.h"
#include "didod_sdk/node/Input.h"
#include "didod_sdk/node/Output.h"
#include "didod_sdk/interfaces/IScene.h"
#include "didod_sdk/node/Node.h"

namespace hv::didod_sdk::impl {

bool Input::assignValue(AttrValue&& v)
{
    if (type() != AttrType::Null && type() != v.type()) {
        hv::logWarning("Cannot assign %s %s to %s %s.", attrTypeName(v.type()), valueToSceneText(v).buf(),
            attrTypeName(type()), path().buf());
        return false;
    }
    takeChildren(std::move(v));
    if (m_node) m_node->markChanged();
    return true;
}

bool Input::takesOwnership() const
{
    if (!m_node || !m_node->sceneImpl()) return false;
    auto* switchNode = static_cast<Node*>(m_node->sceneImpl()->findNode(hv::String("__take_ownership__")));
    if (!switchNode || !switchNode->hasInput(hv::String("enabled"), AttrType::Bool)) return false;
    Input* enabled = switchNode->inputNamed(hv::String("enabled"));
    return enabled && enabled->m_value.p.boolValue;
}

unsigned long Input::treeSize(bool& holdsNodes) const
{
    unsigned long n = 1;
    holdsNodes = holdsNodes || type() == AttrType::Node;
    if (type() == AttrType::Array || type() == AttrType::Object)
        for (unsigned long i = 0; i < m_value.p.block.count; ++i) n += child(i)->treeSize(holdsNodes);
    return n;
}

bool Input::sameValueAs(const Input& other) const
{
    if (type() != other.type() || m_info.get() != other.m_info.get() || m_name != other.m_name
        || m_ownerIsTexform != other.m_ownerIsTexform || m_isUvCoord != other.m_isUvCoord)
        return false;
    if (type() == AttrType::String) {
        const char* a = m_value.p.text ? m_value.p.text : "";
        const char* b = other.m_value.p.text ? other.m_value.p.text : "";
        return std::strcmp(a, b) == 0;
    }
    if (type() == AttrType::Array || type() == AttrType::Object) {
        if (m_value.p.block.elemType != other.m_value.p.block.elemType || m_childCount != other.m_childCount)
            return false;
        for (unsigned long i = 0; i < m_childCount; ++i)
            if (!child(i)->sameValueAs(*other.child(i))) return false;
        return true;
    }
    return std::memcmp(&m_value.p, &other.m_value.p, sizeof(m_value.p)) == 0;
}

Input* Input::cloneFrom(Node* node, Input* parent, InputBlocks* blocks) const
{
    // The copy's path is built when it is first asked for.
    const bool isMeta = metaUnder(node, parent, m_name);
    Input* c = blocks ? new (*blocks) Input(node, parent, m_name, isMeta)
                      : new Input(node, parent, m_name, isMeta);
    c->incRef(); // the copy's one reference, for the caller
    c->m_info = m_info;
    c->m_ownerIsTexform = m_ownerIsTexform;
    c->m_isUvCoord = m_isUvCoord;
    c->m_value.retag(type());
    switch (type()) {
    case AttrType::String:
        if (m_value.p.text && m_value.p.text[0]) {
            const unsigned long n = std::strlen(m_value.p.text);
            c->m_value.p.text = static_cast<char*>(std::malloc(n + 1));
            if (!c->m_value.p.text) throw std::bad_alloc();
            std::memcpy(c->m_value.p.text, m_value.p.text, n + 1);
        }
        break;
    case AttrType::Node:
        // Borrowed until remapClonedNodeRefs.
        c->m_value.p.node = m_value.p.node;
        break;
    case AttrType::Buffer: {
        const AttrValue::Block& src = m_value.p.block;
        AttrValue::Block& dst = c->m_value.p.block;
        dst.elemType = src.elemType;
        if (src.data) {
            dst.bufExtra = src.bufExtra;
            dst.count = src.count;
            dst.byteSize = src.byteSize;
            if (takesOwnership()) {
                Input* self = const_cast<Input*>(this);
                dst.data = src.data;
                self->m_value.p.block.data = nullptr;
                self->m_value.p.block.bufExtra = 0;
                self->m_value.p.block.count = 0;
                self->m_value.p.block.byteSize = 0;
            } else {
                dst.data = std::malloc(src.byteSize + 32);
                if (!dst.data) throw std::bad_alloc();
                std::memcpy(dst.data, src.data, src.byteSize);
            }
        }
        break;
    }
    case AttrType::Array:
    case AttrType::Object: {
        unsigned long n = m_value.p.block.count;
        c->m_value.p.block.elemType = m_value.p.block.elemType;
        if (n) {
            c->m_value.p.block.data = std::calloc(n, sizeof(interfaces::IInput*));
            if (!c->m_value.p.block.data) throw std::bad_alloc();
            c->m_value.p.block.count = n;
            c->m_value.p.block.byteSize = n * sizeof(interfaces::IInput*);
            for (unsigned long i = 0; i < n; ++i)
                c->m_value.children()[i] = child(i)->cloneFrom(node, c, blocks);
        }
        break;
    }
    default:
        c->m_value.p = m_value.p;
        break;
    }
    c->refreshChildCount();

    if (node && m_output && m_output->node()) {
        Node* outNode = static_cast<Node*>(m_output->node());
        interfaces::IScene* scene = node->sceneImpl();
        if (!scene)
            hv::logError("Trying to clone node '%s' which has no scene.", node->id().buf());
        else if (scene != outNode->sceneImpl()) {
            auto* counterpart = static_cast<Node*>(scene->findNode(outNode->id()));
            if (!counterpart)
                hv::logError("Failed to find node '%s' in cloned scene.", outNode->id().buf());
            else if (Output* o = counterpart->outputNamed(m_output->name()))
                c->connect(o);
            else
                hv::logError("Failed to find output '%s' in cloned scene.", m_output->path().buf());
        }
        if (!c->m_output && node->sceneImpl() == outNode->sceneImpl()) c->connect(m_output);
    }
    return c;
}

Input* Input::madeFrom(Node* node, ReadValue& from)
{
    const Input& shared = *from.shared();
    Input* c = new (from) Input(node, nullptr, shared.m_name, metaUnder(node, nullptr, shared.m_name));
    c->incRef(); // the one reference, for the caller
    c->m_info = shared.m_info;
    c->m_ownerIsTexform = shared.m_ownerIsTexform;
    c->m_isUvCoord = shared.m_isUvCoord;
    c->m_value = from.copy();
    return c;
}

void Input::remapClonedNodeRefs()
{
    if (type() == AttrType::Array || type() == AttrType::Object) {
        for (unsigned long i = 0; i < m_childCount; ++i) child(i)->remapClonedNodeRefs();
        return;
    }
    if (type() != AttrType::Node) return;
    auto* held = static_cast<Node*>(m_value.p.node);
    m_value.p.node = nullptr; // the borrowed pointer holds no reference
    if (!held) return;
    if (m_node) {
        interfaces::IScene* scene = m_node->sceneImpl();
        if (!scene)
            hv::logError("Trying to clone node '%s' which has no scene.", m_node->id().buf());
        else if (scene != held->sceneImpl()) {
            if (auto* found = static_cast<Node*>(scene->findNode(held->id())))
                setNode(found);
            else
                hv::logError("Failed to find node '%s' in cloned scene.", held->id().buf());
        }
    }
    if (!m_value.p.node) setNode(held);
}

bool Input::stashValue()
{
    interfaces::IInputContainer* container = m_parent ? static_cast<interfaces::IInputContainer*>(m_parent)
                                                      : static_cast<interfaces::IInputContainer*>(m_node);
    if (!container) return false;
    hv::String stash = m_name + "_stash";
    if (container->hasInput(stash, type())) {
        static_cast<Input*>(container->input(stash))->set(this);
        return true;
    }
    auto* created = static_cast<Input*>(container->createInput(stash, type()));
    if (!created) return false;
    created->set(this);
    return true;
}

void Input::resetToDefault()
{
    disconnect();
    switch (type()) {
#define HV_RESET(Name, T)                                                                                    \
    case AttrType::Name: {                                                                                   \
        T v;                                                                                                 \
        default##Name(v);                                                                                    \
        set##Name(v);                                                                                        \
        break;                                                                                               \
    }
        HV_ATTR_PLAIN_TYPES(HV_RESET)
#undef HV_RESET
    case AttrType::String: {
        hv::String v;
        defaultString(v);
        set(v.buf());
        break;
    }
    case AttrType::Node: {
        interfaces::INode* v = nullptr;
        defaultNode(v);
        setNode(v);
        break;
    }
    case AttrType::Buffer: {
        hv::BufRef v;
        defaultBuffer(v);
        setBuffer(v);
        break;
    }
    case AttrType::Array:
        clearContents();
        break;
    case AttrType::Object:
        for (unsigned long i = 0; i < m_childCount; ++i) child(i)->resetToDefault();
        break;
    default:
        break;
    }
}

void Input::clearContents()
{
    switch (type()) {
    case AttrType::Buffer:
        std::free(m_value.p.block.data);
        m_value.p.block.data = nullptr;
        m_value.p.block.bufExtra = 0;
        m_value.p.block.count = 0;
        m_value.p.block.byteSize = 0;
        break;
    case AttrType::Array: {
        uint32_t et = m_value.p.block.elemType;
        for (unsigned long i = 0; i < m_childCount; ++i) child(i)->detach();
        m_value.clear();
        m_value.p.block.elemType = et;
        break;
    }
    case AttrType::Object:
        for (unsigned long i = 0; i < m_childCount; ++i) child(i)->clearContents();
        break;
    default:
        break;
    }
    refreshChildCount();
}

} // namespace hv::didod_sdk::impl
