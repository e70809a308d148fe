// The node handle: forwards to the node implementation; lists are built here.
#include "didod_sdk/api/HandleSupport.h"
#include "didod_sdk/interfaces/INode.h"

namespace hv::didod_sdk {

using detail::adopt;
using detail::collect;

long Node::instanceCount() { return impl_nodeInstanceCount(); }

hv::String Node::id() const { HV_FORWARD(self ? self->id() : hv::String()); }
hv::String Node::name() const { HV_FORWARD(self ? self->name() : hv::String()); }
hv::String Node::displayName() const { HV_FORWARD(self ? self->displayName() : hv::String()); }
bool Node::setDisplayName(hv::String text) { HV_FORWARD(self && self->setDisplayName(text)); }
hv::String Node::label(hv::String lang) const { HV_FORWARD(self ? self->label(lang) : hv::String()); }
hv::String Node::help(hv::String lang) const { HV_FORWARD(self ? self->help(lang) : hv::String()); }
hv::String Node::type() const { HV_FORWARD(self ? self->type() : hv::String()); }
hv::String Node::typeDesc() const { HV_FORWARD(self ? self->typeDesc() : hv::String()); }
hv::StringVector Node::bases() const { HV_FORWARD(self ? self->bases() : hv::StringVector()); }
bool Node::isTypeOf(hv::String type) const { HV_FORWARD(self && self->isTypeOf(type)); }
bool Node::isTypeOf(hv::StringVector types) const { HV_FORWARD(self && self->isTypeOf(types)); }
bool Node::isAbstract() const { HV_FORWARD(self && self->isAbstract()); }
bool Node::isInternal() const { HV_FORWARD(self && self->isInternal()); }
Node Node::convertTo(hv::String type) { HV_FORWARD(self ? Node(self->convertTo(type)) : Node()); }
Layout Node::layout() const { HV_FORWARD(self ? Layout(self->layout()) : Layout()); }
Input Node::meta() const { HV_FORWARD(self ? Input(self->meta()) : Input()); }
Scene Node::scene(bool outer) const { HV_FORWARD(self ? Scene(self->scene(outer)) : Scene(nullptr)); }
unsigned long Node::hash(hv::StringVector skip) const { HV_FORWARD(self ? self->hash(skip) : 0); }
bool Node::dirty(bool deep) const { HV_FORWARD(self && self->dirty(deep)); }
void Node::setDirty(bool dirty)
{
    return detail::forward(m_impl, [&](auto* self) -> void {
        if (self) self->setDirty(dirty);
    });
}

bool Node::subscribe(NodeObserver* observer) { HV_FORWARD(self && self->subscribe(observer)); }
bool Node::unsubscribe(NodeObserver* observer) { HV_FORWARD(self && self->unsubscribe(observer)); }
bool Node::unsubscribeAll() { HV_FORWARD(self && self->unsubscribeAll()); }

unsigned long Node::inputCount() const { HV_FORWARD(self ? self->inputCount() : 0); }
Input Node::input(hv::String name) const { HV_FORWARD(self ? Input(self->input(name)) : Input()); }
Input Node::input(unsigned long i) const
{
    return detail::forward(m_impl, [&](auto* self) -> Input {
        const interfaces::INode* p = self;
        return p ? Input(p->input(i)) : Input();
    });
}
bool Node::hasInput(hv::String name, AttrType type) const { HV_FORWARD(self && self->hasInput(name, type)); }
bool Node::hasInput(unsigned long i, AttrType type) const { HV_FORWARD(self && self->hasInput(i, type)); }
Input Node::findInput(hv::String path) const { HV_FORWARD(self ? Input(self->findInput(path)) : Input()); }
Input Node::parseInputPath(hv::String path)
{
    HV_FORWARD(self ? Input(self->parseInputPath(path)) : Input());
}
Input Node::createInput(hv::String name, AttrType type)
{
    HV_FORWARD(self ? Input(self->createInput(name, type)) : Input());
}
Input Node::createArray(hv::String name, AttrType elementType)
{
    HV_FORWARD(self ? Input(self->createArray(name, elementType)) : Input());
}
bool Node::removeInput(hv::String name) { HV_FORWARD(self && self->removeInput(name)); }
bool Node::removeInput(unsigned long i) { HV_FORWARD(self && self->removeInput(i)); }
bool Node::removeLastInput() { HV_FORWARD(self && self->removeLastInput()); }
bool Node::clearInputs() { HV_FORWARD(self && self->clearInputs()); }
InputVector Node::inputs() const
{
    return detail::collectByIndex<InputVector>(
        [this] { return inputCount(); }, [this](unsigned long i) { return input(i); });
}

unsigned long Node::outputCount() const { HV_FORWARD(self ? self->outputCount() : 0); }
Output Node::output(hv::String name) const { HV_FORWARD(self ? Output(self->output(name)) : Output()); }
Output Node::output(unsigned long i) const { HV_FORWARD(self ? Output(self->output(i)) : Output()); }
bool Node::hasOutput(hv::String name, AttrType type) const
{
    HV_FORWARD(self && self->hasOutput(name, type));
}
bool Node::hasOutput(unsigned long i, AttrType type) const { HV_FORWARD(self && self->hasOutput(i, type)); }
Output Node::findOutput(hv::String path) const
{
    HV_FORWARD(self ? Output(self->findOutput(path)) : Output());
}
Output Node::createOutput(hv::String name, AttrType type)
{
    HV_FORWARD(self ? Output(self->createOutput(name, type)) : Output());
}
bool Node::removeOutput(hv::String name) { HV_FORWARD(self && self->removeOutput(name)); }
bool Node::removeOutput(unsigned long i) { HV_FORWARD(self && self->removeOutput(i)); }
bool Node::removeLastOutput() { HV_FORWARD(self && self->removeLastOutput()); }
bool Node::clearOutputs() { HV_FORWARD(self && self->clearOutputs()); }
OutputVector Node::outputs() const
{
    return detail::collectByIndex<OutputVector>(
        [this] { return outputCount(); }, [this](unsigned long i) { return output(i); });
}

bool Node::isPath() const { HV_FORWARD(self && self->isPath()); }
hv::String Node::asPath() const { HV_FORWARD(self ? self->asPath() : hv::String()); }
bool Node::setPath(hv::String path) { HV_FORWARD(self && self->setPath(path)); }
bool Node::setPath(hv::String dir, hv::String file, hv::String ext)
{
    HV_FORWARD(self && self->setPath(dir, file, ext));
}
NodeVector Node::children(long depth) const
{
    HV_FORWARD(self ? collect<NodeVector>(self->children(depth)) : NodeVector());
}
long Node::indexIn(Node parent) const { HV_FORWARD(self ? self->indexIn(parent.impl()) : -1); }
bool Node::parentTo(Node parent) { HV_FORWARD(self && self->parentTo(parent.impl())); }
bool Node::unparentFrom(Node parent) { HV_FORWARD(self && self->unparentFrom(parent.impl())); }
PathVector Node::paths(hv::String type, bool visibleOnly) const
{
    HV_FORWARD(self ? collect<PathVector>(self->paths(type, visibleOnly)) : PathVector());
}
PathVector Node::paths(hv::StringVector types, bool visibleOnly) const
{
    HV_FORWARD(self ? collect<PathVector>(self->paths(types, visibleOnly)) : PathVector());
}
PathVector Node::pathsTo(Node target, bool visibleOnly) const
{
    HV_FORWARD(self ? collect<PathVector>(self->pathsTo(target.impl(), visibleOnly)) : PathVector());
}
PathVector Node::pathsTo(hv::String target, bool visibleOnly) const
{
    HV_FORWARD(self ? collect<PathVector>(self->pathsTo(target, visibleOnly)) : PathVector());
}
Path Node::firstPathTo(Node target, bool visibleOnly) const
{
    HV_FORWARD(self ? adopt<Path>(self->firstPathTo(target.impl(), visibleOnly)) : Path());
}
Path Node::firstPathTo(hv::String target, bool visibleOnly) const
{
    HV_FORWARD(self ? adopt<Path>(self->firstPathTo(target, visibleOnly)) : Path());
}
NodeVector Node::dependencies(bool ordered, bool followOutputs) const
{
    HV_FORWARD(self ? collect<NodeVector>(self->dependencies(ordered, followOutputs)) : NodeVector());
}

LibInfo Node::libInfo() const { HV_FORWARD(self ? LibInfo(self->libInfo()) : LibInfo()); }
hv::String Node::libPath() const { HV_FORWARD(self ? self->libPath() : hv::String()); }
hv::String Node::libID() const { HV_FORWARD(self ? self->libID() : hv::String()); }
bool Node::hasNodeInit() const { HV_FORWARD(self && self->hasNodeInit()); }
bool Node::hasNodePrep() const { HV_FORWARD(self && self->hasNodePrep()); }
bool Node::hasNodeEval() const { HV_FORWARD(self && self->hasNodeEval()); }
bool Node::hasNodeModify() const { HV_FORWARD(self && self->hasNodeModify()); }
bool Node::hasNodeChanged() const { HV_FORWARD(self && self->hasNodeChanged()); }
bool Node::hasNodeFree() const { HV_FORWARD(self && self->hasNodeFree()); }
bool Node::nodePrep() { HV_FORWARD(self && self->nodePrep()); }
bool Node::nodeModify(interfaces::ModifyFlags* flags, Node node)
{
    HV_FORWARD(self && self->nodeModify(flags, node.impl()));
}
bool Node::nodeChanged(Input input) { HV_FORWARD(self && self->nodeChanged(input.impl())); }
void* Node::data() const { HV_FORWARD(self ? self->data() : nullptr); }

hv::String Node::htmlHelp(bool flag, hv::String lang) const
{
    HV_FORWARD(self ? self->htmlHelp(flag, lang) : hv::String());
}
hv::String Node::svgIcon(bool ownOnly) const
{
    return detail::forward(m_impl, [&](auto* self) -> hv::String {
        if (self) return self->svgIcon(ownOnly);
        if (ownOnly) return hv::String();
        // The built-in default icon, as a node of no kind answers it.
        static const hv::String fallback = [] {
            interfaces::INode* blank = impl_createNode();
            hv::String icon = blank->svgIcon(false).removeUtf8Bom();
            blank->decRef();
            return icon;
        }();
        return fallback;
    });
}
Svg Node::renderSvg(int width, int height, unsigned int bg, bool bgr) const
{
    return detail::forward(m_impl, [&](auto* self) -> Svg {
        if (!self) return Svg(nullptr);
        return detail::iconImage(
            self->renderSvg(width, height, bg, bgr), self->svgIcon(false), width, height, bg, bgr);
    });
}
hv::String Node::serialize(bool dependencies, bool inputFlag) const
{
    HV_FORWARD(self ? self->serialize(dependencies, inputFlag) : hv::String());
}
Node Node::clone(bool withDependencies)
{
    return detail::forward(m_impl, [&](auto* self) -> Node {
        interfaces::IScene* scene = self ? self->scene(false) : nullptr;
        return scene ? Node(scene->cloneNode(self, withDependencies, true)) : Node();
    });
}
hv::String Node::checkMesh() const { HV_FORWARD(self ? self->checkMesh() : hv::String()); }
unsigned long Node::pointCloudCount() const { HV_FORWARD(self ? self->pointCloudCount() : 0); }
hv::BufRef Node::pointCloud(double density, long maxCount)
{
    HV_FORWARD(self ? self->pointCloud(density, maxCount) : hv::BufRef());
}

} // namespace hv::didod_sdk
