// The node handle: forwards to the node implementation; lists are built here.
#include "didod_sdk/api/HandleSupport.h"
#include "didod_sdk/interfaces/INode.h"

namespace hv::didod_sdk {

using detail::adopt;
using detail::collect;

long Node::instanceCount() { return impl_nodeInstanceCount(); }

hv::String Node::id() const { return m_impl ? m_impl->id() : hv::String(); }
hv::String Node::name() const { return m_impl ? m_impl->name() : hv::String(); }
hv::String Node::displayName() const { return m_impl ? m_impl->displayName() : hv::String(); }
bool Node::setDisplayName(hv::String text) { return m_impl && m_impl->setDisplayName(text); }
hv::String Node::label(hv::String lang) const { return m_impl ? m_impl->label(lang) : hv::String(); }
hv::String Node::help(hv::String lang) const { return m_impl ? m_impl->help(lang) : hv::String(); }
hv::String Node::type() const { return m_impl ? m_impl->type() : hv::String(); }
hv::String Node::typeDesc() const { return m_impl ? m_impl->typeDesc() : hv::String(); }
hv::StringVector Node::bases() const { return m_impl ? m_impl->bases() : hv::StringVector(); }
bool Node::isTypeOf(hv::String type) const { return m_impl && m_impl->isTypeOf(type); }
bool Node::isTypeOf(hv::StringVector types) const { return m_impl && m_impl->isTypeOf(types); }
bool Node::isAbstract() const { return m_impl && m_impl->isAbstract(); }
bool Node::isInternal() const { return m_impl && m_impl->isInternal(); }
Node Node::convertTo(hv::String type) { return m_impl ? Node(m_impl->convertTo(type)) : Node(); }
Layout Node::layout() const { return m_impl ? Layout(m_impl->layout()) : Layout(); }
Input Node::meta() const { return m_impl ? Input(m_impl->meta()) : Input(); }
Scene Node::scene(bool outer) const { return m_impl ? Scene(m_impl->scene(outer)) : Scene(nullptr); }
unsigned long Node::hash(hv::StringVector skip) const { return m_impl ? m_impl->hash(skip) : 0; }
bool Node::dirty(bool deep) const { return m_impl && m_impl->dirty(deep); }
void Node::setDirty(bool dirty)
{
    if (m_impl) m_impl->setDirty(dirty);
}

bool Node::subscribe(NodeObserver* observer) { return m_impl && m_impl->subscribe(observer); }
bool Node::unsubscribe(NodeObserver* observer) { return m_impl && m_impl->unsubscribe(observer); }
bool Node::unsubscribeAll() { return m_impl && m_impl->unsubscribeAll(); }

unsigned long Node::inputCount() const { return m_impl ? m_impl->inputCount() : 0; }
Input Node::input(hv::String name) const { return m_impl ? Input(m_impl->input(name)) : Input(); }
Input Node::input(unsigned long i) const
{
    const interfaces::INode* p = m_impl;
    return p ? Input(p->input(i)) : Input();
}
bool Node::hasInput(hv::String name, AttrType type) const { return m_impl && m_impl->hasInput(name, type); }
bool Node::hasInput(unsigned long i, AttrType type) const { return m_impl && m_impl->hasInput(i, type); }
Input Node::findInput(hv::String path) const { return m_impl ? Input(m_impl->findInput(path)) : Input(); }
Input Node::parseInputPath(hv::String path) { return m_impl ? Input(m_impl->parseInputPath(path)) : Input(); }
Input Node::createInput(hv::String name, AttrType type)
{
    return m_impl ? Input(m_impl->createInput(name, type)) : Input();
}
Input Node::createArray(hv::String name, AttrType elementType)
{
    return m_impl ? Input(m_impl->createArray(name, elementType)) : Input();
}
bool Node::removeInput(hv::String name) { return m_impl && m_impl->removeInput(name); }
bool Node::removeInput(unsigned long i) { return m_impl && m_impl->removeInput(i); }
bool Node::removeLastInput() { return m_impl && m_impl->removeLastInput(); }
bool Node::clearInputs() { return m_impl && m_impl->clearInputs(); }
InputVector Node::inputs() const
{
    return detail::collectByIndex<InputVector>(
        [this] { return inputCount(); }, [this](unsigned long i) { return input(i); });
}

unsigned long Node::outputCount() const { return m_impl ? m_impl->outputCount() : 0; }
Output Node::output(hv::String name) const { return m_impl ? Output(m_impl->output(name)) : Output(); }
Output Node::output(unsigned long i) const { return m_impl ? Output(m_impl->output(i)) : Output(); }
bool Node::hasOutput(hv::String name, AttrType type) const { return m_impl && m_impl->hasOutput(name, type); }
bool Node::hasOutput(unsigned long i, AttrType type) const { return m_impl && m_impl->hasOutput(i, type); }
Output Node::findOutput(hv::String path) const
{
    return m_impl ? Output(m_impl->findOutput(path)) : Output();
}
Output Node::createOutput(hv::String name, AttrType type)
{
    return m_impl ? Output(m_impl->createOutput(name, type)) : Output();
}
bool Node::removeOutput(hv::String name) { return m_impl && m_impl->removeOutput(name); }
bool Node::removeOutput(unsigned long i) { return m_impl && m_impl->removeOutput(i); }
bool Node::removeLastOutput() { return m_impl && m_impl->removeLastOutput(); }
bool Node::clearOutputs() { return m_impl && m_impl->clearOutputs(); }
OutputVector Node::outputs() const
{
    return detail::collectByIndex<OutputVector>(
        [this] { return outputCount(); }, [this](unsigned long i) { return output(i); });
}

bool Node::isPath() const { return m_impl && m_impl->isPath(); }
hv::String Node::asPath() const { return m_impl ? m_impl->asPath() : hv::String(); }
bool Node::setPath(hv::String path) { return m_impl && m_impl->setPath(path); }
bool Node::setPath(hv::String dir, hv::String file, hv::String ext)
{
    return m_impl && m_impl->setPath(dir, file, ext);
}
NodeVector Node::children(long depth) const
{
    return m_impl ? collect<NodeVector>(m_impl->children(depth)) : NodeVector();
}
long Node::indexIn(Node parent) const { return m_impl ? m_impl->indexIn(parent.impl()) : -1; }
bool Node::parentTo(Node parent) { return m_impl && m_impl->parentTo(parent.impl()); }
bool Node::unparentFrom(Node parent) { return m_impl && m_impl->unparentFrom(parent.impl()); }
PathVector Node::paths(hv::String type, bool visibleOnly) const
{
    return m_impl ? collect<PathVector>(m_impl->paths(type, visibleOnly)) : PathVector();
}
PathVector Node::paths(hv::StringVector types, bool visibleOnly) const
{
    return m_impl ? collect<PathVector>(m_impl->paths(types, visibleOnly)) : PathVector();
}
PathVector Node::pathsTo(Node target, bool visibleOnly) const
{
    return m_impl ? collect<PathVector>(m_impl->pathsTo(target.impl(), visibleOnly)) : PathVector();
}
PathVector Node::pathsTo(hv::String target, bool visibleOnly) const
{
    return m_impl ? collect<PathVector>(m_impl->pathsTo(target, visibleOnly)) : PathVector();
}
Path Node::firstPathTo(Node target, bool visibleOnly) const
{
    return m_impl ? adopt<Path>(m_impl->firstPathTo(target.impl(), visibleOnly)) : Path();
}
Path Node::firstPathTo(hv::String target, bool visibleOnly) const
{
    return m_impl ? adopt<Path>(m_impl->firstPathTo(target, visibleOnly)) : Path();
}
NodeVector Node::dependencies(bool ordered, bool followOutputs) const
{
    return m_impl ? collect<NodeVector>(m_impl->dependencies(ordered, followOutputs)) : NodeVector();
}

LibInfo Node::libInfo() const { return m_impl ? LibInfo(m_impl->libInfo()) : LibInfo(); }
hv::String Node::libPath() const { return m_impl ? m_impl->libPath() : hv::String(); }
hv::String Node::libID() const { return m_impl ? m_impl->libID() : hv::String(); }
bool Node::hasNodeInit() const { return m_impl && m_impl->hasNodeInit(); }
bool Node::hasNodePrep() const { return m_impl && m_impl->hasNodePrep(); }
bool Node::hasNodeEval() const { return m_impl && m_impl->hasNodeEval(); }
bool Node::hasNodeModify() const { return m_impl && m_impl->hasNodeModify(); }
bool Node::hasNodeChanged() const { return m_impl && m_impl->hasNodeChanged(); }
bool Node::hasNodeFree() const { return m_impl && m_impl->hasNodeFree(); }
bool Node::nodePrep() { return m_impl && m_impl->nodePrep(); }
bool Node::nodeModify(interfaces::ModifyFlags* flags, Node node)
{
    return m_impl && m_impl->nodeModify(flags, node.impl());
}
bool Node::nodeChanged(Input input) { return m_impl && m_impl->nodeChanged(input.impl()); }
void* Node::data() const { return m_impl ? m_impl->data() : nullptr; }

hv::String Node::htmlHelp(bool flag, hv::String lang) const
{
    return m_impl ? m_impl->htmlHelp(flag, lang) : hv::String();
}
hv::String Node::svgIcon(bool ownOnly) const
{
    if (m_impl) return m_impl->svgIcon(ownOnly);
    if (ownOnly) return hv::String();
    // The built-in default icon, as a node of no kind answers it.
    static const hv::String fallback = [] {
        interfaces::INode* blank = impl_createNode();
        hv::String icon = blank->svgIcon(false).removeUtf8Bom();
        blank->decRef();
        return icon;
    }();
    return fallback;
}
Svg Node::renderSvg(int width, int height, unsigned int bg, bool bgr) const
{
    if (!m_impl) return Svg(nullptr);
    return detail::iconImage(
        m_impl->renderSvg(width, height, bg, bgr), m_impl->svgIcon(false), width, height, bg, bgr);
}
hv::String Node::serialize(bool dependencies, bool inputFlag) const
{
    return m_impl ? m_impl->serialize(dependencies, inputFlag) : hv::String();
}
Node Node::clone(bool withDependencies)
{
    interfaces::IScene* scene = m_impl ? m_impl->scene(false) : nullptr;
    return scene ? Node(scene->cloneNode(m_impl, withDependencies, true)) : Node();
}
hv::String Node::checkMesh() const { return m_impl ? m_impl->checkMesh() : hv::String(); }
unsigned long Node::pointCloudCount() const { return m_impl ? m_impl->pointCloudCount() : 0; }
hv::BufRef Node::pointCloud(double density, long maxCount)
{
    return m_impl ? m_impl->pointCloud(density, maxCount) : hv::BufRef();
}

} // namespace hv::didod_sdk
