#include "didod_nodes/spectral/SpdFile.h"

#include "hv_core/text/StringVector.h"

namespace hv::didod_nodes {

bool readSpdFile(const hv::String& text, SpectralPairs& spectrum, hv::String& unit)
{
    unit = hv::String("radiance");
    spectrum.release();
    const hv::StringVector lines = text.replace('\t', ' ', false, false).split('\n', true, false);
    for (unsigned long i = 0; i < lines.size(); ++i) {
        const hv::StringVector fields = lines[i].split(' ', true, false);
        if (fields.size() != 2) continue;
        const hv::String first = fields[0].trim(true, true);
        const hv::String second = fields[1].trim(true, true);
        if (first == "wl") {
            unit = second;
            continue;
        }
        double wavelength = 0, value = 0;
        if (hv::String::parse(first, wavelength) && hv::String::parse(second, value))
            spectrum.push_back({{wavelength, value}});
    }
    return spectrum.size > 0;
}

} // namespace hv::didod_nodes
