#include "didod/core/materials/Material.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "didod/core/base/Contracts.h"
#include "didod/core/scattering/LobeInputs.h"
#include "didod/core/scattering/MaterialHit.h"
#include "didod_sdk/api/AcceptedNodes.h"
#include "didod_sdk/api/InputLookup.h"

namespace hv::didod {

hv::didod_sdk::Input optionalInput(const hv::didod_sdk::Node& n, const char* name)
{
    return hv::didod_sdk::inputIfPresent(n, name);
}

hv::didod_sdk::Output optionalOutput(const hv::didod_sdk::Node& n, const char* name)
{
    if (n.isNullHandle() || !n.hasOutput(hv::String(name), hv::didod_sdk::AttrType::Null))
        return hv::didod_sdk::Output();
    return n.output(hv::String(name));
}

hv::didod_sdk::Node inputNode(const hv::didod_sdk::Input& in) { return hv::didod_sdk::acceptedNode(in); }

void reflectanceValues(float out[8], float3 rgb, const MaterialHit& hit)
{
    if (!hit.wavelengthSet) {
        std::fill(out, out + 8, (rgb.x + rgb.y + rgb.z) / 3.0f);
        return;
    }
    rgbToSpectral(out, rgb, *hit.wavelengthSet);
    for (int j = 0; j < 8; ++j) out[j] = std::clamp(out[j], 0.0f, 1.0f);
}

void passThroughSample(LobeSample& out, double3 given)
{
    out = LobeSample();
    out.direction = {-given.x, -given.y, -given.z};
    out.pdf = out.pdfReverse = 1.0;
    std::fill(out.weight, out.weight + 8, 1.0f);
    std::fill(out.weightReverse, out.weightReverse + 8, 1.0f);
    out.smoothness = -1;
}

namespace {
bool nodeHasConnection(const hv::didod_sdk::Node& n, std::vector<const void*>& seen);

bool inputHasConnection(const hv::didod_sdk::Input& in, std::vector<const void*>& seen)
{
    if (in.isNullHandle()) return false;
    if (in.connected()) return true;
    for (unsigned long i = 0, count = in.inputCount(); i < count; ++i)
        if (inputHasConnection(in.input(i), seen)) return true;
    return in.isNode() && nodeHasConnection(in.asNode(false, nullptr), seen);
}

// Each node is looked at once: graphs may share nodes or hold cycles.
bool nodeHasConnection(const hv::didod_sdk::Node& n, std::vector<const void*>& seen)
{
    if (n.isNullHandle() || std::find(seen.begin(), seen.end(), n.impl()) != seen.end()) return false;
    seen.push_back(n.impl());
    for (unsigned long i = 0, count = n.inputCount(); i < count; ++i)
        if (inputHasConnection(n.input(i), seen)) return true;
    return false;
}
} // namespace

Material::Material(const hv::didod_sdk::Node& n)
{
    if (!n.isNullHandle()) Material::readParams(n);
}

Material::~Material() = default;

bool Material::readParams(const hv::didod_sdk::Node& n)
{
    node = n;
    changed = true;
    std::vector<const void*> seen;
    readsContext = nodeHasConnection(n, seen);
    if (n.isNullHandle()) return true;
    opacityInput = optionalInput(n, "opacity");
    normalInput = optionalInput(n, "normal");
    normalMapNode = normalInput.connected() ? normalInput.output().node() : hv::didod_sdk::Node();
    if (!opacityInput.isNullHandle()) {
        // A set value is in percent; a connected one is the source's fraction (a texture's
        // alpha), as for every other percentage input of the materials.
        double o = opacityInput.asReal(true, nullptr) * (opacityInput.connected() ? 1.0 : 0.01);
        opacity = std::isfinite(o) ? float(std::clamp(o, 0.0, 1.0)) : 1.0f;
    }
    hv::didod_sdk::Input p = optionalInput(n, "priority");
    if (!p.isNullHandle()) priority = int32_t(std::clamp<long>(p.asInt(true, nullptr), -1000000, 1000000));
    hv::didod_sdk::Input id = optionalInput(n, "id");
    if (!id.isNullHandle()) {
        hv::math::Rgbad c = id.asRgba(true, nullptr);
        idColor[0] = float(c.r), idColor[1] = float(c.g), idColor[2] = float(c.b), idColor[3] = float(c.a);
    }
    bevelNode = inputNode(optionalInput(n, "bevel"));
    return true;
}

bool Material::setupHit(void*, MaterialHit&) const { return true; }

void Material::prepareLobes(void*, MaterialHit&) const { }

bool Material::sample(LobeSample&, const void*, double3, double2) const { return false; }

bool Material::sampleF(LobeSampleF& out, const void* data, float3 given, float2 u) const
{
    HV_DCHECK(isUnitDirection(given) && isSampleNumbers(u));
    LobeSample s;
    if (!sample(s, data, {given.x, given.y, given.z}, {u.x, u.y})) return false;
    HV_DCHECK(isDensity(s.pdf));
    out.pdf = float(s.pdf);
    std::copy(s.weight, s.weight + 8, out.weight);
    out.direction = {float(s.direction.x), float(s.direction.y), float(s.direction.z)};
    out.enteredIor = s.enteredIor;
    out.smoothness = s.smoothness;
    out.wavelengthIndex = s.wavelengthIndex;
    return true;
}

void Material::evaluate(LobeValue& out, const void*, double3, double3) const { out = LobeValue(); }

void Material::evaluateF(LobeValueF& out, const void* data, float3 dirNew, float3 given) const
{
    HV_DCHECK(isUnitDirection(dirNew) && isUnitDirection(given));
    LobeValue v;
    evaluate(v, data, {dirNew.x, dirNew.y, dirNew.z}, {given.x, given.y, given.z});
    HV_DCHECK(!(v.pdf < 0));
    out.pdf = float(v.pdf);
    std::copy(v.weight, v.weight + 8, out.weight);
}

bool Material::albedo(float out[8], const void*, double3) const
{
    std::fill(out, out + 8, 0.0f);
    return false;
}

void Material::evalEmission(float out[8], const void*, double3) const { std::fill(out, out + 8, 0.0f); }

bool Material::setupMedium(MediumRecord&, const void*) const { return false; }

bool Material::shadowTransmission(float out[8], MediumRecord* beyond, const void* data, double3) const
{
    float t = shadowPassThrough ? 1.0f : 1.0f - opacity;
    std::fill(out, out + 8, t);
    return beyond && setupMedium(*beyond, data);
}

} // namespace hv::didod
