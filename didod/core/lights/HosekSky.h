#pragma once
// The analytic clear sky ("skyDome"): per colour band nine coefficients of the extended Perez
// form and a radiance scale, each a quintic Bezier in the cube root of the solar elevation; the
// sky blends linearly the radiances of the nearest turbidities (1 to 10) and ground albedos (0 and
// 1). The coefficients come
// from a dataset in the published layout (per band: albedo 0 and 1, turbidity 1 to 10, six
// control points of nine coefficients, then the same for the radiance scale): the embedded one,
// fitted to ClearSkySimulation (lights/data/README.md), or one given to setDataset/loadDataset.
// Without a dataset the sky's shape is the CIE standard clear sky, its zenith luminance from
// turbidity and solar elevation and its colour that of sunlight scattered by air.
#include <array>
#include <string>
#include <vector>

#include "didod/core/lights/Environment.h"

namespace hv::didod {

class HosekSky : public Environment {
public:
    static constexpr int kBands = 3;
    static constexpr size_t kCoefficientsPerBand = 2 * 10 * 6 * 9;
    static constexpr size_t kRadiancesPerBand = 2 * 10 * 6;
    static constexpr size_t kDatasetSize = kBands * (kCoefficientsPerBand + kRadiancesPerBand);

    // Starts with the embedded dataset (the CIE clear-sky form when it cannot be had).
    HosekSky();

    // Reads a "skyDome" node ("turbidity", the sun direction of its solar context) and keeps it.
    bool readParams(const hv::didod_sdk::Node& node);
    // Sets the sky for a unit sun direction (z up), turbidity and ground albedo.
    void configure(double3 sunDirection, double turbidity, double albedo);
    // Uses a dataset (kDatasetSize numbers); false, keeping the current one, for any other form.
    bool setDataset(const std::vector<double>& data);
    // Reads a dataset from a text file of numbers; false with one error naming the file.
    bool loadDataset(const std::string& path);

    int32_t radiance(
        float out[8], const WavelengthSet* set, uint8_t rayKind, double3 dir, float2 filmPos) const override;
    bool sunRecord(DirectionalLightRecord& out) const override;
    // Linear RGB radiance toward a world direction (the sky above the horizon; below it the
    // horizon's value).
    float3 radianceRgb(double3 dir) const;

    // The configured sky: up to four (albedo, turbidity) cells of the dataset with their weights,
    // each with 9 coefficients per band, then 1 radiance per band, at the sun's elevation.
    struct Cell {
        double weight = 0;
        std::array<double, kBands * 10> coefficients {};
    };
    std::vector<Cell> cells;
    std::vector<double> dataset; // the embedded one at first; empty: the CIE clear-sky form
    double3 sunDirection {0, 0, 1};
    double turbidity = 3;
    double albedo = 0.2;

private:
    double zenithLuminance = 0; // CIE form: cd/m^2 / 683
    float3 skyColor {1, 1, 1};
};

} // namespace hv::didod
