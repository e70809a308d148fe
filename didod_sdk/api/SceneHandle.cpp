// The scene handle: forwards to the scene container; lists are built here.
#include "didod_sdk/api/HandleSupport.h"
#include "didod_sdk/api/Sdk.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk {

using detail::adopt;
using detail::collect;

Scene::Scene()
    : RefersTo(detail::made([] {
          if (!impl_didodCoreNodesLinked()) hv::logWarning("Core node implementations are not linked.");
          return impl_createScene();
      }))
{ }

long Scene::instanceCount() { return impl_sceneInstanceCount(); }

unsigned long Scene::id() const { HV_FORWARD(self ? self->id() : ~0ul); }
unsigned long Scene::hash(hv::StringVector skip) const { HV_FORWARD(self ? self->hash(skip) : 0); }
unsigned long Scene::fileVersion() const { HV_FORWARD(self ? self->fileVersion() : 0); }
hv::String Scene::fileTime() const { HV_FORWARD(self ? self->fileTime() : hv::String()); }
hv::StringVector Scene::fileComments() const { HV_FORWARD(self ? self->fileComments() : hv::StringVector()); }

hv::StringVector Scene::libIDs() const { HV_FORWARD(self ? self->libIDs() : hv::StringVector()); }
hv::StringVector Scene::libPaths() const { HV_FORWARD(self ? self->libPaths() : hv::StringVector()); }
LibInfo Scene::libInfo(hv::String idOrPath) const
{
    HV_FORWARD(self ? LibInfo(self->libInfo(idOrPath)) : LibInfo());
}
unsigned long Scene::defCount() const { HV_FORWARD(self ? self->defCount() : 0); }
hv::StringVector Scene::defCategories() const
{
    HV_FORWARD(self ? self->defCategories() : hv::StringVector());
}
NodeVector Scene::defs(hv::String category) const
{
    HV_FORWARD(self ? collect<NodeVector>(self->defs(category)) : NodeVector());
}
NodeVector Scene::defs(LibInfo library) const
{
    HV_FORWARD(self ? collect<NodeVector>(self->defs(library.impl())) : NodeVector());
}
Node Scene::findDef(hv::String type) const { HV_FORWARD(self ? Node(self->findDef(type)) : Node()); }
Node Scene::findDef(unsigned long i) const { HV_FORWARD(self ? Node(self->findDef(i)) : Node()); }
unsigned long Scene::clearDefs() { HV_FORWARD(self ? self->clearDefs() : 0); }
bool Scene::parseDefs(hv::String text) { HV_FORWARD(self && self->parseDefs(text)); }
bool Scene::loadDefs(hv::String path) { HV_FORWARD(self && self->loadDefs(path)); }
Node Scene::defineNode(hv::String type) { HV_FORWARD(self ? Node(self->defineNode(type)) : Node()); }
hv::StringVector Scene::nodeTypes() const { HV_FORWARD(self ? self->nodeTypes() : hv::StringVector()); }

unsigned long Scene::nodeCount() const { HV_FORWARD(self ? self->nodeCount() : 0); }
Node Scene::createNode(hv::String type, hv::String name, hv::String displayName)
{
    HV_FORWARD(self ? Node(self->createNode(type, name, displayName)) : Node());
}
Node Scene::findNode(hv::String name) const { HV_FORWARD(self ? Node(self->findNode(name)) : Node()); }
unsigned long Scene::nodeNamesStamp(bool unbindingsOnly) const
{
    HV_FORWARD(self ? self->nodeNamesStamp(unbindingsOnly) : 0);
}
NodeVector Scene::findNodes(hv::StringVector names, bool ordered, bool withDependencies) const
{
    HV_FORWARD(self ? collect<NodeVector>(self->findNodes(names, ordered, withDependencies)) : NodeVector());
}
NodeVector Scene::nodes(hv::String type, bool ordered) const
{
    HV_FORWARD(self ? collect<NodeVector>(self->nodes(type, ordered)) : NodeVector());
}
NodeVector Scene::nodes(hv::StringVector types, bool ordered) const
{
    HV_FORWARD(self ? collect<NodeVector>(self->nodes(types, ordered)) : NodeVector());
}
NodeVector Scene::nodes(LibInfo library) const
{
    HV_FORWARD(self ? collect<NodeVector>(self->nodes(library.impl())) : NodeVector());
}
hv::StringVector Scene::nodeNames(hv::String type) const
{
    HV_FORWARD(self ? self->nodeNames(type) : hv::StringVector());
}
hv::StringVector Scene::nodeNames(hv::StringVector types) const
{
    HV_FORWARD(self ? self->nodeNames(types) : hv::StringVector());
}
Input Scene::parseInputPath(hv::String path)
{
    HV_FORWARD(self ? Input(self->parseInputPath(path)) : Input());
}
NodeVector Scene::stateDependencies(hv::StringVector types, bool ordered) const
{
    HV_FORWARD(self ? collect<NodeVector>(self->stateDependencies(types, ordered)) : NodeVector());
}
NodeVector Scene::unreferencedNodes(hv::StringVector types) const
{
    HV_FORWARD(self ? collect<NodeVector>(self->unreferencedNodes(types)) : NodeVector());
}
bool Scene::canRemoveNode(Node node) const { HV_FORWARD(self && self->canRemoveNode(node.impl())); }
bool Scene::removeNode(Node node) { HV_FORWARD(self && self->removeNode(node.impl())); }
bool Scene::removeNode(hv::String name) { HV_FORWARD(self && self->removeNode(name)); }
hv::StringVector Scene::removeNodes(hv::String type)
{
    HV_FORWARD(self ? self->removeNodes(type) : hv::StringVector());
}
hv::StringVector Scene::removeNodes(hv::StringVector names)
{
    HV_FORWARD(self ? self->removeNodes(names) : hv::StringVector());
}
hv::StringVector Scene::removeNodes(NodeVector nodes)
{
    hv::StringVector names;
    for (const Node& node : nodes) names.push_back(node.id());
    return removeNodes(names);
}
unsigned long Scene::clearNodes(bool unreferencedOnly, hv::StringVector keepTypes)
{
    HV_FORWARD(self ? self->clearNodes(unreferencedOnly, keepTypes) : 0);
}
Node Scene::restoreNode(hv::String name) { HV_FORWARD(self ? Node(self->restoreNode(name)) : Node()); }
Node Scene::convertNode(Node node, hv::String type)
{
    HV_FORWARD(self ? Node(self->convertNode(node.impl(), type)) : Node());
}
Node Scene::cloneNode(Node node, bool withDependencies, bool uniqueNames)
{
    HV_FORWARD(self ? Node(self->cloneNode(node.impl(), withDependencies, uniqueNames)) : Node());
}
Node Scene::cloneNode(hv::String name, bool withDependencies, bool uniqueNames)
{
    HV_FORWARD(self ? Node(self->cloneNode(name, withDependencies, uniqueNames)) : Node());
}
NodeVector Scene::cloneNodes(hv::StringVector names, bool withDependencies, bool uniqueNames)
{
    return detail::forward(
        m_impl, [&](auto* self) -> NodeVector { // The container answers the names of the clones.
            NodeVector out;
            if (!self) return out;
            for (const hv::String& name : self->cloneNodes(names, withDependencies, uniqueNames))
                if (interfaces::INode* clone = self->findNode(name)) out.push_back(Node(clone));
            return out;
        });
}

Node Scene::global(bool create) const { HV_FORWARD(self ? Node(self->global(create)) : Node()); }
Node Scene::state(bool create) const { HV_FORWARD(self ? Node(self->state(create)) : Node()); }
Node Scene::world(bool create) const { HV_FORWARD(self ? Node(self->world(create)) : Node()); }
Node Scene::settings(bool create) const { HV_FORWARD(self ? Node(self->settings(create)) : Node()); }
Node Scene::camera() const { HV_FORWARD(self ? Node(self->camera()) : Node()); }
Node Scene::environment() const { HV_FORWARD(self ? Node(self->environment()) : Node()); }
Node Scene::sun() const { HV_FORWARD(self ? Node(self->sun()) : Node()); }
Node Scene::groundPlane() const { HV_FORWARD(self ? Node(self->groundPlane()) : Node()); }
Node Scene::beautyPass() const { HV_FORWARD(self ? Node(self->beautyPass()) : Node()); }
Node Scene::defaultMaterial() const { HV_FORWARD(self ? Node(self->defaultMaterial()) : Node()); }
Node Scene::overrideMaterial() const { HV_FORWARD(self ? Node(self->overrideMaterial()) : Node()); }
Node Scene::solarContext() const { HV_FORWARD(self ? Node(self->solarContext()) : Node()); }
NodeVector Scene::extraPasses() const
{
    HV_FORWARD(self ? collect<NodeVector>(self->extraPasses()) : NodeVector());
}
NodeVector Scene::beautyPasses() const
{
    HV_FORWARD(self ? collect<NodeVector>(self->beautyPasses()) : NodeVector());
}
NodeVector Scene::allPasses() const
{
    HV_FORWARD(self ? collect<NodeVector>(self->allPasses()) : NodeVector());
}
hv::String Scene::ocioConfig() const { HV_FORWARD(self ? self->ocioConfig() : hv::String("OCIO")); }
hv::String Scene::colorSpace() const { HV_FORWARD(self ? self->colorSpace() : hv::String("sRGB")); }
hv::String Scene::applyOcioConfig() const
{
    HV_FORWARD(self ? self->applyOcioConfig() : hv::String("Cannot apply OCIO config."));
}
hv::math::Mat4d Scene::axisSystem() const { HV_FORWARD(self ? self->axisSystem() : detail::identity<4>()); }
hv::math::Vec3d Scene::scale() const { HV_FORWARD(self ? self->scale() : hv::math::Vec3d {1.0, 1.0, 1.0}); }
PathVector Scene::paths(hv::String type, bool visibleOnly) const
{
    HV_FORWARD(self ? collect<PathVector>(self->paths(type, visibleOnly)) : PathVector());
}
PathVector Scene::paths(hv::StringVector types, bool visibleOnly) const
{
    HV_FORWARD(self ? collect<PathVector>(self->paths(types, visibleOnly)) : PathVector());
}
PathVector Scene::pathsTo(Node target, bool visibleOnly) const
{
    HV_FORWARD(self ? collect<PathVector>(self->pathsTo(target.impl(), visibleOnly)) : PathVector());
}
PathVector Scene::pathsTo(hv::String target, bool visibleOnly) const
{
    HV_FORWARD(self ? collect<PathVector>(self->pathsTo(target, visibleOnly)) : PathVector());
}
Path Scene::firstPathTo(Node target, bool visibleOnly) const
{
    HV_FORWARD(self ? adopt<Path>(self->firstPathTo(target.impl(), visibleOnly)) : Path());
}
Path Scene::firstPathTo(hv::String target, bool visibleOnly) const
{
    HV_FORWARD(self ? adopt<Path>(self->firstPathTo(target, visibleOnly)) : Path());
}
Path Scene::cameraPath() const
{
    Node cam = camera();
    return cam.impl() ? firstPathTo(cam, false) : Path();
}
Path Scene::sunPath() const
{
    Node s = sun();
    return s.impl() ? firstPathTo(s, true) : Path();
}
long Scene::numThreads(bool ipr) const
{
    return detail::forward(m_impl, [&](auto* self) -> long {
        if (!self) return computeNumThreads(0);
        const long n = self->numThreads(ipr);
        return n < 1 ? 1 : n;
    });
}

hv::StringVector Scene::supportedFileTypes() const
{
    HV_FORWARD(self ? self->supportedFileTypes() : hv::StringVector());
}
bool Scene::canRead(hv::String path) const { HV_FORWARD(self && self->canRead(path)); }
bool Scene::parse(hv::String text) { HV_FORWARD(self && self->parse(text)); }
hv::String Scene::serialize(bool writeDefaults, SceneProgress* progress) const
{
    HV_FORWARD(self ? self->serialize(writeDefaults, progress) : hv::String());
}
bool Scene::write(hv::String path, SceneProgress* progress)
{
    HV_FORWARD(self && self->write(path, progress));
}
Scene Scene::clone() const { HV_FORWARD(self ? Scene(self->clone()) : Scene(nullptr)); }

hv::String Scene::location(bool expand) const { HV_FORWARD(self ? self->location(expand) : hv::String()); }
hv::String Scene::setLocation(hv::String location)
{
    HV_FORWARD(self ? self->setLocation(location) : hv::String());
}
hv::String Scene::applyMacros(hv::String text) const
{
    HV_FORWARD(self ? self->applyMacros(text) : hv::String());
}
hv::String Scene::outputName(bool expand) const
{
    HV_FORWARD(self ? self->outputName(expand) : hv::String());
}
hv::String Scene::outputDir(bool resolve) const
{
    HV_FORWARD(self ? self->outputDir(resolve) : hv::String());
}
hv::String Scene::outputPath(Node pass) const
{
    HV_FORWARD(self ? self->outputPath(pass.impl()) : hv::String());
}
hv::String Scene::qsiPath(Node pass) const { HV_FORWARD(self ? self->qsiPath(pass.impl()) : hv::String()); }
hv::String Scene::qsiTempPath(Node pass) const
{
    HV_FORWARD(self ? self->qsiTempPath(pass.impl()) : hv::String());
}
bool Scene::canResumeQsi(Node pass) const { HV_FORWARD(self && self->canResumeQsi(pass.impl())); }
hv::String Scene::resolveInputPath(Node node, bool update)
{
    HV_FORWARD(self ? self->resolveInputPath(node.impl(), update) : hv::String());
}
bool Scene::resolveInputPaths(bool update) { HV_FORWARD(self && self->resolveInputPaths(update)); }
hv::StringVector Scene::allResources(bool includeMissing)
{
    HV_FORWARD(self ? self->allResources(includeMissing) : hv::StringVector());
}
hv::StringVector Scene::referencedResources(bool includeMissing)
{
    HV_FORWARD(self ? self->referencedResources(includeMissing) : hv::StringVector());
}
hv::StringVector Scene::missingResources(bool referencedOnly)
{
    HV_FORWARD(self ? self->missingResources(referencedOnly) : hv::StringVector());
}
bool Scene::gatherResources(bool referencedOnly)
{
    HV_FORWARD(self && self->gatherResources(referencedOnly));
}

hv::String Scene::htmlHelp(hv::String text) const { HV_FORWARD(self ? self->htmlHelp(text) : hv::String()); }
hv::String Scene::writeHtmlHelp(hv::String& error, hv::String text)
{
    return detail::forward(m_impl,
        [&](auto* self)
            -> hv::
                String { // The container takes the text in and answers the path, or the reason, through it.
                    if (!self) return hv::String();
                    hv::String io = error;
                    if (self->writeHtmlHelp(io, text)) return io;
                    error = io;
                    return hv::String();
                });
}
bool Scene::showHtmlHelp(hv::String& error, hv::String text)
{
    return detail::forward(m_impl, [&](auto* self) -> bool {
        if (!self) return false;
        hv::String io = error;
        const bool shown = self->showHtmlHelp(io, text);
        if (!shown) error = io;
        return shown;
    });
}

bool Scene::subscribe(SceneObserver* observer) { HV_FORWARD(self && self->subscribe(observer)); }
bool Scene::unsubscribe(SceneObserver* observer) { HV_FORWARD(self && self->unsubscribe(observer)); }
bool Scene::unsubscribeAll() { HV_FORWARD(self && self->unsubscribeAll()); }

void Scene::enableEvents()
{
    return detail::forward(m_impl, [&](auto* self) -> void {
        if (self) self->enableEvents();
    });
}
void Scene::disableEvents()
{
    return detail::forward(m_impl, [&](auto* self) -> void {
        if (self) self->disableEvents();
    });
}
bool Scene::eventsEnabled() const { HV_FORWARD(self && self->eventsEnabled()); }
void Scene::setReferenceScene(bool isReference)
{
    return detail::forward(m_impl, [&](auto* self) -> void {
        if (self) self->setReferenceScene(isReference);
    });
}
bool Scene::isReferenceScene() const { HV_FORWARD(self && self->isReferenceScene()); }
void Scene::pushEventGroup()
{
    return detail::forward(m_impl, [&](auto* self) -> void {
        if (self) self->pushEventGroup();
    });
}
void Scene::popEventGroup()
{
    return detail::forward(m_impl, [&](auto* self) -> void {
        if (self) self->popEventGroup();
    });
}
bool Scene::inEventGroup() const { HV_FORWARD(self && self->inEventGroup()); }
bool Scene::isDirty() const { HV_FORWARD(self && self->isDirty()); }

void Scene::enableUndo()
{
    return detail::forward(m_impl, [&](auto* self) -> void {
        if (self) self->enableUndo();
    });
}
void Scene::disableUndo()
{
    return detail::forward(m_impl, [&](auto* self) -> void {
        if (self) self->disableUndo();
    });
}
bool Scene::undoEnabled() const { HV_FORWARD(self && self->undoEnabled()); }
long Scene::undoLimit() const { HV_FORWARD(self ? self->undoLimit() : -1); }
void Scene::setUndoLimit(long limit)
{
    return detail::forward(m_impl, [&](auto* self) -> void {
        if (self) self->setUndoLimit(limit);
    });
}
void Scene::clearUndo()
{
    return detail::forward(m_impl, [&](auto* self) -> void {
        if (self) self->clearUndo();
    });
}
bool Scene::canUndo() const { HV_FORWARD(self && self->canUndo()); }
bool Scene::canRedo() const { HV_FORWARD(self && self->canRedo()); }
bool Scene::undo(unsigned long count) { HV_FORWARD(self && self->undo(count)); }
bool Scene::redo(unsigned long count) { HV_FORWARD(self && self->redo(count)); }
hv::StringVector Scene::undoList() const { HV_FORWARD(self ? self->undoList() : hv::StringVector()); }
hv::StringVector Scene::redoList() const { HV_FORWARD(self ? self->redoList() : hv::StringVector()); }
void Scene::pushUndoGroup()
{
    return detail::forward(m_impl, [&](auto* self) -> void {
        if (self) self->pushUndoGroup();
    });
}
void Scene::popUndoGroup(hv::String redoDescription, hv::String undoDescription)
{
    return detail::forward(m_impl, [&](auto* self) -> void {
        if (self) self->popUndoGroup(redoDescription, undoDescription);
    });
}
bool Scene::inUndoGroup() const { HV_FORWARD(self && self->inUndoGroup()); }

// The scopes keep the scene alive while they are open.
Scene::UndoScope::UndoScope(Scene scene, hv::String redoDescription, hv::String undoDescription)
    : m_scene(scene.impl()), m_redo(redoDescription), m_undo(undoDescription)
{
    if (m_scene) {
        m_scene->incRef();
        m_scene->pushUndoGroup();
    }
}
Scene::UndoScope::~UndoScope()
{
    if (m_scene) {
        m_scene->popUndoGroup(m_redo, m_undo);
        m_scene->decRef();
    }
}
Scene::EventScope::EventScope(Scene scene) : m_scene(scene.impl())
{
    if (m_scene) {
        m_scene->incRef();
        m_scene->pushEventGroup();
    }
}
Scene::EventScope::~EventScope()
{
    if (m_scene) {
        m_scene->popEventGroup();
        m_scene->decRef();
    }
}
Scene::DisableEvents::DisableEvents(Scene scene) : m_scene(scene.impl())
{
    if (m_scene) {
        m_scene->incRef();
        m_scene->disableEvents();
    }
}
Scene::DisableEvents::~DisableEvents()
{
    if (m_scene) {
        m_scene->enableEvents();
        m_scene->decRef();
    }
}

} // namespace hv::didod_sdk
