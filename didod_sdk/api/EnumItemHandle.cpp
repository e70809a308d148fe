// The enum-item and layout handles.
#include "didod_sdk/api/HandleSupport.h"

namespace hv::didod_sdk {

long EnumItem::index() const { return m_impl ? m_impl->index() : -1; }
bool EnumItem::isValid() const { return m_impl && m_impl->isValid(); }
long EnumItem::intValue() const { return m_impl ? m_impl->intValue() : -1; }
double EnumItem::realValue() const { return m_impl ? m_impl->realValue() : -1.0; }
hv::String EnumItem::strValue() const { return m_impl ? m_impl->strValue() : hv::String(); }
hv::String EnumItem::label(hv::String lang) const { return m_impl ? m_impl->label(lang) : hv::String(); }
hv::String EnumItem::help(hv::String lang) const { return m_impl ? m_impl->help(lang) : hv::String(); }

int Layout::type() const { return m_impl ? m_impl->type() : 0; }
hv::String Layout::name() const { return m_impl ? m_impl->name() : hv::String(); }
hv::String Layout::path() const { return m_impl ? m_impl->path() : hv::String(); }
hv::String Layout::label(hv::String lang) const { return m_impl ? m_impl->label(lang) : hv::String(); }
bool Layout::expand() const { return m_impl ? m_impl->expand() : true; }
AttrType Layout::attrType() const { return m_impl ? m_impl->attrType() : AttrType::Null; }
AttrType Layout::arrayType() const { return m_impl ? m_impl->arrayType() : AttrType::Null; }
unsigned long Layout::layoutCount() const { return m_impl ? m_impl->layoutCount() : 0; }
Layout Layout::layout(unsigned long i) const { return m_impl ? Layout(m_impl->layout(i)) : Layout(); }
Layout Layout::operator[](unsigned long i) const { return layout(i); }
bool Layout::isInvalid() const { return m_impl && m_impl->isInvalid(); }
bool Layout::isLayout() const { return m_impl && m_impl->isLayout(); }
bool Layout::isHeader() const { return m_impl && m_impl->isHeader(); }
bool Layout::isInput() const { return m_impl && m_impl->isInput(); }
bool Layout::isObject() const { return m_impl && m_impl->isObject(); }
bool Layout::isObjectArray() const { return m_impl && m_impl->isObjectArray(); }
bool Layout::isSeparator() const { return m_impl && m_impl->isSeparator(); }
LayoutVector Layout::layouts() const
{
    return detail::collectByIndex<LayoutVector>(
        [this] { return layoutCount(); }, [this](unsigned long i) { return layout(i); });
}

} // namespace hv::didod_sdk
