// The scene's calls that read and write scene text and render-image headers.
#include "didod_sdk/codec/QsaReader.h"
#include "didod_sdk/codec/QsaWriter.h"
#include "didod_sdk/api/QsiHeader.h"
#include "didod_sdk/interfaces/INode.h"
#include "didod_sdk/scene/Scene.h"
#include "didod_sdk/scene/SceneScopes.h"

namespace hv::didod_sdk::impl {

bool Scene::parse(hv::String text)
{
    SceneWalkLock walk(this);
    ReadScope keepFileInfo(this);
    if (m_nodeList.empty()) {
        const bool saved = m_parsing;
        m_parsing = true;
        bool ok = false;
        try {
            ok = parseQsaText(this, text);
        } catch (...) {
            m_parsing = saved;
            throw;
        }
        m_parsing = saved;
        return ok;
    }
    return parseQsaText(this, text);
}

hv::String Scene::serialize(bool writeDefaults, SceneProgress* progress) const
{
    return writeQsaSceneText(this, writeDefaults, progress);
}

bool Scene::canResumeQsi(INode* pass) const
{
    if (!pass || !pass->isTypeOf("beautyPass")) return false;
    bool ok = canResumeQsiFileReader(qsiPath(pass), pass, hash(hv::StringVector()));
    if (!ok) ok = canResumeQsiFileReader(qsiTempPath(pass), pass, hash(hv::StringVector()));
    return ok;
}

} // namespace hv::didod_sdk::impl
