// The SVG image handle.
#include "didod_sdk/api/HandleSupport.h"

namespace hv::didod_sdk {

Svg::Svg() : RefersTo(detail::made([] { return impl_createSvg(); })) { }

bool Svg::render(int width, int height, hv::String svgText, unsigned int bg, bool bgr)
{
    HV_FORWARD(self && self->render(width, height, svgText, bg, bgr));
}
void Svg::clear()
{
    return detail::forward(m_impl, [&](auto* self) -> void {
        if (self) self->clear();
    });
}
hv::String Svg::svg() const { HV_FORWARD(self ? self->svg() : hv::String()); }
bool Svg::ok() const { HV_FORWARD(self && self->ok()); }
hv::String Svg::status() const { HV_FORWARD(self ? self->status() : hv::String()); }
int Svg::xres() const { HV_FORWARD(self ? self->xres() : -1); }
int Svg::yres() const { HV_FORWARD(self ? self->yres() : -1); }
hv::BufRef Svg::buf() const { HV_FORWARD(self ? self->buf() : hv::BufRef()); }
unsigned int Svg::bg() const { HV_FORWARD(self ? self->bg() : 0); }
bool Svg::bgr() const { HV_FORWARD(self && self->bgr()); }
bool Svg::swapRB() { HV_FORWARD(self && self->swapRB()); }
unsigned int Svg::getPixel(int x, int y) const { HV_FORWARD(self ? self->getPixel(x, y) : 0); }
bool Svg::write(hv::String path) const { HV_FORWARD(self && self->write(path)); }

} // namespace hv::didod_sdk
