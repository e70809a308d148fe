#pragma once
// One choice of an enumerated attribute.
#include <atomic>

#include "hv_core/text/String.h"
#include "didod_sdk/attr/LangTexts.h"
#include "didod_sdk/interfaces/IEnumItem.h"

namespace hv::didod_sdk::impl {

class EnumItem final : public hv::Counted<interfaces::IEnumItem> {
public:
    EnumItem() = default;

    long index() const override { return m_index; }
    bool isValid() const override { return m_index >= 0; }
    long intValue() const override { return m_intValue; }
    double realValue() const override { return m_realValue; }
    hv::String strValue() const override { return m_strValue; }
    hv::String label(hv::String lang) const override { return m_labels.get(lang).sentenceCased(true); }
    hv::String help(hv::String lang) const override { return m_helps.get(lang); }

    // Texts of a further language, beside the one the item was made with.
    void setLabel(const hv::String& lang, const hv::String& text)
    {
        m_labels.set(LangTexts::normalizeKey(lang), text);
    }
    void setHelp(const hv::String& lang, const hv::String& text)
    {
        m_helps.set(LangTexts::normalizeKey(lang), text);
    }

    // Same index, values and texts.
    bool sameAs(const EnumItem& other) const
    {
        return m_index == other.m_index && m_intValue == other.m_intValue && m_realValue == other.m_realValue
            && m_strValue == other.m_strValue && m_labels.entries() == other.m_labels.entries()
            && m_helps.entries() == other.m_helps.entries();
    }

private:
    friend class AttrInfo;
    long m_index = -1;
    long m_intValue = -1;
    double m_realValue = -1.0;
    hv::String m_strValue;
    LangTexts m_labels;
    LangTexts m_helps;
};

} // namespace hv::didod_sdk::impl
