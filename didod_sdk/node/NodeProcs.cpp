// Node-kind callbacks: binding from a library and calling them.
#include "hv_core/log/Log.h"
#include "hv_core/text/StringVector.h"
#include "didod_sdk/graph/EvalCtx.h"
#include "didod_sdk/library/LibInfo.h"
#include "didod_sdk/node/Node.h"

namespace hv::didod_sdk::impl {

bool Node::bindNodeProcs(interfaces::ILibInfo* library)
{
    if (!library)
        return false;
    library->incRef();
    if (m_libInfo)
        m_libInfo->decRef();
    m_libInfo = static_cast<LibInfo*>(library);
    hv::StringVector kinds;
    kinds.push_back(m_type);
    for (unsigned long i = m_bases.size(); i-- > 0;)
        kinds.push_back(m_bases[i]);
    for (unsigned long k = 0; k < kinds.size(); ++k) {
        hv::String kind = kinds[k];
        if (!m_initProc && !m_freeProc) {
            void* init = m_libInfo->initProc(kind);
            void* free = m_libInfo->freeProc(kind);
            if (init && free) {
                m_initProc = reinterpret_cast<interfaces::NodeInitProc>(init);
                m_freeProc = reinterpret_cast<interfaces::NodeFreeProc>(free);
                m_prepProc = reinterpret_cast<interfaces::NodePrepProc>(m_libInfo->prepProc(kind));
                m_evalProc = reinterpret_cast<interfaces::NodeEvalProc>(m_libInfo->evalProc(kind));
            } else if (init)
                hv::logWarning("Found %sInit but not %sFree for node type %s (%s).", kind.buf(), kind.buf(),
                               m_type.buf(), m_libInfo->libPath().buf());
            else if (free)
                hv::logWarning("Found %sFree but not %sInit for node type %s (%s).", kind.buf(), kind.buf(),
                               m_type.buf(), m_libInfo->libPath().buf());
        }
        if (!m_changedProc)
            m_changedProc = reinterpret_cast<interfaces::NodeChangedProc>(m_libInfo->changedProc(kind));
        if (!m_modifyProc)
            m_modifyProc = reinterpret_cast<interfaces::NodeModifyProc>(m_libInfo->modifyProc(kind));
    }
    return (m_initProc && m_freeProc) || m_modifyProc || m_changedProc;
}

bool Node::nodeInit()
{
    return m_initProc ? m_initProc(this, &m_data) : true;
}

bool Node::nodePrep()
{
    if (m_prepProc && !m_prepProc(this, m_data))
        return false;
    return true;
}

bool Node::nodeEval(EvalCtx* ctx, void* result) const
{
    if (!m_evalProc || !ctx || !result)
        return false;
    return m_evalProc(ctx, result);
}

bool Node::nodeModify(interfaces::ModifyFlags* flags, interfaces::INode* other)
{
    return m_modifyProc ? m_modifyProc(this, flags, other) : false;
}

bool Node::nodeChanged(interfaces::IInput* input)
{
    return m_changedProc && input ? m_changedProc(input) : true;
}

bool Node::nodeFree()
{
    return m_freeProc ? m_freeProc(this, &m_data) : true;
}

} // namespace hv::didod_sdk::impl
