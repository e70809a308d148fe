#include "didod_sdk/node/Layout.h"

#include "didod_sdk/attr/AttrInfo.h"
#include "didod_sdk/node/Input.h"

namespace hv::didod_sdk::impl {

Layout::~Layout()
{
    for (Layout* c : m_children) c->decRef();
}

Layout* Layout::create(LayoutType type, hv::String name, hv::String path, const LangTexts& labels,
    AttrType attrType, AttrType arrayType)
{
    Layout* l = hv::newCounted<Layout>();
    l->m_type = type;
    l->m_name = name;
    l->m_path = path.replace(hv::String("[0]"), hv::String("[*]"), false, false);
    l->m_labels = labels;
    l->m_attrType = attrType;
    l->m_arrayType = arrayType;
    hv::String en;
    if (!l->m_labels.find(hv::String("en"), en) || en.isEmpty())
        l->m_labels.set(hv::String("en"), name.titleCased(true));
    return l;
}

Layout* Layout::createRoot()
{
    Layout* root = create(
        LayoutType::Layout, hv::String("layout"), hv::String(), LangTexts(), AttrType::Null, AttrType::Null);
    root->handOverUnowned();
    return root;
}

Layout* Layout::addHeader(Layout* parent, hv::String name, const LangTexts& labels)
{
    Layout* l = create(LayoutType::Header, name, hv::String(), labels, AttrType::Null, AttrType::Null);
    parent->append(l);
    return l;
}

Layout* Layout::addSeparator(Layout* parent)
{
    Layout* l = create(
        LayoutType::Separator, hv::String(), hv::String(), LangTexts(), AttrType::Null, AttrType::Null);
    parent->append(l);
    return l;
}

Layout* Layout::addInput(Layout* parent, Input* input)
{
    if (!input || !input->info()) return nullptr;
    LayoutType kind = input->isObject()
        ? LayoutType::Object
        : (input->isObjectArray() ? LayoutType::ObjectArray : LayoutType::Input);
    Layout* l = create(
        kind, input->name(), input->path(), input->info()->labels(), input->type(), input->arrayType());
    parent->append(l);
    return l;
}

} // namespace hv::didod_sdk::impl
