#pragma once
// Node info blocks of the value kinds: number, percent, string, dir and path.
#include "didod_nodes/shared/NodeHelpers.h"
#include "didod_sdk/graph/NodeSlots.h"

namespace hv::didod_sdk {

struct NumberNodeInfo {
    auto slots() { return std::tie(value, min, max, outValue, outPercent, outString); }

    NodeInputSlot<double> value {"value"};
    NodeInputSlot<double> min {"min"};
    NodeInputSlot<double> max {"max"};
    NodeOutputSlot outValue {"outValue"};
    NodeOutputSlot outPercent {"outPercent"};
    NodeOutputSlot outString {"outString"};
};

struct PercentNodeInfo {
    auto slots() { return std::tie(value, min, max, outValue, outString); }

    NodeInputSlot<double> value {"value"};
    NodeInputSlot<double> min {"min"};
    NodeInputSlot<double> max {"max"};
    NodeOutputSlot outValue {"outValue"};
    NodeOutputSlot outString {"outString"};
};

struct StringNodeInfo {
    auto slots() { return std::tie(value, outValue); }

    NodeInputSlot<hv::String> value {"value"};
    NodeOutputSlot outValue {"outValue"};
};

struct DirNodeInfo {
    auto slots() { return std::tie(dir, outDir); }

    NodeInputSlot<hv::String> dir {"dir"};
    NodeOutputSlot outDir {"outDir"};
};

struct PathNodeInfo {
    auto slots() { return std::tie(dir, file, ext, outDir, outFile, outExt, outPath); }

    NodeInputSlot<hv::String> dir {"dir"};
    NodeInputSlot<hv::String> file {"file"};
    NodeInputSlot<hv::String> ext {"ext"};
    NodeOutputSlot outDir {"outDir"};
    NodeOutputSlot outFile {"outFile"};
    NodeOutputSlot outExt {"outExt"};
    NodeOutputSlot outPath {"outPath"};
};

// Answers the path output the context asks for: the directory, the file name, the extension, or
// the directory joined with the file name and the extension as written. False for another output
// or a null context or result.
bool answerPathOutput(const PathNodeInfo& info, EvalCtx* ctx, void* result);

} // namespace hv::didod_sdk

// The path callbacks the reference kind chains to (didod_nodes/reference/ReferenceNode.h): data is the address of a pointer to a block
// that begins with a PathNodeInfo (pathInit creates one only when the pointer is null).
extern "C" bool pathInit(hv::didod_sdk::interfaces::INode* node, void** data);
extern "C" bool pathPrep(hv::didod_sdk::interfaces::INode* node, void* data);
