// The enum-item and layout handles.
#include "didod_sdk/api/HandleSupport.h"

namespace hv::didod_sdk {

long EnumItem::index() const { HV_FORWARD(self ? self->index() : -1); }
bool EnumItem::isValid() const { HV_FORWARD(self && self->isValid()); }
long EnumItem::intValue() const { HV_FORWARD(self ? self->intValue() : -1); }
double EnumItem::realValue() const { HV_FORWARD(self ? self->realValue() : -1.0); }
hv::String EnumItem::strValue() const { HV_FORWARD(self ? self->strValue() : hv::String()); }
hv::String EnumItem::label(hv::String lang) const { HV_FORWARD(self ? self->label(lang) : hv::String()); }
hv::String EnumItem::help(hv::String lang) const { HV_FORWARD(self ? self->help(lang) : hv::String()); }

int Layout::type() const { HV_FORWARD(self ? self->type() : 0); }
hv::String Layout::name() const { HV_FORWARD(self ? self->name() : hv::String()); }
hv::String Layout::path() const { HV_FORWARD(self ? self->path() : hv::String()); }
hv::String Layout::label(hv::String lang) const { HV_FORWARD(self ? self->label(lang) : hv::String()); }
bool Layout::expand() const { HV_FORWARD(self ? self->expand() : true); }
AttrType Layout::attrType() const { HV_FORWARD(self ? self->attrType() : AttrType::Null); }
AttrType Layout::arrayType() const { HV_FORWARD(self ? self->arrayType() : AttrType::Null); }
unsigned long Layout::layoutCount() const { HV_FORWARD(self ? self->layoutCount() : 0); }
Layout Layout::layout(unsigned long i) const { HV_FORWARD(self ? Layout(self->layout(i)) : Layout()); }
Layout Layout::operator[](unsigned long i) const { return layout(i); }
bool Layout::isInvalid() const { HV_FORWARD(self && self->isInvalid()); }
bool Layout::isLayout() const { HV_FORWARD(self && self->isLayout()); }
bool Layout::isHeader() const { HV_FORWARD(self && self->isHeader()); }
bool Layout::isInput() const { HV_FORWARD(self && self->isInput()); }
bool Layout::isObject() const { HV_FORWARD(self && self->isObject()); }
bool Layout::isObjectArray() const { HV_FORWARD(self && self->isObjectArray()); }
bool Layout::isSeparator() const { HV_FORWARD(self && self->isSeparator()); }
LayoutVector Layout::layouts() const
{
    return detail::collectByIndex<LayoutVector>(
        [this] { return layoutCount(); }, [this](unsigned long i) { return layout(i); });
}

} // namespace hv::didod_sdk
