// The PBR texture-set handle: every call forwards to the texture set it refers to.
#include "didod_sdk/api/HandleSupport.h"
#include "didod_sdk/interfaces/IPbrTextureSet.h"

namespace hv::didod_sdk {

PbrTextureSet::PbrTextureSet() : RefersTo(impl_createTextureSet()) { }

unsigned long PbrTextureSet::resolve(hv::String path, Node node)
{
    return m_impl ? m_impl->resolve(path, node.impl()) : 0;
}
hv::String PbrTextureSet::summary() const { return m_impl ? m_impl->summary() : hv::String(); }
void PbrTextureSet::addMatch(hv::String channel, hv::String pattern)
{
    if (m_impl) m_impl->addMatch(channel, pattern);
}
void PbrTextureSet::setMatches(hv::String channel, hv::StringVector patterns)
{
    if (m_impl) m_impl->setMatches(channel, patterns);
}
hv::StringVector PbrTextureSet::getMatches(hv::String channel) const
{
    return m_impl ? m_impl->getMatches(channel) : hv::StringVector();
}
hv::String PbrTextureSet::inputPath() const { return m_impl ? m_impl->inputPath() : hv::String(); }
hv::StringVector PbrTextureSet::resolvedPaths() const
{
    return m_impl ? m_impl->resolvedPaths() : hv::StringVector();
}
unsigned long PbrTextureSet::numResolvedPaths() const { return m_impl ? m_impl->numResolvedPaths() : 0; }
bool PbrTextureSet::applyTo(Node material, bool flag) const
{
    return m_impl && m_impl->applyTo(material.impl(), flag);
}
#define HV_CHANNEL(name)                                                                                     \
    hv::String PbrTextureSet::name() const { return m_impl ? m_impl->name() : hv::String(); }
HV_CHANNEL(opacity)
HV_CHANNEL(color)
HV_CHANNEL(metallic)
HV_CHANNEL(roughness)
HV_CHANNEL(specular)
HV_CHANNEL(glossiness)
HV_CHANNEL(aniso)
HV_CHANNEL(anisoRotation)
HV_CHANNEL(bump)
HV_CHANNEL(normal)
HV_CHANNEL(displacement)
HV_CHANNEL(emission)
HV_CHANNEL(scattering)
HV_CHANNEL(ao)
#undef HV_CHANNEL

} // namespace hv::didod_sdk
