#pragma once
// Metadata of one attribute, shared by reference between the inputs and outputs made from
// one definition.
#include <atomic>
#include <shared_mutex>
#include <vector>

#include "hv_core/text/String.h"
#include "hv_core/text/StringVector.h"
#include "didod_sdk/attr/AttrValue.h"
#include "didod_sdk/attr/LangTexts.h"
#include "didod_sdk/interfaces/IAttrInfo.h"

namespace hv::didod_sdk::impl {

class EnumItem;

#define HV_INFO_META_GET_ROW(item, Name, number, T, ...) bool item##Name(T& value) const override;
#define HV_INFO_META_SET_ROW(Item, Name, number, T, ...) bool set##Item##Name(T value) override;
#define HV_INFO_META_GETTERS(item, Item, slot)           HV_ATTR_VALUE_ROWS(HV_INFO_META_GET_ROW, item)
#define HV_INFO_META_SETTERS(item, Item, slot)           HV_ATTR_VALUE_ROWS(HV_INFO_META_SET_ROW, Item)

class AttrInfo final : public hv::Counted<interfaces::IAttrInfo> {
public:
    AttrInfo();
    explicit AttrInfo(AttrType type);
    ~AttrInfo() override;

    // A new record (no reference yet) with the same content and its own copies of the
    // texts and lists; enum items are shared.
    AttrInfo* copy() const;

    AttrType type() const override { return m_values[0].type(); }
    AttrType arrayType() const override;
    hv::DataType bufferType() const override;

    bool accepts(hv::String typeName) const override;
    bool accepts(interfaces::INode* node) const override;
    hv::StringVector accepted() const override { return m_accepted; }
    bool setAccepted(hv::StringVector types) override;

    hv::String label(hv::String lang) const override { return m_labels.get(lang); }
    bool setLabel(hv::String text, hv::String lang) override;
    hv::String help(hv::String lang) const override { return m_helps.get(lang); }
    bool setHelp(hv::String text, hv::String lang) override;

    unsigned long precision() const override { return m_precision; }
    bool setPrecision(unsigned long precision) override
    {
        m_precision = precision;
        return true;
    }
    double step() const override { return m_step; }
    bool setStep(double step) override
    {
        m_step = step;
        return true;
    }
    bool realtime() const override { return m_realtime; }
    bool setRealtime(bool realtime) override
    {
        m_realtime = realtime;
        return true;
    }
    hv::String units() const override { return m_units; }
    bool setUnits(hv::String units) override
    {
        m_units = units;
        return true;
    }

    // Enum items. The readers below take the item lock shared; every change takes it alone, and
    // a refresh swaps in a complete new list in one step (replaceEnumItems). An item that a
    // list no longer holds stays alive as long as the record, so an item answered here stays
    // valid for the life of the record even without a reference of its own.
    bool isEnum() const override;
    unsigned long enumItemCount() const override;
    // Null (the empty item) for an index past the count.
    interfaces::IEnumItem* enumItem(unsigned long index) const override;
    interfaces::IEnumItem* findEnumItem(long value) const override;
    interfaces::IEnumItem* findEnumItem(double value) const override;
    interfaces::IEnumItem* findEnumItem(hv::String value) const override;
    interfaces::IEnumItem* addEnumItem(
        long value, hv::String label, hv::String help, hv::String lang) override;
    interfaces::IEnumItem* addEnumItem(
        double value, hv::String label, hv::String help, hv::String lang) override;
    interfaces::IEnumItem* addEnumItem(
        hv::String value, hv::String label, hv::String help, hv::String lang) override;
    interfaces::IEnumItem* addEnumItem(long intValue, hv::String strValue, hv::String label, hv::String help,
        hv::String lang, double realValue);
    void clearEnumItems();
    // A new item, not yet in any list (one reference, the caller's), with its texts stored as
    // addEnumItem stores them.
    static EnumItem* newEnumItem(long intValue, hv::String strValue, hv::String label, hv::String help,
        hv::String lang, double realValue);
    // Makes the given items the whole list, their positions their indices, taking over the
    // caller's references. An item equal to the one it replaces is dropped and the old one
    // kept, so refreshing with the same names changes nothing.
    void replaceEnumItems(std::vector<EnumItem*> items);

    HV_ATTR_META_ITEMS(HV_INFO_META_GETTERS)
    HV_ATTR_META_ITEMS(HV_INFO_META_SETTERS)

    // Item 0 default, 1 min, 2 max, 3 soft min, 4 soft max.
    const AttrValue& item(int slot) const { return m_values[slot]; }
    AttrValue& item(int slot) { return m_values[slot]; }
    const LangTexts& labels() const { return m_labels; }

    // The hard limits the definition declares ("min", "max" and their exclusive forms); a limit
    // not declared is completed from the default and bounds no value.
    bool declaresMin() const { return m_declaresMin; }
    bool declaresMax() const { return m_declaresMax; }
    void declareLimit(int slot)
    {
        if (slot == 1) m_declaresMin = true;
        if (slot == 2) m_declaresMax = true;
    }
    bool declaresRange() const { return m_declaresMin || m_declaresMax; }
    // False when a number of the value (each component of a vector or matrix) lies outside a
    // declared hard limit or is not a number; true for every value without declared limits.
    bool withinHardRange(const AttrValue& value) const;
    // The declared hard limits as a user reads them: "from 1 to 100", "at least 0", "at most 5".
    hv::String hardRangeText() const;

private:
    bool assign(int slot, AttrType valueType, const AttrValue& value);

    AttrValue m_values[5];
    mutable std::shared_mutex m_enumMutex;
    std::vector<hv::Ref<EnumItem>> m_enumItems;
    std::vector<hv::Ref<EnumItem>> m_replacedEnumItems; // released with the record
    hv::StringVector m_accepted;
    unsigned long m_precision = 3;
    double m_step = 0.0;
    bool m_realtime = true;
    bool m_declaresMin = false;
    bool m_declaresMax = false;
    hv::String m_units;
    LangTexts m_labels;
    LangTexts m_helps;
};

} // namespace hv::didod_sdk::impl
