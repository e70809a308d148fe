// Draws the product logo PNGs of the GUI resources (q16.png to q64.png, 8-bit RGBA) from the
// SDK's "didod" icon. Run on request (target gui_logos); the images are committed.
//   make_logos <output folder>
#include <cstdio>

#include "didod_sdk/api/Handles.h"
#include "hv_core/text/String.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_logos <output folder>\n");
        return 1;
    }
    // "didod_svg" names the SDK table's drawing (didod_sdk/icons/svg/didod.svg); "didod" alone
    // would be the core table's.
    const hv::String svg = hv::didod_sdk::Scene::findSvg("didod_svg");
    if (svg.isEmpty()) {
        std::fprintf(stderr, "The SDK has no \"didod\" icon.\n");
        return 1;
    }
    for (int size : {16, 24, 32, 48, 64}) {
        hv::didod_sdk::Svg image;
        const hv::String path = hv::String::format("%s/q%d.png", argv[1], size);
        if (!image.render(size, size, svg, 0, false) || !image.write(path)) {
            std::fprintf(stderr, "Failed to draw %s: %s\n", path.c_str(), image.status().c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
