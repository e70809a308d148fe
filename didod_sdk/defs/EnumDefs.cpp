// "enum" elements of input definitions: listed values or values from a node-library function.
#include <cfloat>
#include <cmath>
#include <vector>

#include "didod_sdk/api/Sdk.h"
#include "didod_sdk/defs/DefReaders.h"
#include "hv_core/os/Error.h"
#include "hv_core/fs/Library.h"
#include "hv_core/text/StringVector.h"
#include "didod_sdk/attr/EnumItem.h"
#include "didod_sdk/attr/LangTexts.h"

namespace hv::didod_sdk::impl {

namespace {

using EnumValuesProc = void (*)(hv::StringVector*);

struct ItemDraft {
    long intValue = 0;
    double realValue = 0;
    hv::String strValue;
    bool hasLabel = false;
    hv::String label;      // English
    hv::String help;       // English
    LangTexts otherLabels; // the other languages
    LangTexts otherHelps;
};

// A language's list: an array, or one string standing for item 0.
bool readLangLists(const Json& member, const hv::String& path, const char* what, const char* tooMany,
    std::vector<ItemDraft>& items, bool labels)
{
    if (!member.is_object()) {
        qndError("expected object at %s.enum.%s, found %s", path.buf(), what, jsonTypeName(member));
        return false;
    }
    for (auto it = member.begin(); it != member.end(); ++it) {
        const hv::String lang = toHvString(it.key());
        const Json& list = it.value();
        const unsigned long n = list.is_array() ? list.size() : 1;
        for (unsigned long i = 0; i < n; ++i) {
            const Json& e = list.is_array() ? list[i] : list;
            if (!e.is_string()) {
                qndError("expected string at %s.enum.%s[%s], found %s", path.buf(), what, hv::String(i).buf(),
                    jsonTypeName(e));
                return false;
            }
            if (i >= items.size()) {
                qndError("%s for language '%s' in enum %s", tooMany, lang.buf(), path.buf());
                return false;
            }
            if (lang != "en" && lang.compareNoCase(hv::String("auto")) != 0) {
                (labels ? items[i].otherLabels : items[i].otherHelps)
                    .set(LangTexts::normalizeKey(lang), jsonString(e));
                continue;
            }
            if (labels) {
                items[i].label = jsonString(e);
                items[i].hasLabel = true;
            } else
                items[i].help = jsonString(e);
        }
    }
    return true;
}

float clampToFloat(double x)
{
    if (x > FLT_MAX) return FLT_MAX;
    if (x < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(x);
}

void addItems(AttrInfo& info, const std::vector<ItemDraft>& items)
{
    for (const ItemDraft& d : items) {
        auto* item = static_cast<EnumItem*>(
            info.addEnumItem(d.intValue, d.strValue, d.label, d.help, englishKey(), d.realValue));
        if (!item) continue;
        for (const auto& [lang, text] : d.otherLabels.entries()) item->setLabel(lang, text);
        for (const auto& [lang, text] : d.otherHelps.entries()) item->setHelp(lang, text);
    }
}

} // namespace

bool parseEnumDef(Input* input, const Json& value, void* module)
{
    const hv::String path = input ? input->path() : hv::String();
    AttrInfo* info = input ? input->info() : nullptr;
    if (!value.is_object()) {
        qndError("expected object at %s.enum, found %s", path.buf(), jsonTypeName(value));
        return false;
    }
    if (!jsonHas(value, "values")) {
        qndError("missing expected 'values' array at %s.enum", path.buf());
        return false;
    }
    if (!info) {
        qndError("inputInfo is null for '%s'", path.buf());
        return false;
    }
    info->clearEnumItems();
    const Json& values = *jsonMember(value, "values");
    if (!values.is_array() && !values.is_string()) {
        qndError("expected array at %s.enum.values, found %s", path.buf(), jsonTypeName(values));
        return false;
    }
    std::vector<ItemDraft> items;
    if (values.is_string()) {
        const hv::String function = jsonString(values);
        if (!module)
            qndWarning("no nodelib module found, cannot use '%s' to define %s.enum.values", function.buf(),
                path.buf());
        else if (void* proc = hv::os::dlSym(function, module)) {
            hv::StringVector list;
            reinterpret_cast<EnumValuesProc>(proc)(&list);
            for (unsigned long i = 0; i < list.size(); ++i)
                info->addEnumItem(static_cast<long>(i), list[i], list[i], hv::String(), englishKey(),
                    static_cast<double>(i));
            return true;
        } else if (impl_didodCoreNodesLinked())
            qndWarning("no '%s' function found in the nodelib, cannot define %s.enum.values [err: %s]",
                function.buf(), path.buf(), hv::os::currentErrorMessage().buf());
    } else {
        for (unsigned long i = 0; i < values.size(); ++i) {
            const Json& e = values[i];
            ItemDraft d;
            if (e.is_string()) {
                d.intValue = static_cast<long>(i);
                d.realValue = static_cast<double>(i);
                d.strValue = jsonString(e);
            } else if (e.is_number_integer()) {
                d.intValue = jsonToInt64(e);
                d.realValue = e.is_number_unsigned() ? static_cast<double>(e.get<unsigned long>())
                                                     : static_cast<double>(d.intValue);
                d.strValue
                    = e.is_number_unsigned() ? hv::String(e.get<unsigned long>()) : hv::String(d.intValue);
            } else if (e.is_number_float()) {
                const float f = clampToFloat(e.get<double>());
                d.realValue = static_cast<double>(f);
                d.intValue = saturatingRoundToInt(std::trunc(d.realValue));
                d.strValue = hv::String(d.realValue);
            } else {
                qndError(
                    "expected string or number at %s.enum.values, found %s", path.buf(), jsonTypeName(e));
                addItems(*info, items);
                return false;
            }
            items.push_back(d);
        }
    }
    bool ok = true;
    if (jsonHas(value, "labels"))
        ok = readLangLists(*jsonMember(value, "labels"), path, "labels", "too many labels", items, true);
    if (ok && jsonHas(value, "help"))
        ok = readLangLists(*jsonMember(value, "help"), path, "help", "too many help items", items, false);
    for (ItemDraft& d : items)
        if (!d.hasLabel) d.label = d.strValue.titleCased(true);
    addItems(*info, items);
    return ok;
}

} // namespace hv::didod_sdk::impl
