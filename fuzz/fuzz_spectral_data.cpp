// The spectral data readers on arbitrary text: SPD pairs, refractive-index text tables and XML
// documents give their pairs or false, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "didod_nodes/spectral/ComplexIorData.h"
#include "didod_nodes/spectral/SpdFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const hv::String text(bytes.c_str(), bytes.size());
    hv::didod_nodes::SpectralPairs spectrum;
    hv::String unit;
    hv::didod_nodes::readSpdFile(text, spectrum, unit);
    hv::didod_nodes::ComplexIorData ior;
    hv::didod_nodes::readComplexIorText(text, ior);
    hv::didod_nodes::readComplexIorXml(text, ior);
    volatile unsigned long n = spectrum.size + ior.n.size + ior.k.size + ior.erc.values.size;
    (void)n;
    return 0;
}
