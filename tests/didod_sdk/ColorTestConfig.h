#pragma once
// A small colour configuration written by the colour tests: an exponent-with-linear pair shaped
// like sRGB and Rec. 709 (under names the built-in processors do not take), a pure exponent, a
// matrix, and names that the colour-space list drops or keeps once.
#include <OpenColorIO/OpenColorIO.h>

#include <fstream>
#include <string>

namespace hv::testing {

inline const char* kTestOcioConfig = R"(ocio_profile_version: 2
roles:
  reference: linear
  scene_linear: linear
file_rules:
  - !<Rule> {name: Default, colorspace: Default}
displays:
  show:
    - !<View> {name: raw, colorspace: linear}
colorspaces:
  - !<ColorSpace>
    name: linear
  - !<ColorSpace>
    name: srgb_ewl
    to_scene_reference: !<ExponentWithLinearTransform> {gamma: 2.4, offset: 0.055}
  - !<ColorSpace>
    name: rec709_ewl
    to_scene_reference: !<ExponentWithLinearTransform> {gamma: 2.2222222222222222, offset: 0.099}
  - !<ColorSpace>
    name: gamma22
    to_scene_reference: !<ExponentTransform> {value: 2.2}
  - !<ColorSpace>
    name: wide
    to_scene_reference: !<MatrixTransform> {matrix: [0.8, 0.1, 0.1, 0, 0.05, 0.9, 0.05, 0, 0.02, 0.08, 0.9, 0, 0, 0, 0, 1]}
  - !<ColorSpace>
    name: srgb
  - !<ColorSpace>
    name: Default
  - !<ColorSpace>
    name: RGB
)";

inline void writeTestOcioConfig(const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    out << kTestOcioConfig;
}

// The colour-management library's own answer for one colour, as the reference of the tests.
inline void ocioApply(const std::string& configPath, const char* from, const char* to, float* rgb)
{
    namespace OCIO = OCIO_NAMESPACE;
    auto config = OCIO::Config::CreateFromFile(configPath.c_str());
    config->getProcessor(from, to)->getDefaultCPUProcessor()->applyRGB(rgb);
}

} // namespace hv::testing
