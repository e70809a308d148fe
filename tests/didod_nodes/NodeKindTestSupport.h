#pragma once
// Scenes of the core node library for the node-kind tests: nodes made, set, connected, prepared
// and evaluated through the SDK's handles, and the callbacks found by name.
#include <dlfcn.h>

#include <string>

#include "didod_sdk/api/Handles.h"
#include "didod_sdk/interfaces/EvalCtx.h"
#include "didod_sdk/interfaces/INode.h"
#include "tests/didod_nodes/CoreOnlyScene.h"

namespace kindtest {

using hv::String;
using hv::didod_sdk::EvalCtx;
using hv::didod_sdk::Node;
using hv::didod_sdk::Scene;
using hv::didod_sdk::interfaces::INode;

using InitProc = bool (*)(INode*, void**);
using PrepProc = bool (*)(INode*, void*);
using EvalProc = bool (*)(EvalCtx*, void*);

// An exported function of the program, null when missing.
template <class F>
F proc(const std::string& name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_DEFAULT, name.c_str()));
}

inline EvalCtx freshCtx() { return hv::didod_sdk::defaultEvalCtx(); }

// A scene of the core library with one node of the kind, and helpers over its inputs.
struct Kit {
    Scene scene = coreonly::coreScene();

    Node make(const char* kind, const char* name = "")
    {
        Node n = scene.createNode(String(kind), String(name), String());
        EXPECT_FALSE(n.isNullHandle()) << kind;
        return n;
    }
    // A node answering v (NaN and infinities included) on "outValue", connected to node.input.
    Node feedReal(Node node, const char* input, double v)
    {
        Node source = make("scalarOp");
        if (v != v) {
            source.input(String("operation")).set(String("divide")); // 0 / 0
        } else {
            source.input(String("valueA")).set(v);
        }
        EXPECT_TRUE(source.nodePrep());
        node.input(String(input)) |= source.output(String("outValue"));
        return source;
    }
    // A scalarToVector node answering (x, y, z, w) on "outVec<n>", connected to node.input.
    Node feedVector(Node node, const char* input, int n, hv::math::Vec4d v)
    {
        Node source = make("scalarToVector");
        const char* names[] = {"x", "y", "z", "w"};
        for (int i = 0; i < 4; ++i) source.input(String(names[i])).set(v.c[i]);
        EXPECT_TRUE(source.nodePrep());
        node.input(String(input)) |= source.output(String(("outVec" + std::to_string(n)).c_str()));
        return source;
    }
};

inline double real(const Node& n, const char* output, EvalCtx* ctx = nullptr)
{
    EvalCtx local = freshCtx();
    return n.output(String(output)).asReal(ctx ? ctx : &local);
}

inline hv::String text(const Node& n, const char* output)
{
    EvalCtx local = freshCtx();
    return n.output(String(output)).asString(&local);
}

} // namespace kindtest
