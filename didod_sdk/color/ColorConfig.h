#pragma once
// The process-wide colour configuration: finding and loading it, its colour-space names, the
// colour space of a file name, and conversions of colours and pictures between colour spaces.
// "linear", "sRGB" and "Rec709" exist under every configuration, and conversions between "linear"
// and the other two never use the configuration. One process-wide reader-writer lock guards the
// configuration: loads are exclusive, everything else shares it.
#include "didod_sdk/image/Image.h"
#include "hv_core/math/Types.h"
#include "hv_core/text/String.h"
#include "hv_core/text/StringVector.h"

#include <vector>

namespace hv::didod_sdk {

class ColorConfig {
public:
    // Makes the named configuration current (a built-in "ocio://" name, a file, an environment
    // variable naming a file, the per-user "ocio.txt", $OCIO, else the built-in colour spaces) and
    // answers a one-line message saying which configuration is in use or why none was found.
    static hv::String loadOcioConfig(hv::String name);
    // Where loadOcioConfig finds the named configuration: what it loads (a built-in "ocio://" name,
    // a canonical file path, or empty for the built-in colour spaces), the per-user "ocio.txt" when
    // it read that file to find it (canonical), and the line that says which.
    struct OcioConfigChoice {
        hv::String load;
        bool builtinName = false;
        hv::String userTxt;
        hv::String message;
    };
    static OcioConfigChoice chooseOcioConfig(hv::String name);
    // The files loading the named configuration reads, each canonical: the per-user "ocio.txt" it
    // read, the configuration file and the files its transforms name that its search path finds
    // (look-up tables).
    static std::vector<hv::String> ocioConfigFiles(hv::String name);
    // "linear", "sRGB", "Rec709", then the configuration's own spaces, as a new list.
    static hv::StringVector colorSpaces();
    // The colour space of that name (any case, blanks around ignored) as the list writes it; empty
    // when there is none.
    static hv::String findColorSpace(hv::String name);
    // The colour space of a file name or other text; with guessFromExtension, "sRGB" for the
    // extensions of 8-bit picture files and "linear" for everything else; empty otherwise.
    static hv::String parseColorSpace(hv::String text, bool guessFromExtension);

    // Colour conversions; alpha is never changed. A pair that cannot be converted gives the
    // colour back unchanged.
    static hv::math::RgbaT<double> transform(hv::math::RgbaT<double> color, hv::String from, hv::String to);
    static hv::math::RgbaT<double> colorSpaceToLinear(hv::math::RgbaT<double> color, hv::String colorSpace);
    static hv::math::RgbaT<double> linearToColorSpace(hv::math::RgbaT<double> color, hv::String colorSpace);

    // Converts the picture's 8-bit pixels in place; an empty name means "sRGB". False for an
    // invalid picture or a pair without a processor.
    static bool transform(Image picture, hv::String from, hv::String to);
    static bool colorSpaceToLinear(Image picture, hv::String colorSpace);
    static bool linearToColorSpace(Image picture, hv::String colorSpace);
};

// A render's hold on the process-wide configuration, from its start until its pictures are made:
// while any render holds one, no other is loaded, so no render converts its colours with another
// render's configuration. Given back by release, a later take, or the end of the hold.
class ColorConfigHold {
public:
    ColorConfigHold() = default;
    ColorConfigHold(ColorConfigHold&& other) noexcept;
    ColorConfigHold& operator=(ColorConfigHold&& other) noexcept;
    ~ColorConfigHold() { release(); }
    // Holds the configuration the name finds (as ColorConfig::loadOcioConfig finds it), loading it
    // when no render holds one and another is loaded. False, with the message naming both, while a
    // render holds another one (this hold is then kept as it was).
    bool take(const hv::String& name, hv::String& message);
    void release();
    bool held() const { return m_held; }

private:
    bool m_held = false;
};

} // namespace hv::didod_sdk
