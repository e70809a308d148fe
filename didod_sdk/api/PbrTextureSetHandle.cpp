// The PBR texture-set handle: every call forwards to the texture set it refers to.
#include "didod_sdk/api/HandleSupport.h"
#include "didod_sdk/interfaces/IPbrTextureSet.h"

namespace hv::didod_sdk {

PbrTextureSet::PbrTextureSet() : RefersTo(detail::made([] { return impl_createTextureSet(); })) { }

unsigned long PbrTextureSet::resolve(hv::String path, Node node)
{
    HV_FORWARD(self ? self->resolve(path, node.impl()) : 0);
}
hv::String PbrTextureSet::summary() const { HV_FORWARD(self ? self->summary() : hv::String()); }
void PbrTextureSet::addMatch(hv::String channel, hv::String pattern)
{
    return detail::forward(m_impl, [&](auto* self) -> void {
        if (self) self->addMatch(channel, pattern);
    });
}
void PbrTextureSet::setMatches(hv::String channel, hv::StringVector patterns)
{
    return detail::forward(m_impl, [&](auto* self) -> void {
        if (self) self->setMatches(channel, patterns);
    });
}
hv::StringVector PbrTextureSet::getMatches(hv::String channel) const
{
    HV_FORWARD(self ? self->getMatches(channel) : hv::StringVector());
}
hv::String PbrTextureSet::inputPath() const { HV_FORWARD(self ? self->inputPath() : hv::String()); }
hv::StringVector PbrTextureSet::resolvedPaths() const
{
    HV_FORWARD(self ? self->resolvedPaths() : hv::StringVector());
}
unsigned long PbrTextureSet::numResolvedPaths() const { HV_FORWARD(self ? self->numResolvedPaths() : 0); }
bool PbrTextureSet::applyTo(Node material, bool flag) const
{
    HV_FORWARD(self && self->applyTo(material.impl(), flag));
}
#define HV_CHANNEL(name)                                                                                     \
    hv::String PbrTextureSet::name() const { HV_FORWARD(self ? self->name() : hv::String()); }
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
