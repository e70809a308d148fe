#include "didod_sdk/attr/LangTexts.h"

#include "hv_core/os/System.h"

namespace hv::didod_sdk::impl {

hv::String LangTexts::normalizeKey(const hv::String& lang)
{
    if (lang.isEmpty() || lang.compareNoCase(hv::String("auto")) == 0) return hv::String("en");
    return lang;
}

const LangTexts::Entries& LangTexts::entries() const
{
    static const Entries none;
    return m_entries ? *m_entries : none;
}

void LangTexts::set(const hv::String& lang, const hv::String& text)
{
    if (!m_entries)
        m_entries = std::make_shared<Entries>();
    else if (m_entries.use_count() > 1)
        m_entries = std::make_shared<Entries>(*m_entries);
    for (auto& e : *m_entries)
        if (e.first.hash() == lang.hash() && e.first == lang) {
            e.second = text;
            return;
        }
    m_entries->emplace_back(lang, text);
}

bool LangTexts::find(const hv::String& lang, hv::String& text) const
{
    for (auto& e : entries())
        if (e.first.hash() == lang.hash() && e.first == lang) {
            text = e.second;
            return true;
        }
    return false;
}

hv::String LangTexts::get(const hv::String& lang) const
{
    hv::String text;
    if (find(lang, text) || find(hv::os::currentLocale(), text) || find(hv::String("en"), text)) return text;
    return hv::String();
}

} // namespace hv::didod_sdk::impl
