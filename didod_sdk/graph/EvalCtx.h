#pragma once
// The evaluation context handed to node-kind Eval callbacks. Output evaluation makes the
// output its target and the node's data block its node data for the duration of a call.
// Renderer fields join this record when the renderer's evaluation needs them.
#include <cstdint>

#include "didod_sdk/interfaces/AttrDecls.h"

namespace hv::didod_sdk {

struct EvalCtx {
    // Texture coordinates (u, v) of the point being evaluated.
    struct Uv {
        float u;
        float v;
    };

    interfaces::IOutput* output = nullptr; // the output being evaluated
    void* nodeData = nullptr;              // the evaluated node's per-node data
    Uv* data = nullptr;                    // coordinate list, null for none
    Uv* savedData = nullptr;               // a saved list while a node substitutes its own
    Uv inlineData[16] = {};
    uint8_t count = 0; // pairs behind data when it is not the inline list
};

// The process's default context; evaluations without a context copy it.
const EvalCtx& defaultEvalCtx();

} // namespace hv::didod_sdk
