// SVG rendering through librsvg and cairo; PNG writing through cairo.
#include "didod_sdk/image/Svg.h"

#include <algorithm>
#include <cstdlib>
#include <cairo.h>
#include <librsvg/rsvg.h>

#include "hv_core/log/Log.h"
#include "hv_core/os/Failures.h"
#include "didod_sdk/api/Handles.h"
#include "didod_sdk/util/SvgPixels.h"

namespace hv::didod_sdk::impl {

namespace {

struct SurfaceOwner {
    cairo_surface_t* s;
    ~SurfaceOwner() { cairo_surface_destroy(s); }
};

struct CairoOwner {
    cairo_t* c;
    ~CairoOwner() { cairo_destroy(c); }
};

// Draws the document stretched over the whole surface, x and y scaled independently.
bool drawDocument(RsvgHandle* doc, cairo_t* cr, int width, int height, hv::String& reason)
{
    double iw = 0.0, ih = 0.0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(doc, &iw, &ih) || iw <= 0.0 || ih <= 0.0) {
        gboolean hasW, hasH, hasBox;
        RsvgLength w, h;
        RsvgRectangle box;
        rsvg_handle_get_intrinsic_dimensions(doc, &hasW, &w, &hasH, &h, &hasBox, &box);
        if (hasBox && box.width > 0.0 && box.height > 0.0) {
            iw = box.width;
            ih = box.height;
        } else {
            iw = width;
            ih = height;
        }
    }
    cairo_scale(cr, width / iw, height / ih);
    RsvgRectangle viewport {0.0, 0.0, iw, ih};
    GError* error = nullptr;
    if (!rsvg_handle_render_document(doc, cr, &viewport, &error)) {
        reason = error ? hv::String(error->message) : hv::String("unknown error");
        if (error) g_error_free(error);
        return false;
    }
    return true;
}

} // namespace

void Svg::clear()
{
    m_svg = hv::String();
    m_ok = false;
    m_status = hv::String();
    m_bg = 0;
    m_bgr = false;
    m_width = m_height = 0;
    std::vector<unsigned char>().swap(m_pixels);
}

namespace {

// The SVG library ends the program when one of its allocations fails (its base library's rule): a
// render goes into it only while a margin of memory can still be had.
bool marginForTheLibrary()
{
    constexpr size_t kMargin = size_t(16) << 20;
    void* p = std::malloc(kMargin);
    asm volatile("" : : "r"(p) : "memory"); // the allocation is the question: it is kept
    std::free(p);
    return p != nullptr;
}

} // namespace

bool Svg::render(int width, int height, hv::String svgText, unsigned int bg, bool bgr)
{
    if (svgText.isEmpty()) svgText = m_svg;
    clear();
    m_svg = svgText.removeUtf8Bom();
    m_bg = bg;
    m_bgr = bgr;
    if (m_svg.isEmpty()) {
        m_status = "The given SVG text was blank.";
        return false;
    }

    if (!marginForTheLibrary()) {
        char text[256];
        m_status = hv::os::outOfMemoryText(text, sizeof text, "the SVG text cannot be rendered");
        return false;
    }
    // Made from memory with no base location, the document can refer to no other file.
    GError* error = nullptr;
    RsvgHandle* doc
        = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(m_svg.buf()), m_svg.len(), &error);
    if (error) g_error_free(error);
    if (!doc) {
        m_status = "Failed to parse the SVG text.";
        return false;
    }

    int w = 0, h = 0;
    size_t bytes = 0;
    const bool sized = svgBitmapSize(width, height, w, h, bytes);
    SurfaceOwner surface {sized ? cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h) : nullptr};
    if (!surface.s || cairo_surface_status(surface.s) != CAIRO_STATUS_SUCCESS) {
        g_object_unref(doc);
        m_status = "The rendered SVG bitmap is null.";
        return false;
    }
    hv::String reason;
    bool drawn;
    {
        CairoOwner cr {cairo_create(surface.s)};
        if (bg != 0) {
            cairo_set_source_rgba(cr.c, ((bg >> 24) & 0xFF) / 255.0, ((bg >> 16) & 0xFF) / 255.0,
                ((bg >> 8) & 0xFF) / 255.0, (bg & 0xFF) / 255.0);
            cairo_paint(cr.c);
        }
        drawn = drawDocument(doc, cr.c, w, h, reason);
    }
    g_object_unref(doc);
    if (!drawn) {
        m_status = "Failed to parse the SVG text.";
        return false;
    }
    cairo_surface_flush(surface.s);

    const unsigned char* src = cairo_image_surface_get_data(surface.s);
    const int stride = cairo_image_surface_get_stride(surface.s);
    m_width = cairo_image_surface_get_width(surface.s);
    m_height = cairo_image_surface_get_height(surface.s);
    if (m_width < 1) {
        m_status = "The rendered SVG bitmap is zero-width.";
        return false;
    }
    if (m_height < 1) {
        m_status = "The rendered SVG bitmap is zero-height.";
        return false;
    }
    if (!src) {
        m_status = "The rendered SVG bitmap has no data.";
        return false;
    }

    // Cairo pixels are premultiplied native 0xAARRGGBB words; ours are straight.
    if (!straightPixelsFromPremultiplied(src, stride, m_width, m_height, bgr, m_pixels)) {
        m_width = m_height = 0;
        m_status = "The rendered SVG bitmap is null.";
        return false;
    }
    m_ok = true;
    m_status = hv::String();
    return true;
}

hv::BufRef Svg::buf() const
{
    hv::BufRef view;
    view.ptr = m_pixels.empty() ? nullptr : const_cast<unsigned char*>(m_pixels.data());
    view.type = hv::DataType::Rgba8;
    view.count = view.ptr ? static_cast<unsigned long>(m_width) * static_cast<unsigned long>(m_height) : 0;
    view.stride = 4;
    return view;
}

bool Svg::swapRB()
{
    if (!m_ok) return false;
    for (size_t i = 0; i < m_pixels.size(); i += 4) std::swap(m_pixels[i], m_pixels[i + 2]);
    m_bgr = !m_bgr;
    return true;
}

unsigned int Svg::getPixel(int x, int y) const
{
    if (!m_ok) return 0;
    x = std::clamp(x, 0, m_width - 1);
    y = std::clamp(y, 0, m_height - 1);
    const unsigned char* p = m_pixels.data() + (size_t(y) * size_t(m_width) + size_t(x)) * 4;
    return unsigned(p[0]) | unsigned(p[1]) << 8 | unsigned(p[2]) << 16 | unsigned(p[3]) << 24;
}

bool Svg::write(hv::String path) const
{
    if (!path.endsWith(hv::String(".png"), true)) {
        hv::logError("Svg::write currently supports writing to PNG only.");
        return false;
    }
    if (!m_ok) {
        hv::logError("Svg::write cannot be called when ok()==false. [status: %s]", m_status.buf());
        return false;
    }
    return writeStraightPng(path, m_width, m_height, m_pixels.data(), m_bgr);
}

} // namespace hv::didod_sdk::impl

extern "C" hv::didod_sdk::interfaces::ISvg* impl_createSvg() { return new hv::didod_sdk::impl::Svg(); }

// Every slot of an SVG vector's array starts with an empty image of its own.
template <>
hv::didod_sdk::Svg* hv::ds::Vector<hv::didod_sdk::Svg>::allocate(unsigned long n)
{
    using hv::didod_sdk::Svg;
    if (n > static_cast<unsigned long>(PTRDIFF_MAX) / sizeof(Svg)) throw std::bad_array_new_length();
    Svg* p = static_cast<Svg*>(::operator new[](n * sizeof(Svg)));
    unsigned long made = 0;
    try {
        for (; made < n; ++made) new (p + made) Svg();
    } catch (...) {
        while (made > 0) p[--made].~Svg();
        ::operator delete[](p);
        throw;
    }
    return p;
}
