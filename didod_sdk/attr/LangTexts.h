#pragma once
// Per-language texts of attributes, enum items, layouts and node kinds: language key to text.
#include <memory>
#include <utility>
#include <vector>

#include "hv_core/text/String.h"

namespace hv::didod_sdk::impl {

class LangTexts {
public:
    // The key as stored: an empty key or any case of "auto" is "en".
    static hv::String normalizeKey(const hv::String& lang);

    // Inserts or replaces the text under the key, used unchanged.
    void set(const hv::String& lang, const hv::String& text);
    // The text under the key, else under the user's language key, else under "en", else "".
    hv::String get(const hv::String& lang) const;
    // Only the entry under the key itself.
    bool find(const hv::String& lang, hv::String& text) const;
    bool empty() const { return !m_entries || m_entries->empty(); }
    void clear() { m_entries.reset(); }
    using Entries = std::vector<std::pair<hv::String, hv::String>>;
    const Entries& entries() const;

private:
    // Copies share the entries (every node shares its definition's) until one of them is changed.
    std::shared_ptr<Entries> m_entries;
};

} // namespace hv::didod_sdk::impl
