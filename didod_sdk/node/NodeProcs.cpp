// Node-kind callbacks: binding from a library and calling them.
#include <algorithm>
#include "hv_core/log/Log.h"
#include "hv_core/text/StringVector.h"
#include "didod_sdk/interfaces/EvalCtx.h"
#include "didod_sdk/interfaces/IOutput.h"
#include "didod_sdk/node/LibInfo.h"
#include "didod_sdk/node/Node.h"
#include "didod_sdk/node/Output.h"

namespace hv::didod_sdk::impl {

bool Node::bindNodeProcs(interfaces::ILibInfo* library)
{
    if (!library) return false;
    NodeKind& k = ownKind();
    k.libInfo = hv::Ref<LibInfo>::retain(static_cast<LibInfo*>(library));
    hv::StringVector kinds;
    kinds.push_back(k.type);
    for (unsigned long i = k.bases.size(); i-- > 0;) kinds.push_back(k.bases[i]);
    for (unsigned long i = 0; i < kinds.size(); ++i) {
        hv::String kind = kinds[i];
        if (!k.initProc && !k.freeProc) {
            void* init = k.libInfo->initProc(kind);
            void* free = k.libInfo->freeProc(kind);
            if (init && free) {
                k.initProc = reinterpret_cast<interfaces::NodeInitProc>(init);
                k.freeProc = reinterpret_cast<interfaces::NodeFreeProc>(free);
                k.prepProc = reinterpret_cast<interfaces::NodePrepProc>(k.libInfo->prepProc(kind));
                k.evalProc = reinterpret_cast<interfaces::NodeEvalProc>(k.libInfo->evalProc(kind));
            } else if (init)
                hv::logWarning("Found %sInit but not %sFree for node type %s (%s).", kind.buf(), kind.buf(),
                    k.type.buf(), k.libInfo->libPath().buf());
            else if (free)
                hv::logWarning("Found %sFree but not %sInit for node type %s (%s).", kind.buf(), kind.buf(),
                    k.type.buf(), k.libInfo->libPath().buf());
        }
        if (!k.changedProc)
            k.changedProc = reinterpret_cast<interfaces::NodeChangedProc>(k.libInfo->changedProc(kind));
        if (!k.modifyProc)
            k.modifyProc = reinterpret_cast<interfaces::NodeModifyProc>(k.libInfo->modifyProc(kind));
    }
    return (k.initProc && k.freeProc) || k.modifyProc || k.changedProc;
}

namespace {
// Binds a texture slot to the node's input of that name when it has the slot's type.
interfaces::IInput* bindSlot(Node* node, const char* name, AttrType type)
{
    return slots::findTypedInput(node, hv::String(name), type);
}
} // namespace

const Texture3dNodeInfo& Node::texture3d() const
{
    static const Texture3dNodeInfo none;
    const Texture3dState* state = texture3dState();
    return state ? state->info : none;
}

hv::math::Vec2d Node::textureResolution() const
{
    const Texture3dState* state = texture3dState();
    return state ? state->resolution : hv::math::Vec2d {{0.0, 0.0}};
}

double Node::textureAspect() const
{
    const Texture3dState* state = texture3dState();
    return state ? state->aspect : 1.0;
}

const ProjectionPlacement& Node::texturePlacement() const
{
    static const ProjectionPlacement none;
    const Texture3dState* state = texture3dState();
    return state ? state->placement : none;
}

bool Node::nodeInit()
{
    static const hv::String texture3dKind("texture3d");
    if (isTypeOf(texture3dKind)) {
        std::unique_ptr<Texture3dState>& state = extras().texture3d;
        if (!state) state = std::make_unique<Texture3dState>();
        state->active = true;
        Texture3dNodeInfo& t = state->info;
        t.projectionSlot.input = bindSlot(this, "projection", AttrType::String);
        t.spaceSlot.input = bindSlot(this, "space", AttrType::String);
        state->xformSlot = bindSlot(this, "xform", AttrType::Mat4);
        t.xformSlot.input = state->xformSlot;
    } else if (Extras* e = extrasIfMade(); e && e->texture3d) {
        e->texture3d->active = false;
    }
    return m_kind->initProc ? m_kind->initProc(this, &m_data) : true;
}

bool Node::nodePrep()
{
    Texture3dState* state = activeTexture3d();
    Texture3dNodeInfo* texture = state ? &state->info : nullptr;
    const bool projects
        = texture && texture->projectionSlot.input && texture->spaceSlot.input && state->xformSlot;
    if (projects) {
        texture->prepProjection();
    }
    if (m_kind->prepProc && !m_kind->prepProc(this, m_data)) return false;
    if (projects) {
        state->resolution = {{0.0, 0.0}};
        state->aspect = 1.0;
        static const hv::String outRes("outRes"), outAspect("outAspect");
        if (Output* o = outputNamed(outRes); o && o->type() == AttrType::Vec2) {
            EvalCtx ctx = defaultEvalCtx();
            hv::math::Vec2d res {{0.0, 0.0}};
            if (o->asVec2(res, &ctx)) state->resolution = res;
        }
        if (Output* o = outputNamed(outAspect); o && o->type() == AttrType::Real) {
            EvalCtx ctx = defaultEvalCtx();
            double aspect = 1.0;
            if (o->asReal(aspect, &ctx)) state->aspect = aspect;
        }
        state->placement = projectionPlacement(*texture, state->aspect);
    }
    return true;
}

bool Node::nodeEval(EvalCtx* ctx, void* result) const
{
    if (!m_kind->evalProc || !ctx || !result) return false;
    const Texture3dState* state = activeTexture3d();
    if (!state || state->info.projection == projectNone || !state->info.projectionSlot.input
        || !state->info.spaceSlot.input || !state->xformSlot)
        return m_kind->evalProc(ctx, result);
    // The projected coordinates stand in for the point's own while Eval runs.
    ProjectionResult projected;
    evalTextureProjection(projected, *ctx, state->placement);
    const EvalCtx::Uv uv {static_cast<float>(projected.uv[0]), static_cast<float>(projected.uv[1])};
    const unsigned n = ctx->uvs == ctx->inlineData ? 16u : std::min<unsigned>(ctx->uvCount, 16u);
    for (unsigned i = 0; i < n; ++i) ctx->inlineData[i] = uv;
    // A nested evaluation of a projecting node (a map kind stepping its own image) finds the
    // pointers of the outer one in place and puts them back as it found them.
    const EvalCtx::Uv* const outerSaved = ctx->savedData;
    const EvalCtx::Uv* const uvs = ctx->uvs;
    ctx->savedData = uvs;
    ctx->uvs = ctx->inlineData;
    const bool ok = m_kind->evalProc(ctx, result);
    ctx->uvs = uvs;
    ctx->savedData = outerSaved;
    return ok;
}

bool Node::nodeModify(interfaces::ModifyFlags* flags, interfaces::INode* other)
{
    return m_kind->modifyProc ? m_kind->modifyProc(this, flags, other) : false;
}

bool Node::nodeChanged(interfaces::IInput* input)
{
    return m_kind->changedProc && input ? m_kind->changedProc(input) : true;
}

bool Node::nodeFree() { return m_kind->freeProc ? m_kind->freeProc(this, &m_data) : true; }

} // namespace hv::didod_sdk::impl
