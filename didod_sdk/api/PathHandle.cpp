// The path and library-information handles.
#include "didod_sdk/api/HandleSupport.h"

namespace hv::didod_sdk {

using detail::adopt;
using detail::collect;

hv::String Path::path() const { return m_impl ? m_impl->path() : hv::String(); }
unsigned long Path::hash() const { return m_impl ? m_impl->hash() : 0; }
bool Path::dirty() const { return m_impl && m_impl->dirty(); }
NodeVector Path::nodes() const { return m_impl ? collect<NodeVector>(m_impl->nodes()) : NodeVector(); }
unsigned long Path::count() const { return m_impl ? m_impl->count() : 0; }
bool Path::contains(Node node) const { return m_impl && node.impl() && m_impl->contains(node.impl()); }
Node Path::root() const { return m_impl ? Node(m_impl->root()) : Node(); }
Node Path::leaf() const { return m_impl ? Node(m_impl->leaf()) : Node(); }
Node Path::parent(unsigned long i) const { return m_impl ? Node(m_impl->parent(i)) : Node(); }
hv::math::Mat4d Path::transform(double time, unsigned long step) const
{
    return m_impl ? m_impl->transform(time, step) : detail::identity<4>();
}
bool Path::visible() const { return m_impl ? m_impl->visible() : true; }
Node Path::material() const { return m_impl ? Node(m_impl->material()) : Node(); }
Node Path::subdivision() const { return m_impl ? Node(m_impl->subdivision()) : Node(); }

bool LibInfo::load(hv::String path) { return m_impl && m_impl->load(path); }
bool LibInfo::ok() const { return m_impl && m_impl->ok(); }
hv::String LibInfo::status() const { return m_impl ? m_impl->status() : hv::String(); }
hv::String LibInfo::summary(Scene scene) const
{
    return m_impl ? m_impl->summary(scene.impl()) : hv::String();
}
hv::String LibInfo::name() const { return m_impl ? m_impl->name() : hv::String(); }
hv::String LibInfo::author() const { return m_impl ? m_impl->author() : hv::String(); }
hv::String LibInfo::description() const { return m_impl ? m_impl->description() : hv::String(); }
hv::String LibInfo::url() const { return m_impl ? m_impl->url() : hv::String(); }
hv::String LibInfo::prefix() const { return m_impl ? m_impl->prefix() : hv::String(); }
hv::String LibInfo::version() const { return m_impl ? m_impl->version() : hv::String(); }
hv::String LibInfo::sdkVersion() const { return m_impl ? m_impl->sdkVersion() : hv::String(); }
hv::String LibInfo::id() const { return m_impl ? m_impl->id() : hv::String(); }
hv::String LibInfo::file() const { return m_impl ? m_impl->file() : hv::String(); }
hv::String LibInfo::libPath() const { return m_impl ? m_impl->libPath() : hv::String(); }
hv::String LibInfo::libHash() const { return m_impl ? m_impl->libHash() : hv::String(); }
hv::String LibInfo::qndText() const { return m_impl ? m_impl->qndText() : hv::String(); }
hv::String LibInfo::svgIcon() const { return m_impl ? m_impl->svgIcon() : hv::String(); }
Svg LibInfo::renderSvg(int width, int height, unsigned int bg, bool bgr) const
{
    if (!m_impl) return Svg(nullptr);
    return detail::iconImage(
        m_impl->renderSvg(width, height, bg, bgr), m_impl->svgIcon(), width, height, bg, bgr);
}

} // namespace hv::didod_sdk
