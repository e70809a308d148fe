// The SVG image handle.
#include "didod_sdk/api/HandleSupport.h"

namespace hv::didod_sdk {

Svg::Svg() : RefersTo(impl_createSvg()) { }

bool Svg::render(int width, int height, hv::String svgText, unsigned int bg, bool bgr)
{
    return m_impl && m_impl->render(width, height, svgText, bg, bgr);
}
void Svg::clear()
{
    if (m_impl) m_impl->clear();
}
hv::String Svg::svg() const { return m_impl ? m_impl->svg() : hv::String(); }
bool Svg::ok() const { return m_impl && m_impl->ok(); }
hv::String Svg::status() const { return m_impl ? m_impl->status() : hv::String(); }
int Svg::xres() const { return m_impl ? m_impl->xres() : -1; }
int Svg::yres() const { return m_impl ? m_impl->yres() : -1; }
hv::BufRef Svg::buf() const { return m_impl ? m_impl->buf() : hv::BufRef(); }
unsigned int Svg::bg() const { return m_impl ? m_impl->bg() : 0; }
bool Svg::bgr() const { return m_impl && m_impl->bgr(); }
bool Svg::swapRB() { return m_impl && m_impl->swapRB(); }
unsigned int Svg::getPixel(int x, int y) const { return m_impl ? m_impl->getPixel(x, y) : 0; }
bool Svg::write(hv::String path) const { return m_impl && m_impl->write(path); }

} // namespace hv::didod_sdk
