#pragma once
// One item of a node kind's display layout: the root, headers, inputs, objects, object
// arrays and separators.
#include <atomic>
#include <vector>

#include "hv_core/text/String.h"
#include "didod_sdk/attr/LangTexts.h"
#include "didod_sdk/interfaces/ILayout.h"

namespace hv::didod_sdk::impl {

class Input;

enum class LayoutType : int {
    Invalid = 0,
    Layout = 1,
    Header = 2,
    Input = 3,
    Object = 4,
    ObjectArray = 5,
    Separator = 6,
};

class Layout final : public hv::Counted<interfaces::ILayout> {
public:
    Layout() = default;
    ~Layout() override;

    int type() const override { return static_cast<int>(m_type); }
    hv::String name() const override { return m_name; }
    hv::String path() const override { return m_path; }
    hv::String label(hv::String lang) const override { return m_labels.get(lang); }
    bool expand() const override { return m_expand; }
    AttrType attrType() const override { return m_attrType; }
    AttrType arrayType() const override { return m_arrayType; }
    unsigned long layoutCount() const override { return m_children.size(); }
    interfaces::ILayout* layout(unsigned long index) const override
    {
        return index < m_children.size() ? m_children[index] : nullptr;
    }
    bool isInvalid() const override { return m_type == LayoutType::Invalid; }
    bool isLayout() const override { return m_type == LayoutType::Layout; }
    bool isHeader() const override { return m_type == LayoutType::Header; }
    bool isInput() const override { return m_type == LayoutType::Input; }
    bool isObject() const override { return m_type == LayoutType::Object; }
    bool isObjectArray() const override { return m_type == LayoutType::ObjectArray; }
    bool isSeparator() const override { return m_type == LayoutType::Separator; }

    void setExpand(bool expand) { m_expand = expand; }

    // A new item with one reference for the caller.
    static Layout* create(LayoutType type, hv::String name, hv::String path, const LangTexts& labels,
        AttrType attrType, AttrType arrayType);
    // The root "layout", with no reference taken yet.
    static Layout* createRoot();
    // Each adds the new item as the parent's last child and answers it.
    static Layout* addHeader(Layout* parent, hv::String name, const LangTexts& labels);
    static Layout* addSeparator(Layout* parent);
    // Null, with nothing added, for a null input or one without attribute information.
    static Layout* addInput(Layout* parent, Input* input);

private:
    void append(Layout* child) { m_children.push_back(child); }

    LayoutType m_type = LayoutType::Invalid;
    hv::String m_name;
    hv::String m_path;
    LangTexts m_labels;
    bool m_expand = true;
    AttrType m_attrType = AttrType::Null;
    AttrType m_arrayType = AttrType::Null;
    std::vector<Layout*> m_children;
};

} // namespace hv::didod_sdk::impl
