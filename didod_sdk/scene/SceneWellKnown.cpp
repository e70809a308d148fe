// The global and state nodes, the well-known nodes of the render settings, the scene's
// path queries and the scene hash.
#include <algorithm>
#include <cmath>
#include <thread>

#include "didod_sdk/api/AcceptedNodes.h"
#include "didod_sdk/graph/GraphAccess.h"
#include "didod_sdk/graph/NodeIterator.h"
#include "didod_sdk/graph/Path.h"
#include "didod_sdk/graph/PathIterator.h"
#include "didod_sdk/graph/Transform.h"
#include "didod_sdk/node/Input.h"
#include "didod_sdk/node/Node.h"
#include "didod_sdk/node/NodeHash.h"
#include "didod_sdk/scene/Scene.h"
#include "hv_core/log/Log.h"
#include "didod_sdk/api/Handles.h"

namespace hv::didod_sdk::impl {

namespace {

// The most states a scene may hold: a "currentState" beyond it is refused, so a damaged
// scene cannot grow the states array without limit.
constexpr unsigned long kMaxStates = 1024;

INode* nodeOfInput(INode* node, const char* name) { return inputNode(childNamed(node, name), true); }

// The node the input of that name gives when it is of a kind the input accepts.
INode* acceptedNodeOfInput(INode* node, const char* name)
{
    return acceptedNode(hv::didod_sdk::Input(childNamed(node, name)), true).impl();
}

void combine(unsigned long& h, unsigned long value) { h ^= value + 0x9e3779b9ul + (h << 6) + (h >> 2); }

} // namespace

// ---- Global node and states ----------------------------------------------------------------

INode* Scene::global(bool create) const
{
    Scene* self = const_cast<Scene*>(this);
    static const hv::String kGlobal("global");
    {
        // The node named "global", else the first of the kind; the answer is kept until a node's
        // name is bound or unbound, which every change of the node list does.
        std::lock_guard<std::recursive_mutex> lock(m_nodesMutex);
        const unsigned long stamp = nodeNamesStamp(false);
        if (stamp == 0 || stamp != m_globalStamp) {
            INode* found = findNode(kGlobal);
            for (auto it = m_nodeList.begin(); !found && it != m_nodeList.end(); ++it)
                if ((*it)->isTypeOf(kGlobal)) found = *it;
            m_globalFound = found;
            m_globalStamp = stamp;
        }
        if (m_globalFound) return m_globalFound;
    }
    if (!create) return nullptr;
    return self->createNode("global", hv::String(), hv::String());
}

INode* Scene::state(bool create) const
{
    Scene* self = const_cast<Scene*>(this);
    INode* globalNode = global(create);
    if (!globalNode) return nullptr;
    IInput* states = childNamed(globalNode, "states");
    if (states && states->isArray(AttrType::Node)) {
        unsigned long index = 0;
        IInput* current = childNamed(globalNode, "currentState");
        if (!current || !current->asUInt(index, false, nullptr)) index = 0;
        if (index >= kMaxStates) {
            hv::logError("State index %llu is beyond the limit of %llu states.",
                static_cast<unsigned long long>(index), static_cast<unsigned long long>(kMaxStates));
            return nullptr;
        }
        while (states->inputCount() <= index)
            if (!states->appendElement()) return nullptr;
        IInput* element = inputAt(states, index);
        INode* node = nullptr;
        if (element && element->asNode(node, false, nullptr) && node) return node;
        if (!create || !element) return nullptr;
        INode* named = findNode("state");
        if (!named || !named->isTypeOf("state"))
            named = self->createNode("state", hv::String(), hv::String());
        element->setNode(named);
        return named;
    }
    if (INode* named = findNode("state")) return named;
    hv::logError("Invalid core node defs: there is no global[\"states\"] array.");
    if (!create) return nullptr;
    return self->createNode("state", hv::String(), hv::String());
}

INodeIterator* Scene::stateDependencies(hv::StringVector types, bool ordered) const
{
    INode* current = state(false);
    if (!current) return hv::newCounted<NodeIterator>();
    // The walks themselves, without an iterator holding each node in between.
    std::vector<INode*> result;
    if (ordered) {
        result = orderedDependenciesOf(current);
    } else {
        std::vector<Node*> found;
        static_cast<const Node*>(current)->collectDependencies(found, false);
        result.assign(found.begin(), found.end());
    }
    if (types.size() != 0)
        result.erase(
            std::remove_if(result.begin(), result.end(), [&](INode* n) { return !n->isTypeOf(types); }),
            result.end());
    if (types.size() == 0 || types.contains("global", false)) {
        INode* g = global(true);
        if (g && std::find(result.begin(), result.end(), g) == result.end()) result.push_back(g);
    }
    if (types.size() == 0 || types.contains("state", false)) {
        INode* s = state(false);
        if (s && std::find(result.begin(), result.end(), s) == result.end()) result.push_back(s);
    }
    return hv::newCounted<NodeIterator>(result, false, false);
}

// ---- Well-known nodes ----------------------------------------------------------------------

INode* Scene::world(bool create) const
{
    Scene* self = const_cast<Scene*>(this);
    INode* stateNode = state(create);
    if (!stateNode) return nullptr;
    INode* node = nodeOfInput(stateNode, "world");
    if (node || !create) return node;
    node = findNode("world");
    if (!node || !node->isTypeOf("xform")) node = self->createNode("xform", "world", hv::String());
    if (IInput* input = childNamed(stateNode, "world")) input->setNode(node);
    return node;
}

INode* Scene::settings(bool create) const
{
    Scene* self = const_cast<Scene*>(this);
    INode* stateNode = state(create);
    if (!stateNode) return nullptr;
    INode* node = nodeOfInput(stateNode, "settings");
    if (node || !create) return node;
    node = findNode("settings");
    if (!node || !node->isTypeOf("settings")) node = self->createNode("settings", hv::String(), hv::String());
    if (IInput* input = childNamed(stateNode, "settings")) input->setNode(node);
    return node;
}

INode* Scene::camera() const { return acceptedNodeOfInput(settings(false), "camera"); }

INode* Scene::environment() const { return acceptedNodeOfInput(settings(false), "environment"); }

INode* Scene::sun() const { return acceptedNodeOfInput(settings(false), "sun"); }

INode* Scene::groundPlane() const { return acceptedNodeOfInput(settings(false), "groundPlane"); }

INode* Scene::beautyPass() const { return acceptedNodeOfInput(settings(false), "beautyPass"); }

INode* Scene::defaultMaterial() const { return acceptedNodeOfInput(settings(false), "defaultMaterial"); }

INode* Scene::overrideMaterial() const { return acceptedNodeOfInput(settings(false), "overrideMaterial"); }

hv::String Scene::ocioConfig() const
{
    INode* s = settings(false);
    if (!s) return "OCIO";
    return inputText(childNamed(s, "ocioConfig"), true);
}

hv::String Scene::colorSpace() const
{
    INode* s = settings(false);
    if (!s) return "sRGB";
    return inputText(childNamed(s, "colorSpace"), false);
}

long Scene::numThreads(bool ipr) const
{
    long count = 0;
    IInput* input = childNamed(settings(false), ipr ? "iprThreads" : "threads");
    if (!input || !input->asInt(count, true, nullptr)) count = 0;
    return hv::didod_sdk::Scene::computeNumThreads(count);
}

hv::math::Mat4d Scene::axisSystem() const
{
    INode* w = world(false);
    if (!w) return identityMat4();
    IInput* steps = childNamed(w, "steps");
    IInput* first = steps && steps->inputCount() ? inputAt(steps, 0) : nullptr;
    hv::math::Mat4d m = identityMat4();
    IInput* xform = childNamed(first, "xform");
    if (!xform || !xform->asMat4(m, false, nullptr)) return identityMat4();
    return m;
}

hv::math::Vec3d Scene::scale() const
{
    const hv::math::Mat4d m = axisSystem();
    hv::math::Vec3d s {};
    for (unsigned long i = 0; i < 3; ++i) {
        const double len = std::sqrt(m(i, 0) * m(i, 0) + m(i, 1) * m(i, 1) + m(i, 2) * m(i, 2));
        const double product = m(i, 0) * m(i, 1) * m(i, 2) * m(i, 3);
        s[i] = m(3, 3) * len * (product < 0.0 ? -1.0 : 1.0);
    }
    return s;
}

INode* Scene::solarContext() const
{
    if (INode* s = sun()) return s;
    INode* node = environment();
    // Bounded: image domes that point at one another cannot loop.
    for (int hops = 0; node && hops < 64; ++hops) {
        if (node->isTypeOf("skyDome")) return node;
        if (!node->isTypeOf("imageDome")) return nullptr;
        IInput* overrides = childNamed(node, "overrides");
        node = acceptedNode(hv::didod_sdk::Input(childNamed(overrides, "illumination")), true).impl();
    }
    return nullptr;
}

std::vector<INode*> Scene::extraPassList() const
{
    std::vector<INode*> list;
    IInput* extra = childNamed(settings(false), "extraPasses");
    if (!extra || !extra->isArray(AttrType::Node)) return list;
    for (unsigned long i = 0; i < extra->inputCount(); ++i)
        if (INode* node = acceptedNode(hv::didod_sdk::Input(inputAt(extra, i)), true).impl())
            list.push_back(node);
    return list;
}

INodeIterator* Scene::extraPasses() const
{
    return hv::newCounted<NodeIterator>(extraPassList(), false, false);
}

INodeIterator* Scene::beautyPasses() const
{
    std::vector<INode*> list;
    for (INode* node : extraPassList())
        if (node->isTypeOf("beautyPass")) list.push_back(node);
    INode* beauty = beautyPass();
    if (beauty && std::find(list.begin(), list.end(), beauty) == list.end())
        list.insert(list.begin(), beauty);
    return hv::newCounted<NodeIterator>(list, false, false);
}

INodeIterator* Scene::allPasses() const
{
    std::vector<INode*> list = extraPassList();
    INode* beauty = beautyPass();
    if (beauty && std::find(list.begin(), list.end(), beauty) == list.end())
        list.insert(list.begin(), beauty);
    return hv::newCounted<NodeIterator>(list, false, false);
}

// ---- Paths ---------------------------------------------------------------------------------

IPathIterator* Scene::paths(hv::String type, bool visibleOnly) const
{
    hv::StringVector types;
    if (!type.isEmpty()) types.push_back(type);
    return paths(types, visibleOnly);
}

IPathIterator* Scene::paths(hv::StringVector types, bool visibleOnly) const
{
    INode* w = world(false);
    if (!w) return nullptr;
    return hv::newCounted<PathIterator>(w, types, visibleOnly, false);
}

IPathIterator* Scene::pathsTo(INode* target, bool visibleOnly) const
{
    INode* w = world(false);
    if (!w) return nullptr;
    return hv::newCounted<PathIterator>(w, target, visibleOnly, false);
}

IPathIterator* Scene::pathsTo(hv::String target, bool visibleOnly) const
{
    return pathsTo(findNode(target), visibleOnly);
}

IPath* Scene::firstPathTo(INode* target, bool visibleOnly) const
{
    INode* w = world(false);
    if (!w) return nullptr;
    const auto it = hv::Ref<PathIterator>::adopt(hv::newCounted<PathIterator>(w, target, visibleOnly, true));
    // The caller's reference outlives the iterator's.
    return hv::Ref<IPath>::retain(it->first()).release();
}

IPath* Scene::firstPathTo(hv::String target, bool visibleOnly) const
{
    return firstPathTo(findNode(target), visibleOnly);
}

// ---- Hash ----------------------------------------------------------------------------------

unsigned long Scene::hash(hv::StringVector exclusions) const
{
    SceneWalkLock walk(this);
    const unsigned long key = exclusions.hash();
    if (key != m_cachedHashKey) m_cachedHash.store(kInvalidHash);
    const unsigned long cached = m_cachedHash.load();
    if (cached != kInvalidHash) return cached;
    m_cachedHashKey = key;
    for (const char* name : {"settings", "renderPass", "tonemapping", "lensFilter", "colorSpace",
             "iprDenoise", "denoise", "denoiseImage", "denoiserTextureStrength", "bloom", "diffraction",
             "iso", "ev", "exposureMode", "sharpness", "filters"})
        if (!exclusions.contains(name, true)) exclusions.push_back(name);
    const HashExclusions skip(exclusions);
    unsigned long h = 0;
    m_cachedHash.store(0);
    NodeHashSession session;
    if (INode* current = state(false)) {
        std::vector<const Node*> nodes;
        const auto deps = hv::Ref<INodeIterator>::adopt(current->dependencies(true, false));
        if (deps.get())
            for (INode* node = deps->first(); node; node = deps->next())
                if (!node->isAbstract() && !node->isInternal())
                    nodes.push_back(static_cast<const Node*>(node));
        for (const unsigned long n : hashNodes(nodes, skip, hashThreadsFor(nodes.size())))
            if (n != 0) {
                combine(h, n);
                m_cachedHash.store(h);
            }
    }
    if (INode* s = settings(false)) {
        for (const char* name : {"camera", "environment", "defaultMaterial", "overrideMaterial"}) {
            IInput* input = childNamed(s, name);
            combine(h, input ? static_cast<const Input*>(input)->hashExcluding(skip) : 0);
            m_cachedHash.store(h);
        }
    }
    m_cachedHash.store(h);
    return h;
}

} // namespace hv::didod_sdk::impl
