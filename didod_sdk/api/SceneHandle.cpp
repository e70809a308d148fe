// The scene handle: forwards to the scene container; lists are built here.
#include "didod_sdk/api/HandleSupport.h"
#include "didod_sdk/api/Sdk.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk {

using detail::adopt;
using detail::collect;

Scene::Scene() : RefersTo(impl_createScene())
{
    if (!impl_didodCoreNodesLinked()) hv::logWarning("Core node implementations are not linked.");
}

long Scene::instanceCount() { return impl_sceneInstanceCount(); }

unsigned long Scene::id() const { return m_impl ? m_impl->id() : ~0ul; }
unsigned long Scene::hash(hv::StringVector skip) const { return m_impl ? m_impl->hash(skip) : 0; }
unsigned long Scene::fileVersion() const { return m_impl ? m_impl->fileVersion() : 0; }
hv::String Scene::fileTime() const { return m_impl ? m_impl->fileTime() : hv::String(); }
hv::StringVector Scene::fileComments() const { return m_impl ? m_impl->fileComments() : hv::StringVector(); }

hv::StringVector Scene::libIDs() const { return m_impl ? m_impl->libIDs() : hv::StringVector(); }
hv::StringVector Scene::libPaths() const { return m_impl ? m_impl->libPaths() : hv::StringVector(); }
LibInfo Scene::libInfo(hv::String idOrPath) const
{
    return m_impl ? LibInfo(m_impl->libInfo(idOrPath)) : LibInfo();
}
unsigned long Scene::defCount() const { return m_impl ? m_impl->defCount() : 0; }
hv::StringVector Scene::defCategories() const
{
    return m_impl ? m_impl->defCategories() : hv::StringVector();
}
NodeVector Scene::defs(hv::String category) const
{
    return m_impl ? collect<NodeVector>(m_impl->defs(category)) : NodeVector();
}
NodeVector Scene::defs(LibInfo library) const
{
    return m_impl ? collect<NodeVector>(m_impl->defs(library.impl())) : NodeVector();
}
Node Scene::findDef(hv::String type) const { return m_impl ? Node(m_impl->findDef(type)) : Node(); }
Node Scene::findDef(unsigned long i) const { return m_impl ? Node(m_impl->findDef(i)) : Node(); }
unsigned long Scene::clearDefs() { return m_impl ? m_impl->clearDefs() : 0; }
bool Scene::parseDefs(hv::String text) { return m_impl && m_impl->parseDefs(text); }
bool Scene::loadDefs(hv::String path) { return m_impl && m_impl->loadDefs(path); }
Node Scene::defineNode(hv::String type) { return m_impl ? Node(m_impl->defineNode(type)) : Node(); }
hv::StringVector Scene::nodeTypes() const { return m_impl ? m_impl->nodeTypes() : hv::StringVector(); }

unsigned long Scene::nodeCount() const { return m_impl ? m_impl->nodeCount() : 0; }
Node Scene::createNode(hv::String type, hv::String name, hv::String displayName)
{
    return m_impl ? Node(m_impl->createNode(type, name, displayName)) : Node();
}
Node Scene::findNode(hv::String name) const { return m_impl ? Node(m_impl->findNode(name)) : Node(); }
unsigned long Scene::nodeNamesStamp(bool unbindingsOnly) const
{
    return m_impl ? m_impl->nodeNamesStamp(unbindingsOnly) : 0;
}
NodeVector Scene::findNodes(hv::StringVector names, bool ordered, bool withDependencies) const
{
    return m_impl ? collect<NodeVector>(m_impl->findNodes(names, ordered, withDependencies)) : NodeVector();
}
NodeVector Scene::nodes(hv::String type, bool ordered) const
{
    return m_impl ? collect<NodeVector>(m_impl->nodes(type, ordered)) : NodeVector();
}
NodeVector Scene::nodes(hv::StringVector types, bool ordered) const
{
    return m_impl ? collect<NodeVector>(m_impl->nodes(types, ordered)) : NodeVector();
}
NodeVector Scene::nodes(LibInfo library) const
{
    return m_impl ? collect<NodeVector>(m_impl->nodes(library.impl())) : NodeVector();
}
hv::StringVector Scene::nodeNames(hv::String type) const
{
    return m_impl ? m_impl->nodeNames(type) : hv::StringVector();
}
hv::StringVector Scene::nodeNames(hv::StringVector types) const
{
    return m_impl ? m_impl->nodeNames(types) : hv::StringVector();
}
Input Scene::parseInputPath(hv::String path)
{
    return m_impl ? Input(m_impl->parseInputPath(path)) : Input();
}
NodeVector Scene::stateDependencies(hv::StringVector types, bool ordered) const
{
    return m_impl ? collect<NodeVector>(m_impl->stateDependencies(types, ordered)) : NodeVector();
}
NodeVector Scene::unreferencedNodes(hv::StringVector types) const
{
    return m_impl ? collect<NodeVector>(m_impl->unreferencedNodes(types)) : NodeVector();
}
bool Scene::canRemoveNode(Node node) const { return m_impl && m_impl->canRemoveNode(node.impl()); }
bool Scene::removeNode(Node node) { return m_impl && m_impl->removeNode(node.impl()); }
bool Scene::removeNode(hv::String name) { return m_impl && m_impl->removeNode(name); }
hv::StringVector Scene::removeNodes(hv::String type)
{
    return m_impl ? m_impl->removeNodes(type) : hv::StringVector();
}
hv::StringVector Scene::removeNodes(hv::StringVector names)
{
    return m_impl ? m_impl->removeNodes(names) : hv::StringVector();
}
hv::StringVector Scene::removeNodes(NodeVector nodes)
{
    hv::StringVector names;
    for (const Node& node : nodes) names.push_back(node.id());
    return removeNodes(names);
}
unsigned long Scene::clearNodes(bool unreferencedOnly, hv::StringVector keepTypes)
{
    return m_impl ? m_impl->clearNodes(unreferencedOnly, keepTypes) : 0;
}
Node Scene::restoreNode(hv::String name) { return m_impl ? Node(m_impl->restoreNode(name)) : Node(); }
Node Scene::convertNode(Node node, hv::String type)
{
    return m_impl ? Node(m_impl->convertNode(node.impl(), type)) : Node();
}
Node Scene::cloneNode(Node node, bool withDependencies, bool uniqueNames)
{
    return m_impl ? Node(m_impl->cloneNode(node.impl(), withDependencies, uniqueNames)) : Node();
}
Node Scene::cloneNode(hv::String name, bool withDependencies, bool uniqueNames)
{
    return m_impl ? Node(m_impl->cloneNode(name, withDependencies, uniqueNames)) : Node();
}
NodeVector Scene::cloneNodes(hv::StringVector names, bool withDependencies, bool uniqueNames)
{
    // The container answers the names of the clones.
    NodeVector out;
    if (!m_impl) return out;
    for (const hv::String& name : m_impl->cloneNodes(names, withDependencies, uniqueNames))
        if (interfaces::INode* clone = m_impl->findNode(name)) out.push_back(Node(clone));
    return out;
}

Node Scene::global(bool create) const { return m_impl ? Node(m_impl->global(create)) : Node(); }
Node Scene::state(bool create) const { return m_impl ? Node(m_impl->state(create)) : Node(); }
Node Scene::world(bool create) const { return m_impl ? Node(m_impl->world(create)) : Node(); }
Node Scene::settings(bool create) const { return m_impl ? Node(m_impl->settings(create)) : Node(); }
Node Scene::camera() const { return m_impl ? Node(m_impl->camera()) : Node(); }
Node Scene::environment() const { return m_impl ? Node(m_impl->environment()) : Node(); }
Node Scene::sun() const { return m_impl ? Node(m_impl->sun()) : Node(); }
Node Scene::groundPlane() const { return m_impl ? Node(m_impl->groundPlane()) : Node(); }
Node Scene::beautyPass() const { return m_impl ? Node(m_impl->beautyPass()) : Node(); }
Node Scene::defaultMaterial() const { return m_impl ? Node(m_impl->defaultMaterial()) : Node(); }
Node Scene::overrideMaterial() const { return m_impl ? Node(m_impl->overrideMaterial()) : Node(); }
Node Scene::solarContext() const { return m_impl ? Node(m_impl->solarContext()) : Node(); }
NodeVector Scene::extraPasses() const
{
    return m_impl ? collect<NodeVector>(m_impl->extraPasses()) : NodeVector();
}
NodeVector Scene::beautyPasses() const
{
    return m_impl ? collect<NodeVector>(m_impl->beautyPasses()) : NodeVector();
}
NodeVector Scene::allPasses() const
{
    return m_impl ? collect<NodeVector>(m_impl->allPasses()) : NodeVector();
}
hv::String Scene::ocioConfig() const { return m_impl ? m_impl->ocioConfig() : hv::String("OCIO"); }
hv::String Scene::colorSpace() const { return m_impl ? m_impl->colorSpace() : hv::String("sRGB"); }
hv::String Scene::applyOcioConfig() const
{
    return m_impl ? m_impl->applyOcioConfig() : hv::String("Cannot apply OCIO config.");
}
hv::math::Mat4d Scene::axisSystem() const { return m_impl ? m_impl->axisSystem() : detail::identity<4>(); }
hv::math::Vec3d Scene::scale() const { return m_impl ? m_impl->scale() : hv::math::Vec3d {1.0, 1.0, 1.0}; }
PathVector Scene::paths(hv::String type, bool visibleOnly) const
{
    return m_impl ? collect<PathVector>(m_impl->paths(type, visibleOnly)) : PathVector();
}
PathVector Scene::paths(hv::StringVector types, bool visibleOnly) const
{
    return m_impl ? collect<PathVector>(m_impl->paths(types, visibleOnly)) : PathVector();
}
PathVector Scene::pathsTo(Node target, bool visibleOnly) const
{
    return m_impl ? collect<PathVector>(m_impl->pathsTo(target.impl(), visibleOnly)) : PathVector();
}
PathVector Scene::pathsTo(hv::String target, bool visibleOnly) const
{
    return m_impl ? collect<PathVector>(m_impl->pathsTo(target, visibleOnly)) : PathVector();
}
Path Scene::firstPathTo(Node target, bool visibleOnly) const
{
    return m_impl ? adopt<Path>(m_impl->firstPathTo(target.impl(), visibleOnly)) : Path();
}
Path Scene::firstPathTo(hv::String target, bool visibleOnly) const
{
    return m_impl ? adopt<Path>(m_impl->firstPathTo(target, visibleOnly)) : Path();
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
    if (!m_impl) return computeNumThreads(0);
    const long n = m_impl->numThreads(ipr);
    return n < 1 ? 1 : n;
}

hv::StringVector Scene::supportedFileTypes() const
{
    return m_impl ? m_impl->supportedFileTypes() : hv::StringVector();
}
bool Scene::canRead(hv::String path) const { return m_impl && m_impl->canRead(path); }
bool Scene::parse(hv::String text) { return m_impl && m_impl->parse(text); }
hv::String Scene::serialize(bool writeDefaults, SceneProgress* progress) const
{
    return m_impl ? m_impl->serialize(writeDefaults, progress) : hv::String();
}
bool Scene::write(hv::String path, SceneProgress* progress)
{
    return m_impl && m_impl->write(path, progress);
}
Scene Scene::clone() const { return m_impl ? Scene(m_impl->clone()) : Scene(nullptr); }

hv::String Scene::location(bool expand) const { return m_impl ? m_impl->location(expand) : hv::String(); }
hv::String Scene::setLocation(hv::String location)
{
    return m_impl ? m_impl->setLocation(location) : hv::String();
}
hv::String Scene::applyMacros(hv::String text) const
{
    return m_impl ? m_impl->applyMacros(text) : hv::String();
}
hv::String Scene::outputName(bool expand) const { return m_impl ? m_impl->outputName(expand) : hv::String(); }
hv::String Scene::outputDir(bool resolve) const { return m_impl ? m_impl->outputDir(resolve) : hv::String(); }
hv::String Scene::outputPath(Node pass) const
{
    return m_impl ? m_impl->outputPath(pass.impl()) : hv::String();
}
hv::String Scene::qsiPath(Node pass) const { return m_impl ? m_impl->qsiPath(pass.impl()) : hv::String(); }
hv::String Scene::qsiTempPath(Node pass) const
{
    return m_impl ? m_impl->qsiTempPath(pass.impl()) : hv::String();
}
bool Scene::canResumeQsi(Node pass) const { return m_impl && m_impl->canResumeQsi(pass.impl()); }
hv::String Scene::resolveInputPath(Node node, bool update)
{
    return m_impl ? m_impl->resolveInputPath(node.impl(), update) : hv::String();
}
bool Scene::resolveInputPaths(bool update) { return m_impl && m_impl->resolveInputPaths(update); }
hv::StringVector Scene::allResources(bool includeMissing)
{
    return m_impl ? m_impl->allResources(includeMissing) : hv::StringVector();
}
hv::StringVector Scene::referencedResources(bool includeMissing)
{
    return m_impl ? m_impl->referencedResources(includeMissing) : hv::StringVector();
}
hv::StringVector Scene::missingResources(bool referencedOnly)
{
    return m_impl ? m_impl->missingResources(referencedOnly) : hv::StringVector();
}
bool Scene::gatherResources(bool referencedOnly) { return m_impl && m_impl->gatherResources(referencedOnly); }

hv::String Scene::htmlHelp(hv::String text) const { return m_impl ? m_impl->htmlHelp(text) : hv::String(); }
hv::String Scene::writeHtmlHelp(hv::String& error, hv::String text)
{
    // The container takes the text in and answers the path, or the reason, through it.
    if (!m_impl) return hv::String();
    hv::String io = error;
    if (m_impl->writeHtmlHelp(io, text)) return io;
    error = io;
    return hv::String();
}
bool Scene::showHtmlHelp(hv::String& error, hv::String text)
{
    if (!m_impl) return false;
    hv::String io = error;
    const bool shown = m_impl->showHtmlHelp(io, text);
    if (!shown) error = io;
    return shown;
}

bool Scene::subscribe(SceneObserver* observer) { return m_impl && m_impl->subscribe(observer); }
bool Scene::unsubscribe(SceneObserver* observer) { return m_impl && m_impl->unsubscribe(observer); }
bool Scene::unsubscribeAll() { return m_impl && m_impl->unsubscribeAll(); }

void Scene::enableEvents()
{
    if (m_impl) m_impl->enableEvents();
}
void Scene::disableEvents()
{
    if (m_impl) m_impl->disableEvents();
}
bool Scene::eventsEnabled() const { return m_impl && m_impl->eventsEnabled(); }
void Scene::setReferenceScene(bool isReference)
{
    if (m_impl) m_impl->setReferenceScene(isReference);
}
bool Scene::isReferenceScene() const { return m_impl && m_impl->isReferenceScene(); }
void Scene::pushEventGroup()
{
    if (m_impl) m_impl->pushEventGroup();
}
void Scene::popEventGroup()
{
    if (m_impl) m_impl->popEventGroup();
}
bool Scene::inEventGroup() const { return m_impl && m_impl->inEventGroup(); }
bool Scene::isDirty() const { return m_impl && m_impl->isDirty(); }

void Scene::enableUndo()
{
    if (m_impl) m_impl->enableUndo();
}
void Scene::disableUndo()
{
    if (m_impl) m_impl->disableUndo();
}
bool Scene::undoEnabled() const { return m_impl && m_impl->undoEnabled(); }
long Scene::undoLimit() const { return m_impl ? m_impl->undoLimit() : -1; }
void Scene::setUndoLimit(long limit)
{
    if (m_impl) m_impl->setUndoLimit(limit);
}
void Scene::clearUndo()
{
    if (m_impl) m_impl->clearUndo();
}
bool Scene::canUndo() const { return m_impl && m_impl->canUndo(); }
bool Scene::canRedo() const { return m_impl && m_impl->canRedo(); }
bool Scene::undo(unsigned long count) { return m_impl && m_impl->undo(count); }
bool Scene::redo(unsigned long count) { return m_impl && m_impl->redo(count); }
hv::StringVector Scene::undoList() const { return m_impl ? m_impl->undoList() : hv::StringVector(); }
hv::StringVector Scene::redoList() const { return m_impl ? m_impl->redoList() : hv::StringVector(); }
void Scene::pushUndoGroup()
{
    if (m_impl) m_impl->pushUndoGroup();
}
void Scene::popUndoGroup(hv::String redoDescription, hv::String undoDescription)
{
    if (m_impl) m_impl->popUndoGroup(redoDescription, undoDescription);
}
bool Scene::inUndoGroup() const { return m_impl && m_impl->inUndoGroup(); }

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
