// The PBR texture-set handle, and the empty texture set that answers until the
// texture-set resolver is part of the program.
#include <atomic>

#include "didod_sdk/api/HandleSupport.h"

namespace hv::didod_sdk {

namespace {

class EmptyTextureSet final : public interfaces::IPbrTextureSet {
public:
    void incRef() override { m_refs.fetch_add(1); }
    void decRef() override
    {
        if (m_refs.fetch_sub(1) == 1)
            delete this;
    }
    unsigned long resolve(hv::String path, interfaces::INode*) override
    {
        m_inputPath = path;
        return 0;
    }
    hv::String summary() const override { return hv::String(); }
    void addMatch(hv::String, hv::String) override {}
    void setMatches(hv::String, hv::StringVector) override {}
    hv::StringVector getMatches(hv::String) const override { return hv::StringVector(); }
    hv::String inputPath() const override { return m_inputPath; }
    hv::StringVector resolvedPaths() const override { return hv::StringVector(); }
    unsigned long numResolvedPaths() const override { return 0; }
    bool applyTo(interfaces::INode*, bool) const override { return false; }
    hv::String opacity() const override { return hv::String(); }
    hv::String color() const override { return hv::String(); }
    hv::String metallic() const override { return hv::String(); }
    hv::String roughness() const override { return hv::String(); }
    hv::String specular() const override { return hv::String(); }
    hv::String glossiness() const override { return hv::String(); }
    hv::String aniso() const override { return hv::String(); }
    hv::String anisoRotation() const override { return hv::String(); }
    hv::String bump() const override { return hv::String(); }
    hv::String normal() const override { return hv::String(); }
    hv::String displacement() const override { return hv::String(); }
    hv::String emission() const override { return hv::String(); }
    hv::String scattering() const override { return hv::String(); }
    hv::String ao() const override { return hv::String(); }

private:
    std::atomic<int32_t> m_refs{0};
    hv::String m_inputPath;
};

} // namespace

PbrTextureSet::PbrTextureSet() : RefersTo(impl_createTextureSet()) {}

unsigned long PbrTextureSet::resolve(hv::String path, Node node) { return m_impl ? m_impl->resolve(path, node.impl()) : 0; }
hv::String PbrTextureSet::summary() const { return m_impl ? m_impl->summary() : hv::String(); }
void PbrTextureSet::addMatch(hv::String channel, hv::String pattern)
{
    if (m_impl)
        m_impl->addMatch(channel, pattern);
}
void PbrTextureSet::setMatches(hv::String channel, hv::StringVector patterns)
{
    if (m_impl)
        m_impl->setMatches(channel, patterns);
}
hv::StringVector PbrTextureSet::getMatches(hv::String channel) const
{
    return m_impl ? m_impl->getMatches(channel) : hv::StringVector();
}
hv::String PbrTextureSet::inputPath() const { return m_impl ? m_impl->inputPath() : hv::String(); }
hv::StringVector PbrTextureSet::resolvedPaths() const { return m_impl ? m_impl->resolvedPaths() : hv::StringVector(); }
unsigned long PbrTextureSet::numResolvedPaths() const { return m_impl ? m_impl->numResolvedPaths() : 0; }
bool PbrTextureSet::applyTo(Node material, bool flag) const { return m_impl && m_impl->applyTo(material.impl(), flag); }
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

extern "C" hv::didod_sdk::interfaces::IPbrTextureSet* impl_createTextureSet()
{
    return new hv::didod_sdk::EmptyTextureSet();
}
