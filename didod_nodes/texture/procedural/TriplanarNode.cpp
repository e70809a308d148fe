// The `triplanar` kind: three colours (or textures), one per axis of the projection space, each
// seen through its axis's projected UV, blended by the shading normal's direction.
#include "didod_nodes/NodeKind.h"
#include "didod_nodes/shared/NodeHelpers.h"
#include "didod_nodes/texture/procedural/ProceduralOutputs.h"
#include "didod_sdk/util/TextureProjection.h"

using namespace hv::didod_sdk;
using hv::didod_nodes::INode;
using hv::math::Rgbad;

namespace {

struct TriplanarNodeInfo {
    auto slots() { return std::tie(texture3d, xAxis, yAxis, zAxis, blend, outVector, outVectorInv); }

    Texture3dNodeInfo texture3d;
    NodeInputSlot<Rgbad> xAxis {"xAxis"};
    NodeInputSlot<Rgbad> yAxis {"yAxis"};
    NodeInputSlot<Rgbad> zAxis {"zAxis"};
    NodeInputSlot<double> blend {"blend"};
    NodeOutputSlot outVector {"outVector"};
    NodeOutputSlot outVectorInv {"outVectorInv"};
    bool xConnected = false, yConnected = false, zConnected = false; // at the last Prep
    ProjectionPlacement placement;                                   // set at Prep
};

// Points the context's UV channels at a table of one coordinate pair for the scope's length.
class AxisUvs {
public:
    explicit AxisUvs(EvalCtx& ctx) : m_ctx(ctx), m_uvs(ctx.uvs), m_count(ctx.uvCount)
    {
        ctx.uvs = m_table;
        ctx.uvCount = 16;
    }
    ~AxisUvs()
    {
        m_ctx.uvs = m_uvs;
        m_ctx.uvCount = m_count;
    }
    AxisUvs(const AxisUvs&) = delete;
    AxisUvs& operator=(const AxisUvs&) = delete;

    void set(const hv::math::Vec2d& uv)
    {
        for (EvalCtx::Uv& p : m_table) p = {float(uv[0]), float(uv[1])};
    }

private:
    EvalCtx& m_ctx;
    const EvalCtx::Uv* m_uvs;
    uint8_t m_count;
    EvalCtx::Uv m_table[16] = {};
};

Rgbad operator*(double w, const Rgbad& c) { return {w * c.r, w * c.g, w * c.b, w * c.a}; }
Rgbad operator+(const Rgbad& a, const Rgbad& b) { return {a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a}; }

} // namespace

DIDOD_NODE_INIT_FREE(triplanar, TriplanarNodeInfo)

DIDOD_NODE_EXPORT bool triplanarPrep(INode* node, void* data)
{
    TriplanarNodeInfo* info = prepNodeInfo<TriplanarNodeInfo>(node, data);
    if (!info) return false;
    info->xConnected = info->xAxis.input->connected();
    info->yConnected = info->yAxis.input->connected();
    info->zConnected = info->zAxis.input->connected();
    info->placement = projectionPlacement(info->texture3d, info->texture3d.aspect);
    return true;
}

DIDOD_NODE_EXPORT bool triplanarEval(EvalCtx* ctx, void* result)
{
    const TriplanarNodeInfo* info = evalNodeInfo<TriplanarNodeInfo>(ctx);
    if (!info) return false;
    ProjectionResult r {};
    evalTextureProjection(r, *ctx, info->placement);
    Rgbad X, Y, Z;
    {
        AxisUvs uvs(*ctx);
        uvs.set(r.uvX);
        X = info->xAxis.eval(ctx);
        const bool xOnly = info->xConnected;
        uvs.set(r.uvY);
        Y = (info->yConnected || !xOnly) ? info->yAxis.eval(ctx) : info->xAxis.eval(ctx);
        uvs.set(r.uvZ);
        Z = (info->zConnected || !xOnly) ? info->zAxis.eval(ctx) : info->xAxis.eval(ctx);
    }
    const Rgbad& dominant = r.axis == 0 ? X : (r.axis == 1 ? Y : Z);
    const double blend = info->blend.eval(ctx);
    const Rgbad sum = r.weights[0] * X + r.weights[1] * Y + r.weights[2] * Z;
    const Rgbad c = blend * sum + (1 - blend) * dominant;
    if (info->outVector.requested(*ctx)) return hv::didod_nodes::writeVec3(result, {{c.r, c.g, c.b}});
    if (info->outVectorInv.requested(*ctx))
        return hv::didod_nodes::writeVec3(result, {{1 - c.r, 1 - c.g, 1 - c.b}});
    return evalTextureOutput(ctx, result, info->texture3d.texture, c);
}
