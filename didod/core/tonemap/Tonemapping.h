#pragma once
// Tone mappers: per-pixel maps from accumulated CIE XYZ to the CIE XYZ that is shown or saved.
// `apply` is const, allocates nothing and runs on one shared instance from many threads; the
// parameters are plain fields that the sensor's tone-mapping reader writes between pictures. The
// GPU picture path recognises Reinhard, Aces2, FilmicHable and FalseColor by their exact class and
// reads their fields in declaration order, so those classes keep that order.
#include <cstddef>

#include "didod/core/base/Types.h"

namespace hv::didod {

class Tonemapping {
public:
    virtual ~Tonemapping() = default;
    virtual float3 apply(float3 xyz) const = 0;
    // apply over count pixels, with the same values; in and out may be the same array. The classes
    // below map eight pixels at a time with AVX2 where the processor has it.
    virtual void applyRow(float3 const* in, float3* out, size_t count) const;
};

// Luminance compression that keeps the chromaticity: with burn 1 a plain exposure scale, with
// burn 0 L / (1 + L).
class Reinhard : public Tonemapping {
public:
    float exposure = 1.0f; // linear exposure scale
    float burn = 0.75f;    // share of the over-range energy kept, 0 to 1

    float3 apply(float3 xyz) const override;
    void applyRow(float3 const* in, float3* out, size_t count) const override;
};

// The fitted filmic reference rendering and output transform, in linear sRGB, unclamped.
class Aces2 : public Tonemapping {
public:
    float exposure = 1.0f;

    float3 apply(float3 xyz) const override;
    void applyRow(float3 const* in, float3* out, size_t count) const override;
};

// The filmic curve h(x) = (x (A x + C B) + D E) / (x (A x + B) + D F) - E / F per linear sRGB
// component; whiteScale is 1 / h(white point), set with the parameters.
class FilmicHable : public Tonemapping {
public:
    float shoulderStrength = 0.0f; // A
    float linearStrength = 0.0f;   // B
    float linearAngle = 0.0f;      // C
    float toeStrength = 0.0f;      // D
    float toeNumerator = 0.0f;     // E
    float toeDenominator = 0.0f;   // F
    float exposure = 1.0f;
    float whiteScale = 0.0f;

    float3 apply(float3 xyz) const override;
    void applyRow(float3 const* in, float3* out, size_t count) const override;
    // h(x) with the current parameters, in single precision.
    float curve(float x) const;
    // Sets the six curve parameters and the exposure, and whiteScale = 1 / h(whitePoint).
    void setCurve(
        float a, float b, float c, float d, float e, float f, float exposureScale, float whitePoint);
};

} // namespace hv::didod
