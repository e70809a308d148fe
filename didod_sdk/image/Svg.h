#pragma once
// SVG images rasterised by librsvg with cairo, standing in for the SVG library that has no
// package here: SVG text becomes a straight-alpha 8-bit bitmap, written as PNG.
#include <atomic>
#include <cstdint>
#include <vector>

#include "hv_core/text/String.h"
#include "didod_sdk/interfaces/ISvg.h"

namespace hv::didod_sdk::impl {

class Svg final : public hv::Counted<interfaces::ISvg> {
public:
    Svg() = default;
    ~Svg() override = default;

    // Sizes below 10 pixels render at 10. bg is 0xRRGGBBAA, 0 for a transparent
    // background; with bgr false the pixel bytes are B, G, R, A, else R, G, B, A.
    bool render(int width, int height, hv::String svgText, unsigned int bg, bool bgr) override;
    void clear() override;
    hv::String svg() const override { return m_svg; }
    bool ok() const override { return m_ok; }
    hv::String status() const override { return m_status; }
    int xres() const override { return m_width; }
    int yres() const override { return m_height; }
    hv::BufRef buf() const override;
    unsigned int bg() const override { return m_bg; }
    bool bgr() const override { return m_bgr; }
    bool swapRB() override;
    unsigned int getPixel(int x, int y) const override;
    bool write(hv::String path) const override;

private:
    hv::String m_svg;
    bool m_ok = false;
    hv::String m_status;
    unsigned int m_bg = 0;
    bool m_bgr = false;
    int m_width = 0;
    int m_height = 0;
    std::vector<unsigned char> m_pixels; // 4 bytes a pixel, rows top to bottom
};

} // namespace hv::didod_sdk::impl
