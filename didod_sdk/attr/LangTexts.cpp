#include "didod_sdk/attr/LangTexts.h"

#include "hv_core/os/System.h"

namespace hv::didod_sdk::impl {

hv::String LangTexts::normalizeKey(const hv::String& lang)
{
    static const hv::String english("en");
    if (lang.isEmpty()) return english;
    const char* k = lang.buf();
    if (lang.len() == 4 && hv::String::toLower(k[0]) == 'a' && hv::String::toLower(k[1]) == 'u'
        && hv::String::toLower(k[2]) == 't' && hv::String::toLower(k[3]) == 'o')
        return english;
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
        if (e.first == lang) {
            e.second = text;
            return;
        }
    m_entries->emplace_back(lang, text);
}

bool LangTexts::find(const hv::String& lang, hv::String& text) const
{
    for (auto& e : entries())
        if (e.first == lang) {
            text = e.second;
            return true;
        }
    return false;
}

hv::String LangTexts::get(const hv::String& lang) const
{
    hv::String text;
    static const hv::String english("en");
    if (find(lang, text) || find(hv::os::currentLocale(), text) || find(english, text)) return text;
    return hv::String();
}

} // namespace hv::didod_sdk::impl
