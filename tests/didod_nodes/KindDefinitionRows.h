#pragma once
// Rows of (kind, input, type, default, limits, step, precision, enum values) checked against the
// core definitions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "didod_sdk/attr/AttrInfo.h"
#include "didod_sdk/node/Input.h"
#include "tests/didod_nodes/CoreOnlyScene.h"

namespace kinddefs {

using hv::String;
using hv::didod_sdk::AttrType;
using hv::didod_sdk::Input;
using hv::didod_sdk::Node;

inline constexpr double kNone = NAN; // a limit the row does not check

// The input at a dotted path; an object array stands for its element template.
inline Input inputAt(const Node& def, const std::string& path)
{
    Input in;
    size_t from = 0;
    bool first = true;
    while (true) {
        const size_t dot = path.find('.', from);
        const std::string part = path.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
        in = first ? def.input(String(part.c_str())) : in.input(String(part.c_str()));
        first = false;
        if (!in.isNullHandle() && in.isObjectArray() && dot != std::string::npos) in = in.input(0ul);
        if (in.isNullHandle() || dot == std::string::npos) return in;
        from = dot + 1;
    }
}

// The default as text: reals in %g form, colours as four components.
inline std::string defaultText(const Input& in)
{
    char buf[128];
    switch (in.type()) {
    case AttrType::Bool:
        return in.asBool(false, nullptr) ? "true" : "false";
    case AttrType::UInt:
        return std::to_string(in.asUInt(false, nullptr));
    case AttrType::Real:
        std::snprintf(buf, sizeof buf, "%g", in.asReal(false, nullptr));
        return buf;
    case AttrType::Rgba: {
        const auto c = in.asRgba(false, nullptr);
        std::snprintf(buf, sizeof buf, "%g %g %g %g", c.r, c.g, c.b, c.a);
        return buf;
    }
    case AttrType::String:
        return in.asString(false, nullptr).buf();
    default:
        return "";
    }
}

inline std::vector<std::string> enumTexts(const Input& in)
{
    std::vector<std::string> out;
    for (unsigned long i = 0; i < in.enumItemCount(); ++i) {
        const auto item = in.enumItem(i);
        out.push_back(in.type() == AttrType::UInt ? std::to_string(item.intValue()) : item.strValue().buf());
    }
    return out;
}

struct Row {
    const char* kind;
    const char* input;
    AttrType type;
    const char* value; // default as text; nullptr: not checked
    double min, max, smin, smax, step;
    long prec; // -1: not checked
    std::vector<std::string> enumValues;
    bool enumOpen = false; // the values are the enum's first ones; a provider adds more
};

// Checks every row against the definitions of the scene.
inline void checkRows(const hv::didod_sdk::Scene& scene, const std::vector<Row>& rows)
{
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.kind) + "." + r.input);
        const Input in = inputAt(scene.findDef(String(r.kind)), r.input);
        ASSERT_FALSE(in.isNullHandle());
        EXPECT_EQ(in.type(), r.type);
        if (r.value) {
            EXPECT_EQ(defaultText(in), r.value);
        }
        const auto* info = static_cast<hv::didod_sdk::impl::Input*>(in.impl())->info();
        const double limits[4] = {r.min, r.max, r.smin, r.smax};
        for (int slot = 1; slot <= 4; ++slot) {
            if (std::isnan(limits[slot - 1])) continue;
            ASSERT_TRUE(info) << "limit " << slot;
            const auto& p = info->item(slot).p;
            const double limit = in.type() == AttrType::UInt ? double(p.uintValue) : p.realValue;
            EXPECT_EQ(limit, limits[slot - 1]) << "limit " << slot;
        }
        if (!std::isnan(r.step)) {
            EXPECT_EQ(in.step(), r.step);
        }
        if (r.prec >= 0) {
            EXPECT_EQ(long(in.precision()), r.prec);
        }
        std::vector<std::string> values = enumTexts(in);
        if (r.enumOpen && values.size() > r.enumValues.size()) values.resize(r.enumValues.size());
        EXPECT_EQ(values, r.enumValues);
    }
}

} // namespace kinddefs
