#pragma once
// Small scenes for the graph and scene tests: a scene held by one reference and a few
// hand-made node definitions standing in for the core library's kinds.
#include <initializer_list>
#include <utility>

#include "didod_sdk/graph/GraphAccess.h"
#include "didod_sdk/interfaces/IInput.h"
#include "didod_sdk/interfaces/INodeIterator.h"
#include "didod_sdk/interfaces/IPath.h"
#include "didod_sdk/interfaces/IPathIterator.h"
#include "didod_sdk/interfaces/INode.h"
#include "didod_sdk/node/Input.h"
#include "didod_sdk/node/Node.h"
#include "didod_sdk/scene/Scene.h"
#include "hv_core/text/StringVector.h"

namespace scenekit {

using hv::didod_sdk::AttrType;
using hv::didod_sdk::impl::Scene;
using hv::didod_sdk::interfaces::IInput;
using hv::didod_sdk::interfaces::INode;
using hv::didod_sdk::interfaces::IOutput;

// A scene held by one reference for the test's duration.
class SceneRef {
public:
    SceneRef() : m_scene(static_cast<Scene*>(impl_createScene())) { m_scene->incRef(); }
    ~SceneRef() { m_scene->decRef(); }
    SceneRef(const SceneRef&) = delete;
    SceneRef& operator=(const SceneRef&) = delete;
    Scene* operator->() const { return m_scene; }
    Scene* get() const { return m_scene; }

private:
    Scene* m_scene;
};

struct InputSpec {
    const char* name;
    AttrType type;
    AttrType element = AttrType::Null; // for arrays
};

// Defines a kind with its bases (besides "node"), inputs and outputs.
inline INode* define(Scene* scene, const char* type, std::initializer_list<const char*> bases,
    std::initializer_list<InputSpec> inputs, std::initializer_list<InputSpec> outputs = {})
{
    INode* def = scene->defineNode(type);
    if (!def) return nullptr;
    hv::StringVector b;
    b.push_back("node");
    for (const char* base : bases) b.push_back(base);
    static_cast<hv::didod_sdk::impl::Node*>(def)->setKind(b, false, false);
    for (const InputSpec& in : inputs) {
        if (in.type == AttrType::Array)
            def->createArray(in.name, in.element);
        else
            def->createInput(in.name, in.type);
    }
    for (const InputSpec& out : outputs) def->createOutput(out.name, out.type);
    return def;
}

// Kinds shaped like the core library's: state, world transforms, settings, passes, meshes,
// materials and textures.
// The kinds a definition's node input accepts.
inline void accept(INode* def, const char* input, std::initializer_list<const char*> kinds)
{
    hv::StringVector list;
    for (const char* kind : kinds) list.push_back(kind);
    hv::didod_sdk::impl::childNamed(def, input)->setAccepted(list);
}

inline void defineCoreKinds(Scene* s)
{
    define(s, "global", {}, {{"states", AttrType::Array, AttrType::Node}, {"currentState", AttrType::UInt}});
    define(s, "state", {}, {{"world", AttrType::Node}, {"settings", AttrType::Node}});
    for (INode* def : {define(s, "xform", {},
                           {{"children", AttrType::Array, AttrType::Node},
                               {"steps", AttrType::Array, AttrType::Object}, {"visibility", AttrType::String},
                               {"material", AttrType::Node}, {"subdivision", AttrType::Node}}),
             define(s, "instancer", {"xform"},
                 {{"children", AttrType::Array, AttrType::Node}, {"steps", AttrType::Array, AttrType::Object},
                     {"material", AttrType::Node}, {"subdivision", AttrType::Node}})}) {
        accept(def, "material", {"material"});
        accept(def, "subdivision", {"subdivision"});
    }
    INode* settings = define(s, "settings", {},
        {{"camera", AttrType::Node}, {"environment", AttrType::Node}, {"defaultMaterial", AttrType::Node},
            {"overrideMaterial", AttrType::Node}, {"beautyPass", AttrType::Node},
            {"extraPasses", AttrType::Array, AttrType::Node}, {"outputName", AttrType::String},
            {"outputDir", AttrType::String}, {"threads", AttrType::Int}, {"iprThreads", AttrType::Int}});
    accept(settings, "camera", {"camera"});
    accept(settings, "environment", {"environment"});
    accept(settings, "defaultMaterial", {"material"});
    accept(settings, "overrideMaterial", {"material"});
    accept(settings, "beautyPass", {"beautyPass"});
    accept(settings, "extraPasses", {"renderPass"});
    define(s, "camera", {}, {{"lens", AttrType::Node}, {"sensor", AttrType::Node}, {"fov", AttrType::Real}});
    define(s, "renderPass", {},
        {{"outputName", AttrType::String}, {"outputExt", AttrType::String},
            {"overridePath", AttrType::Node}});
    define(s, "beautyPass", {"renderPass"},
        {{"outputName", AttrType::String}, {"outputExt", AttrType::String},
            {"overridePath", AttrType::Node}});
    define(s, "albedoPass", {"renderPass"},
        {{"outputName", AttrType::String}, {"outputExt", AttrType::String},
            {"overridePath", AttrType::Node}});
    define(s, "mesh", {"geometry"},
        {{"renderAs", AttrType::String}, {"polygons", AttrType::Buffer},
            {"steps", AttrType::Array, AttrType::Object}, {"material", AttrType::Node}});
    define(s, "material", {},
        {{"color", AttrType::Rgba}, {"roughness", AttrType::Real}, {"ev", AttrType::Real},
            {"layer", AttrType::Node}},
        {{"outColor", AttrType::Rgba}});
    define(s, "texture", {},
        {{"scale", AttrType::Real}, {"flag", AttrType::Bool}, {"label", AttrType::String}},
        {{"outColor", AttrType::Rgba}, {"outAlpha", AttrType::Real}, {"outFlag", AttrType::Bool},
            {"outMat3", AttrType::Mat3}, {"outText", AttrType::String}});
}

inline IInput* in(INode* node, const char* name) { return hv::didod_sdk::impl::childNamed(node, name); }

inline IOutput* out(INode* node, const char* name)
{
    return node && node->hasOutput(name, AttrType::Null) ? node->output(hv::String(name)) : nullptr;
}

// Appends a node to an array of node references.
inline void addChild(INode* parent, INode* child, const char* array = "children")
{
    IInput* children = in(parent, array);
    IInput* element = children->appendElement();
    element->setNode(child);
}

// Stores a node reference without the assignment's checks and events (to build cycles the
// graph's own operations refuse); a null node clears it.
inline void forceNodeValue(IInput* input, INode* node)
{
    auto& value = const_cast<hv::didod_sdk::impl::AttrValue&>(
        static_cast<hv::didod_sdk::impl::Input*>(input)->value());
    if (node) node->incRef();
    if (value.p.node) value.p.node->decRef();
    value.p.node = node;
}

// A scene state: global -> state -> world and settings.
struct Stage {
    INode* global;
    INode* state;
    INode* world;
    INode* settings;
};

inline Stage makeStage(Scene* s)
{
    Stage st {};
    st.state = s->state(true);
    st.global = s->global(false);
    st.world = s->world(true);
    st.settings = s->settings(true);
    return st;
}

} // namespace scenekit
