// The path and library-information handles.
#include "didod_sdk/api/HandleSupport.h"

namespace hv::didod_sdk {

using detail::adopt;
using detail::collect;

hv::String Path::path() const { HV_FORWARD(self ? self->path() : hv::String()); }
unsigned long Path::hash() const { HV_FORWARD(self ? self->hash() : 0); }
bool Path::dirty() const { HV_FORWARD(self && self->dirty()); }
NodeVector Path::nodes() const { HV_FORWARD(self ? collect<NodeVector>(self->nodes()) : NodeVector()); }
unsigned long Path::count() const { HV_FORWARD(self ? self->count() : 0); }
bool Path::contains(Node node) const { HV_FORWARD(self && node.impl() && self->contains(node.impl())); }
Node Path::root() const { HV_FORWARD(self ? Node(self->root()) : Node()); }
Node Path::leaf() const { HV_FORWARD(self ? Node(self->leaf()) : Node()); }
Node Path::parent(unsigned long i) const { HV_FORWARD(self ? Node(self->parent(i)) : Node()); }
hv::math::Mat4d Path::transform(double time, unsigned long step) const
{
    HV_FORWARD(self ? self->transform(time, step) : detail::identity<4>());
}
bool Path::visible() const { HV_FORWARD(self ? self->visible() : true); }
Node Path::material() const { HV_FORWARD(self ? Node(self->material()) : Node()); }
Node Path::subdivision() const { HV_FORWARD(self ? Node(self->subdivision()) : Node()); }

bool LibInfo::load(hv::String path) { HV_FORWARD(self && self->load(path)); }
bool LibInfo::ok() const { HV_FORWARD(self && self->ok()); }
hv::String LibInfo::status() const { HV_FORWARD(self ? self->status() : hv::String()); }
hv::String LibInfo::summary(Scene scene) const
{
    HV_FORWARD(self ? self->summary(scene.impl()) : hv::String());
}
hv::String LibInfo::name() const { HV_FORWARD(self ? self->name() : hv::String()); }
hv::String LibInfo::author() const { HV_FORWARD(self ? self->author() : hv::String()); }
hv::String LibInfo::description() const { HV_FORWARD(self ? self->description() : hv::String()); }
hv::String LibInfo::url() const { HV_FORWARD(self ? self->url() : hv::String()); }
hv::String LibInfo::prefix() const { HV_FORWARD(self ? self->prefix() : hv::String()); }
hv::String LibInfo::version() const { HV_FORWARD(self ? self->version() : hv::String()); }
hv::String LibInfo::sdkVersion() const { HV_FORWARD(self ? self->sdkVersion() : hv::String()); }
hv::String LibInfo::id() const { HV_FORWARD(self ? self->id() : hv::String()); }
hv::String LibInfo::file() const { HV_FORWARD(self ? self->file() : hv::String()); }
hv::String LibInfo::libPath() const { HV_FORWARD(self ? self->libPath() : hv::String()); }
hv::String LibInfo::libHash() const { HV_FORWARD(self ? self->libHash() : hv::String()); }
hv::String LibInfo::qndText() const { HV_FORWARD(self ? self->qndText() : hv::String()); }
hv::String LibInfo::svgIcon() const { HV_FORWARD(self ? self->svgIcon() : hv::String()); }
Svg LibInfo::renderSvg(int width, int height, unsigned int bg, bool bgr) const
{
    return detail::forward(m_impl, [&](auto* self) -> Svg {
        if (!self) return Svg(nullptr);
        return detail::iconImage(
            self->renderSvg(width, height, bg, bgr), self->svgIcon(), width, height, bg, bgr);
    });
}

} // namespace hv::didod_sdk
