#include "didod/core/scattering/MediumParams.h"

#include <algorithm>
#include <cmath>

#include "didod/core/spectral/SpectralConversion.h"

namespace hv::didod {

namespace {

constexpr float kHuge = 1e24f;

inline float binWavelength(int i)
{
    double f = i / 255.0;
    return float(380 * (1 - f) + 725 * f);
}

// Beer-Lambert absorption that leaves transmittance t after 1 / density.
inline float absorptionFor(float t, float density)
{
    if (t < 1e-24f) return kHuge;
    return std::max(-std::log(std::min(t, 0.999999f)) * density, 0.0f);
}

void readScattering(MediumParams& m)
{
    float3 c = inputRgb(m.node["color"], false);
    c = {std::min(c.x, 1.0f), std::min(c.y, 1.0f), std::min(c.z, 1.0f)};
    float S[256];
    SpectralConversion::reflectanceSpectrumFromRgbF(S, c);
    float a = std::max(float(m.node["albedo"].asReal(true, nullptr) * m.sceneScale), 0.0f);
    m.anisotropy = std::clamp(float(m.node["anisotropy"].asReal(false, nullptr)), -1.0f, 1.0f);
    for (int i = 0; i < 256; ++i) m.scatteringTable[i] = a * S[i];
}

} // namespace

void readMediumParams(MediumParams& m, hv::didod_sdk::Node const& node)
{
    if (m.complexTable) {
        for (int i = 0; i < 256; ++i)
            m.extinctionTable[i] = 12.566371f * m.complexTable->kTable[i] * 1e9f / binWavelength(i);
        m.density = -1;
        m.enabled = 1;
        return;
    }
    m.density = m.depth > 1e-24f ? 1.0f / m.depth : 0.0f;
    m.node = node;
    bool hasNode = !node.isNullHandle();
    float3 c = inputRgb(m.colorInput, true);
    c = {std::min(c.x, 1.0f), std::min(c.y, 1.0f), std::min(c.z, 1.0f)};
    if (m.colorInput.isNullHandle()) {
        m.enabled = 0;
        return;
    }
    bool connected = m.colorInput.connected();
    bool white = c.x == 1 && c.y == 1 && c.z == 1 && !connected;
    if (white && !hasNode) {
        m.enabled = 0;
        return;
    }
    m.enabled = 1;
    m.color[0] = c.x;
    m.color[1] = c.y;
    m.color[2] = c.z;
    if (hasNode) {
        hv::math::Vec3d s = node.scene(false).scale();
        double mean = (std::fabs(s[0]) + std::fabs(s[1]) + std::fabs(s[2])) / 3;
        m.sceneScale = 10 / std::max(mean, 1e-8);
    } else {
        m.sceneScale = 1;
    }
    if (connected) {
        if (hasNode) readScattering(m);
        return;
    }
    float T[256];
    SpectralConversion::reflectanceSpectrumFromRgbF(T, c);
    for (int i = 0; i < 256; ++i)
        m.extinctionTable[i] = m.density == 0 ? T[i] : absorptionFor(T[i], m.density);
    if (!hasNode) return;
    readScattering(m);
    if (m.density != 0) {
        for (int i = 0; i < 256; ++i)
            m.extinctionTable[i] = std::min(m.extinctionTable[i] + m.scatteringTable[i], kHuge);
    }
}

bool MediumParams::evalColor(float out[8], ShadingContext* context, WavelengthSet const& set) const
{
    if (!enabled) return false;
    if (colorInput.connected() && context) {
        rgbToSpectral(out, evalInputRgb(*context, colorInput), set);
        for (int j = 0; j < 8; ++j) out[j] = std::clamp(out[j], 0.0f, 1.0f);
        return true;
    }
    for (int j = 0; j < 8; ++j) out[j] = extinctionTable[set.bins[j] & 255];
    return true;
}

bool MediumParams::evalAbsorption(float out[8], ShadingContext* context, WavelengthSet const& set) const
{
    bool hasNode = !node.isNullHandle();
    if (enabled && density != 0) {
        if (!complexTable && colorInput.connected() && context) {
            float v[8];
            evalColor(v, context, set);
            for (int j = 0; j < 8; ++j) {
                out[j] = absorptionFor(v[j], density);
                if (hasNode) out[j] += scatteringTable[set.bins[j] & 255];
            }
            return true;
        }
        for (int j = 0; j < 8; ++j) out[j] = extinctionTable[set.bins[j] & 255];
        return true;
    }
    if (!hasNode) return false;
    for (int j = 0; j < 8; ++j) out[j] = scatteringTable[set.bins[j] & 255];
    return true;
}

bool MediumParams::gatherScattering(float out[8], WavelengthSet const& set) const
{
    if (node.isNullHandle()) return false;
    for (int j = 0; j < 8; ++j) out[j] = scatteringTable[set.bins[j] & 255];
    return true;
}

void readSubsurfaceInputs(SubsurfaceParams& b)
{
    float3 c = inputRgb(b.color, false), r = inputRgb(b.radius, false);
    b.colorValue[0] = std::min(c.x, 1.0f);
    b.colorValue[1] = std::min(c.y, 1.0f);
    b.colorValue[2] = std::min(c.z, 1.0f);
    b.radiusValue[0] = std::min(r.x, 1.0f);
    b.radiusValue[1] = std::min(r.y, 1.0f);
    b.radiusValue[2] = std::min(r.z, 1.0f);
    float a = float(b.anisotropy.asReal(true, nullptr));
    b.anisotropyValue = std::clamp(a == a ? a : 0.0f, -0.999999f, 0.999999f);
}

} // namespace hv::didod
