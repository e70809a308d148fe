#pragma once
// An SVG image: SVG text rendered into an 8-bit RGBA bitmap, written as PNG.
#include "hv_core/base/RefCounted.h"
#include "hv_core/ds/BufRef.h"
#include "didod_sdk/interfaces/AttrDecls.h"

namespace hv::didod_sdk::interfaces {

class ISvg : public hv::IRefCounted {
public:
    virtual bool render(int width, int height, hv::String svgText, unsigned int bg, bool bgr) = 0;
    virtual void clear() = 0;
    virtual hv::String svg() const = 0;
    virtual bool ok() const = 0;
    virtual hv::String status() const = 0;
    virtual int xres() const = 0;
    virtual int yres() const = 0;
    virtual hv::BufRef buf() const = 0;
    virtual unsigned int bg() const = 0;
    virtual bool bgr() const = 0;
    virtual bool swapRB() = 0;
    virtual unsigned int getPixel(int x, int y) const = 0;
    virtual bool write(hv::String path) const = 0;
};

} // namespace hv::didod_sdk::interfaces

// A new, empty image holding no reference yet.
extern "C" hv::didod_sdk::interfaces::ISvg* impl_createSvg();
