#pragma once
// Measured luminous-intensity distributions: the IES LM-63 text format (.ies) and EULUMDAT
// (.ldt). Both read into one table of candela over vertical angles (0 = straight down,
// 180 = straight up) and horizontal angles (C-planes, 0 to 360 degrees, counter-clockwise
// from the luminaire's x axis), expanded from the file's symmetry to the whole circle.
#include <cstdint>
#include <string>
#include <vector>

namespace hv::didod {

struct PhotometricData {
    std::vector<double> vertical;   // degrees, ascending, within [0, 180]
    std::vector<double> horizontal; // degrees, ascending, first 0; one plane = symmetric
    std::vector<double> candela;    // horizontal-major: candela[h * vertical.size() + v]

    bool empty() const { return candela.empty(); }
    // Candela at a direction (angles in degrees), bilinear in both angles; 0 outside the
    // measured vertical range.
    double intensity(double verticalDeg, double horizontalDeg) const;
};

// Parse a file's text; false with a message (without the file's name) on a malformed file.
bool parseIes(const std::string& text, PhotometricData& out, std::string& error);
bool parseEulumdat(const std::string& text, PhotometricData& out, std::string& error);
// Reads a .ies or .ldt file (by its extension, else by content); false with one error
// logged naming the file.
bool readPhotometricFile(const std::string& path, PhotometricData& out);

} // namespace hv::didod
