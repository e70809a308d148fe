#include "didod_nodes/spectral/SpdFile.h"

#include "didod_nodes/spectral/TextFields.h"

namespace hv::didod_nodes {

bool readSpdFile(const hv::String& text, SpectralPairs& spectrum, hv::String& unit)
{
    unit = hv::String("radiance");
    spectrum.release();
    forEachTextLine(std::string_view(text.buf(), text.len()), [&](const TextFields& f) {
        if (f.count != 2) return true;
        if (f.field[0] == "wl") {
            unit = f.field[1].empty() ? hv::String() : hv::String(f.field[1].data(), f.field[1].size());
            return true;
        }
        double wavelength = 0, value = 0;
        if (parseField(f.field[0], wavelength) && parseField(f.field[1], value))
            spectrum.push_back({{wavelength, value}});
        return true;
    });
    return spectrum.size > 0;
}

} // namespace hv::didod_nodes
