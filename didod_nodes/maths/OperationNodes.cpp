// Operation kinds: arithmetic on two reals or two 3-vectors, and the comparison of two reals.
#include "didod_nodes/maths/OperationNodes.h"

#include <cmath>

#include "didod_nodes/NodeKind.h"

using namespace hv::didod_sdk;
using hv::didod_nodes::INode;
using hv::didod_nodes::writeReal;
using hv::didod_nodes::writeReals;

namespace hv::didod_sdk {

void selectEnumWord(
    const NodeInputSlot<hv::String>& slot, const char* const* words, int count, bool loose, int32_t& code)
{
    hv::String text = slot.eval(nullptr);
    if (loose) text = text.trim(true, true);
    for (int i = 0; i < count; ++i)
        if (loose ? text.compareNoCase(words[i]) == 0 : text == words[i]) {
            code = i;
            return;
        }
}

} // namespace hv::didod_sdk

namespace {

const char* const kOperations[] = {
    "add", "subtract", "multiply", "divide", "min", "max", "average", "power", "threshold", "thresholdValue"};
const char* const kRelations[] = {"lesser", "lesserOrEqual", "equal", "greaterOrEqual", "greater"};

// Lexicographic order of two 3-vectors.
bool lexLess(const hv::math::Vec3d& a, const hv::math::Vec3d& b)
{
    for (int i = 0; i < 3; ++i)
        if (a.c[i] != b.c[i]) return a.c[i] < b.c[i];
    return false;
}

} // namespace

DIDOD_NODE_INIT_FREE(scalarOp, ScalarOpNodeInfo)
DIDOD_NODE_INIT_FREE(vectorOp, VectorOpNodeInfo)
DIDOD_NODE_INIT_FREE(compare, CompareNodeInfo)

DIDOD_NODE_EXPORT bool scalarOpPrep(INode* node, void* data)
{
    ScalarOpNodeInfo* info = prepNodeInfo<ScalarOpNodeInfo>(node, data);
    if (!info) return false;
    selectEnumWord(info->operationSlot, kOperations, 10, true, info->operation);
    return true;
}

DIDOD_NODE_EXPORT bool vectorOpPrep(INode* node, void* data)
{
    VectorOpNodeInfo* info = prepNodeInfo<VectorOpNodeInfo>(node, data);
    if (!info) return false;
    selectEnumWord(info->operationSlot, kOperations, 8, false, info->operation);
    return true;
}

DIDOD_NODE_EXPORT bool comparePrep(INode* node, void* data)
{
    CompareNodeInfo* info = prepNodeInfo<CompareNodeInfo>(node, data);
    if (!info) return false;
    selectEnumWord(info->relationSlot, kRelations, 5, true, info->relation);
    return true;
}

DIDOD_NODE_EXPORT bool scalarOpEval(EvalCtx* ctx, void* result)
{
    const ScalarOpNodeInfo* info = evalNodeInfo<ScalarOpNodeInfo>(ctx);
    if (!info || !info->outValue.requested(*ctx)) return false;
    const double a = info->valueA.eval(ctx);
    const double b = info->valueB.eval(ctx);
    double r;
    switch (info->operation) {
    case 0:
        r = a + b;
        break;
    case 1:
        r = a - b;
        break;
    case 2:
        r = a * b;
        break;
    case 3:
        r = a / b;
        break;
    case 4:
        r = b < a ? b : a;
        break;
    case 5:
        r = b > a ? b : a;
        break;
    case 6:
        r = (a * 0.5) * b;
        break;
    case 7:
        r = std::pow(a, b);
        break;
    case 8:
        r = a > b ? 1.0 : 0.0;
        break;
    case 9:
        r = a > b ? a : 0.0;
        break;
    default:
        return false;
    }
    return result && writeReal(result, r);
}

DIDOD_NODE_EXPORT bool vectorOpEval(EvalCtx* ctx, void* result)
{
    const VectorOpNodeInfo* info = evalNodeInfo<VectorOpNodeInfo>(ctx);
    if (!info || !info->outVec3.requested(*ctx)) return false;
    const hv::math::Vec3d a = info->valueA.eval(ctx);
    const hv::math::Vec3d b = info->valueB.eval(ctx);
    hv::math::Vec3d r;
    const int op = info->operation;
    if (op == 4 || op == 5) {
        r = (op == 4 ? lexLess(a, b) : lexLess(b, a)) ? a : b;
    } else {
        for (int i = 0; i < 3; ++i) {
            switch (op) {
            case 0:
                r.c[i] = a.c[i] + b.c[i];
                break;
            case 1:
                r.c[i] = a.c[i] - b.c[i];
                break;
            case 2:
                r.c[i] = a.c[i] * b.c[i];
                break;
            case 3:
                r.c[i] = a.c[i] / b.c[i];
                break;
            case 6:
                r.c[i] = (a.c[i] + b.c[i]) * 0.5;
                break;
            case 7:
                r.c[i] = std::pow(a.c[i], b.c[i]);
                break;
            default:
                return false;
            }
        }
    }
    if (!result) return false;
    writeReals(result, r.c, 3);
    return true;
}

DIDOD_NODE_EXPORT bool compareEval(EvalCtx* ctx, void* result)
{
    const CompareNodeInfo* info = evalNodeInfo<CompareNodeInfo>(ctx);
    if (!info || !info->outValue.requested(*ctx)) return false;
    const double a = info->a.eval(ctx);
    const double b = info->b.eval(ctx);
    bool holds;
    switch (info->relation) {
    case 0:
        holds = a < b;
        break;
    case 1:
        holds = a <= b;
        break;
    case 2:
        holds = a == b;
        break;
    case 3:
        holds = a >= b;
        break;
    case 4:
        holds = a > b;
        break;
    default:
        return false;
    }
    return result && writeReal(result, holds ? 1.0 : 0.0);
}
