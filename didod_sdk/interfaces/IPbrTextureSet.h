#pragma once
// The texture files found for one material, one per channel, and their name patterns.
#include "hv_core/base/RefCounted.h"
#include "didod_sdk/interfaces/AttrDecls.h"

namespace hv::didod_sdk::interfaces {

class IPbrTextureSet : public hv::IRefCounted {
public:
    virtual unsigned long resolve(hv::String path, INode* node) = 0;
    virtual hv::String summary() const = 0;
    virtual void addMatch(hv::String channel, hv::String pattern) = 0;
    virtual void setMatches(hv::String channel, hv::StringVector patterns) = 0;
    virtual hv::StringVector getMatches(hv::String channel) const = 0;
    virtual hv::String inputPath() const = 0;
    virtual hv::StringVector resolvedPaths() const = 0;
    virtual unsigned long numResolvedPaths() const = 0;
    virtual bool applyTo(INode* material, bool flag) const = 0;
    virtual hv::String opacity() const = 0;
    virtual hv::String color() const = 0;
    virtual hv::String metallic() const = 0;
    virtual hv::String roughness() const = 0;
    virtual hv::String specular() const = 0;
    virtual hv::String glossiness() const = 0;
    virtual hv::String aniso() const = 0;
    virtual hv::String anisoRotation() const = 0;
    virtual hv::String bump() const = 0;
    virtual hv::String normal() const = 0;
    virtual hv::String displacement() const = 0;
    virtual hv::String emission() const = 0;
    virtual hv::String scattering() const = 0;
    virtual hv::String ao() const = 0;
};

} // namespace hv::didod_sdk::interfaces

// A new, empty texture set holding no reference yet.
extern "C" hv::didod_sdk::interfaces::IPbrTextureSet* impl_createTextureSet();
