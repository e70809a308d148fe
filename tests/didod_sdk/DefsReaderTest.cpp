// The element readers of node-definition libraries, driven through loose library text.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "tests/didod_sdk/DefsTestSupport.h"
#include "didod_sdk/defs/DefReaders.h"
#include "didod_sdk/defs/TypeNames.h"
#include "didod_sdk/interfaces/IEnumItem.h"

using namespace defstest;
using hv::didod_sdk::impl::Json;

namespace {

struct TypeCase {
    const char* type;
    bool ok;
    AttrType attr;
    AttrType element;
    hv::DataType data;
};

TEST(DefsTypeNames, TablesAnswerCaseSensitiveNamesAndDisplayNames)
{
    using namespace hv::didod_sdk::impl;
    EXPECT_EQ(attrTypeFromName("object"), AttrType::Object);
    EXPECT_EQ(attrTypeFromName("int32"), AttrType::Null);
    EXPECT_TRUE(isAttrTypeName("null"));
    EXPECT_FALSE(isAttrTypeName(""));
    EXPECT_FALSE(isDataTypeName("int"));
    EXPECT_FALSE(isDataTypeName("bool"));
    EXPECT_EQ(dataTypeFromName("int32"), hv::DataType::Int32);
    EXPECT_EQ(dataTypeFromName("hsld"), hv::DataType::Hsld);
    for (const char* none : {"Float", "argb8", "colorref", "xformf", "aabbd", "obbi", "ptr", ""})
        EXPECT_EQ(dataTypeFromName(none), hv::DataType::Null) << none;
    EXPECT_STREQ(dataTypeName(static_cast<hv::DataType>(59)), "ColorRef");
    EXPECT_STREQ(dataTypeName(static_cast<hv::DataType>(60)), "<unknown>");
    EXPECT_STREQ(attrTypeName(static_cast<AttrType>(18)), "Object");
    EXPECT_STREQ(attrTypeName(static_cast<AttrType>(19)), "<unknown>");
}

TEST(DefsInputs, TypeTextsMakeInputsOfTheirKind)
{
    const TypeCase cases[] = {
        {"real", true, AttrType::Real, AttrType::Null, hv::DataType::Null},
        {"rgba", true, AttrType::Rgba, AttrType::Null, hv::DataType::Null},
        {"node[]", true, AttrType::Array, AttrType::Node, hv::DataType::Null},
        {"bool[]", true, AttrType::Array, AttrType::Bool, hv::DataType::Null},
        {"object[]", true, AttrType::Array, AttrType::Object, hv::DataType::Null},
        {"float[]", true, AttrType::Buffer, AttrType::Null, hv::DataType::Float},
        {"rgba8[]", true, AttrType::Buffer, AttrType::Null, hv::DataType::Rgba8},
        {"float", false, AttrType::Null, AttrType::Null, hv::DataType::Null},
        {"[]", false, AttrType::Null, AttrType::Null, hv::DataType::Null},
        {"Float[]", false, AttrType::Null, AttrType::Null, hv::DataType::Null},
        {"int32", false, AttrType::Null, AttrType::Null, hv::DataType::Null},
    };
    for (const TypeCase& c : cases) {
        DefScene scene;
        LogLines log;
        const std::string text = inputsLibrary(std::string(R"({"x": {"type": ")") + c.type + "\"}}");
        EXPECT_EQ(scene->parseDefs(text.c_str()), c.ok) << c.type;
        if (!c.ok) {
            EXPECT_TRUE(
                log.contains(std::string("QND: invalid type '") + c.type + "' specified for input 'x'."))
                << c.type;
            continue;
        }
        Input* x = inputOf(scene.def("t"), "x");
        ASSERT_TRUE(x) << c.type;
        EXPECT_EQ(x->type(), c.attr) << c.type;
        if (c.attr == AttrType::Array) {
            EXPECT_EQ(x->arrayType(), c.element) << c.type;
        }
        if (c.attr == AttrType::Buffer) {
            EXPECT_EQ(x->bufferType(), c.data) << c.type;
            EXPECT_EQ(x->info()->bufferType(), c.data) << c.type;
        }
        if (c.element == AttrType::Object) {
            EXPECT_EQ(x->inputCount(), 1u) << c.type;
        }
    }
}

struct ChainCase {
    const char* what;
    std::string text;
    std::vector<std::string> chain; // innermost first
};

TEST(DefsMessages, FailuresLogTheirChainInnermostFirst)
{
    const ChainCase cases[] = {
        {"limit not a number", inputsLibrary(R"({"x": {"type": "real", "min": "a"}})"),
            {"QND: failed to parse t.x.min, expected number, found string.",
                "QND: failed to parse 'inputs' for node type 't'.", "QND: failed to parse node type 't'."}},
        {"limit on a bool in an object",
            inputsLibrary(R"({"o": {"type": "object", "inputs": {"a": {"type": "bool", "min": 0}}}})"),
            {"QND: Cannot set min on input of type Bool.", "QND: failed to parse t.o.inputs.",
                "QND: failed to parse 'inputs' for node type 't'.", "QND: failed to parse node type 't'."}},
        {"int value with a fraction", inputsLibrary(R"({"x": {"type": "int", "value": 2.5}})"),
            {"QND: expected (u)int at t.x, found number.", "QND: failed to parse value for 't.x'.",
                "QND: failed to parse 'value' input element.",
                "QND: failed to parse 'inputs' for node type 't'.", "QND: failed to parse node type 't'."}},
        {"negative uint", inputsLibrary(R"({"x": {"type": "uint", "value": -3}})"),
            {"QND: expected uint at t.x, found number.", "QND: failed to parse value for 't.x'.",
                "QND: failed to parse 'value' input element.",
                "QND: failed to parse 'inputs' for node type 't'.", "QND: failed to parse node type 't'."}},
        {"vector from an object without r or x",
            inputsLibrary(R"({"x": {"type": "rgba", "value": {"r": "red"}}})"),
            {"QND: expected vector at t.x, found object.", "QND: failed to parse value for 't.x'.",
                "QND: failed to parse 'value' input element.",
                "QND: failed to parse 'inputs' for node type 't'.", "QND: failed to parse node type 't'."}},
        {"too many labels",
            inputsLibrary(
                R"({"x": {"type": "int", "enum": {"values": ["a", "b", "c"], "labels": {"en": ["A", "B", "C", "D"]}}}})"),
            {"QND: too many labels for language 'en' in enum t.x.", "QND: Failed to parse 'enum' element.",
                "QND: failed to parse 'inputs' for node type 't'.", "QND: failed to parse node type 't'."}},
        {"label not an object", inputsLibrary(R"({"x": {"type": "real", "label": "X"}})"),
            {"QND: failed to parse t.x.label.", "QND: failed to parse 'inputs' for node type 't'.",
                "QND: failed to parse node type 't'."}},
        {"rt not a bool", inputsLibrary(R"({"x": {"type": "real", "rt": 1}})"),
            {"QND: failed to parse t.x.rt, expected bool, found number.",
                "QND: failed to parse 'inputs' for node type 't'.", "QND: failed to parse node type 't'."}},
        {"accepts element not a string", inputsLibrary(R"({"x": {"type": "node", "accepts": ["a", 3]}})"),
            {"QND: expected string at t.x.accepts[1], found number.",
                "QND: Failed to parse 'accepts' element.", "QND: failed to parse 'inputs' for node type 't'.",
                "QND: failed to parse node type 't'."}},
        {"output value of the wrong kind",
            library(R"("t": {"outputs": {"o": {"type": "real", "value": "s"}}})"),
            {"QND: expected number at t.o, found string.", "QND: failed to parse value for 't.o'.",
                "QND: failed to parse 'value' output element.",
                "QND: failed to parse 'outputs' for node type 't'.", "QND: failed to parse node type 't'."}},
        {"array output type", library(R"("t": {"outputs": {"o": {"type": "node[]"}}})"),
            {"QND: invalid type 'node[]' specified for output 'o'.",
                "QND: failed to parse 'outputs' for node type 't'.", "QND: failed to parse node type 't'."}},
        {"number in a layout", library(R"("t": {"layout": [5]})"),
            {"QND: expected 'layout' item to be string or object in 't', found number.",
                "QND: failed to parse 'layout' for node type 't'."}},
        {"object item without layout or base",
            library(
                R"("t": {"inputs": {"o": {"type": "object"}}, "layout": [{"object": "o", "layout": 3}]})"),
            {"QND: expected array 'layout' or string 'base' at 't', found number.",
                "QND: failed to parse 'layout' for node type 't'."}},
        {"empty header", library(R"("t": {"layout": [{"header": {}, "layout": []}]})"),
            {"QND: 'header' cannot be empty at 't'.", "QND: failed to parse layout header at 't'.",
                "QND: failed to parse 'layout' for node type 't'."}},
        {"header reference outside the bases",
            library(R"("t": {"layout": [{"header": "H", "base": "u"}]}, "u": {"layout": []})"),
            {"QND: attempting to reference layout header for 'u' from 't', but that is not a base node.",
                "QND: failed to parse 'layout' for node type 't'."}},
        {"unknown layout input", library(R"("t": {"layout": ["nothing"]})"),
            {"QND: could not find attribute 'nothing' for layout in 't'.",
                "QND: failed to parse 'layout' for node type 't'."}},
        {"abstract not a bool", library(R"("t": {"abstract": 1})"),
            {"QND: failed to parse t.abstract, expected bool, found number."}},
        {"cycle", library(R"("a": {"bases": ["b"]}, "b": {"bases": ["a"]})"),
            {"QND: dependency cycle detected."}},
        {"own base", library(R"("a": {"bases": ["a"]})"), {"QND: type 'a' cannot have itself as a base."}},
        {"base twice", library(R"("a": {}, "b": {"bases": ["a", "a"]})"),
            {"QND: node base 'a' specified more than once."}},
        {"unknown base", library(R"("a": {"bases": ["zz"]})"), {"QND: unknown base node type 'zz'."}},
        {"bases not an array", library(R"("a": {"bases": "node"})"),
            {"QND: expected array for bases element, found string."}},
        {"base not a string", library(R"("a": {"bases": [1]})"),
            {"QND: expected string for bases child-element, found number."}},
        {"libInfo not an object", R"({"libInfo": "x"})",
            {"QND: Node library must provide a libInfo object: ."}},
        {"libInfo null", R"({"libInfo": null})", {"QND: libInfo missing required prefix attr: ."}},
        {"no version", R"({"libInfo": {"prefix": "p", "sdkVersion": "1"}})",
            {"QND: libInfo missing required version attr: ."}},
        {"root not an object", "[1]", {"QND: input invalid (not a JSON object)."}},
        {"inputs not an object", library(R"("t": {"inputs": 3})"),
            {"QND: 'inputs' must be an obejct, not number.", "QND: failed to parse node type 't'."}},
        {"svgIcon not a string", library(R"("t": {"svgIcon": 3})"),
            {"QND: 'svgIcon' must be a string, not number.", "QND: failed to parse node type 't'."}},
    };
    for (const ChainCase& c : cases) {
        DefScene scene;
        LogLines log;
        EXPECT_FALSE(scene->parseDefs(c.text.c_str())) << c.what;
        EXPECT_EQ(log.qnd(), c.chain) << c.what;
    }
}

TEST(DefsMessages, SyntaxErrorsAreReportedAfterCommentRemoval)
{
    DefScene scene;
    LogLines log;
    EXPECT_FALSE(scene->parseDefs("{ // a comment\n \"libInfo\": { ] }"));
    const auto lines = log.qnd();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("parse error"), std::string::npos) << lines[0];
    // A comment marker inside a string is text, and a byte above printable ASCII reads as a blank.
    DefScene other;
    EXPECT_TRUE(other->parseDefs(
        library(std::string(R"("t": {"inputs": {"u": {"type": "string", "value": "a//b)") + "\xC3\xA9\"}}}")
            .c_str()));
    hv::String value;
    inputOf(other.def("t"), "u")->asString(value, false, nullptr);
    EXPECT_EQ(std::string(value.buf()), "a//b  ");
}

TEST(DefsMessages, NestingBeyondTheLimitFailsWithoutOverflow)
{
    std::string inputs = R"({"leaf": {"type": "real"}})";
    for (int i = 0; i < 300; ++i) inputs = R"({"o": {"type": "object", "inputs": )" + inputs + "}}";
    DefScene scene;
    LogLines log;
    EXPECT_FALSE(scene->parseDefs(inputsLibrary(inputs).c_str()));
    EXPECT_TRUE(log.contains("nesting too deep at '")) << (log.qnd().empty() ? "" : log.qnd().front());

    std::string layout = R"(["x"])";
    for (int i = 0; i < 300; ++i) layout = R"([{"header": {"en": "H"}, "layout": )" + layout + "}]";
    DefScene second;
    LogLines log2;
    EXPECT_FALSE(second->parseDefs(
        library(R"("t": {"inputs": {"x": {"type": "real"}}, "layout": )" + layout + "}").c_str()));
    EXPECT_TRUE(log2.contains("nesting too deep at 't'"));

    std::string chain;
    for (int i = 0; i < 300; ++i)
        chain += (i ? ", " : "") + std::string("\"k") + std::to_string(i) + "\": {\"bases\": [\"k"
            + std::to_string(i + 1) + "\"]}";
    chain += ", \"k300\": {}";
    DefScene third;
    LogLines log3;
    EXPECT_FALSE(third->parseDefs(library(chain).c_str()));
    EXPECT_TRUE(log3.contains("nesting too deep"));
}

struct LimitCase {
    const char* def;
    double min, max, smin, smax, step;
    unsigned long prec;
};

double limitOf(Input* in, int slot)
{
    const auto& v = in->info()->item(slot);
    switch (v.type()) {
    case AttrType::Int:
        return static_cast<double>(v.p.intValue);
    case AttrType::UInt:
        return static_cast<double>(v.p.uintValue);
    default:
        return v.p.realValue;
    }
}

TEST(DefsLimits, KeysGiveInclusiveLimitsStepAndPrecision)
{
    const double big = 9223372036854775807.0;
    const LimitCase cases[] = {
        {R"({"type": "int", "value": 5})", 0, 5, 0, 5, 1, 0},
        {R"({"type": "real"})", 0, 1, 0, 1, 0.01, 3},
        {R"({"type": "int", "minex": 5, "maxex": 10, "value": 7})", 6, 9, 6, 9, 1, 0},
        {R"({"type": "int", "minex": 5, "maxex": 10})", 0, 9, 0, 9, 1, 0},
        {R"({"type": "int", "min": 2.5, "max": 3})", 0, 3, 0, 3, 1, 0},
        {R"({"type": "uint", "smin": -3, "maxex": 0})", 0, 0, 0, 0, 1, 0},
        {R"({"type": "real", "minex": 0, "max": 2, "value": 1})", 4.9406564584124654e-324, 2,
            4.9406564584124654e-324, 2, 0.1, 3},
        {R"({"type": "real", "maxex": 1, "min": -1})", -1, 0.9999999999999999, -1, 0.9999999999999999, 0.1,
            3},
        {R"({"type": "vec3", "max": 10, "step": 0.5})", 0, 10, 0, 10, 0.5, 3},
        {R"({"type": "real", "smax": 600})", 0, 1, 0, 1, 0.01, 3},
        {R"({"type": "real", "max": 5000, "smax": 5000, "prec": 2.9})", 0, 5000, 0, 5000, 100, 2},
        {R"({"type": "real", "max": 5e9, "smax": 5e9, "prec": -4})", 0, 5e9, 0, 5e9, 5e7, 0},
        {R"({"type": "int", "max": 1e20})", 0, big, 0, big, big * 0.01, 0},
        {R"({"type": "int", "min": -5, "step": 0.25})", -5, 1, -5, 1, 1, 0},
    };
    for (const LimitCase& c : cases) {
        DefScene scene;
        ASSERT_TRUE(scene->parseDefs(inputsLibrary(std::string(R"({"x": )") + c.def + "}").c_str())) << c.def;
        Input* x = inputOf(scene.def("t"), "x");
        ASSERT_TRUE(x) << c.def;
        EXPECT_EQ(limitOf(x, 1), c.min) << c.def;
        EXPECT_EQ(limitOf(x, 2), c.max) << c.def;
        EXPECT_EQ(limitOf(x, 3), c.smin) << c.def;
        EXPECT_EQ(limitOf(x, 4), c.smax) << c.def;
        EXPECT_DOUBLE_EQ(x->info()->step(), c.step) << c.def;
        EXPECT_EQ(x->info()->precision(), c.prec) << c.def;
    }
}

TEST(DefsLimits, IntegerLimitsKeepSixtyFourBitsAndSaturate)
{
    DefScene scene;
    ASSERT_TRUE(
        scene->parseDefs(inputsLibrary(R"({"a": {"type": "int", "min": -3000000000, "max": 3000000000},
        "b": {"type": "uint", "max": 18446744073709551615, "maxex": 18446744073709551615},
        "c": {"type": "int", "max": 18446744073709551615, "minex": -9223372036854775808},
        "d": {"type": "real", "prec": 1e30}})")
                             .c_str()));
    Node* t = scene.def("t");
    EXPECT_EQ(inputOf(t, "a")->info()->item(1).p.intValue, -3000000000l);
    EXPECT_EQ(inputOf(t, "a")->info()->item(2).p.intValue, 3000000000l);
    EXPECT_EQ(inputOf(t, "b")->info()->item(2).p.uintValue, ULONG_MAX - 1);
    EXPECT_EQ(inputOf(t, "c")->info()->item(2).p.intValue, LONG_MAX);
    EXPECT_EQ(inputOf(t, "c")->info()->item(1).p.intValue, LONG_MIN + 1);
    EXPECT_EQ(inputOf(t, "d")->info()->precision(), ULONG_MAX);
}

TEST(DefsLimits, ResetGivesTheZeroOfEachType)
{
    using hv::didod_sdk::impl::AttrValue;
    AttrValue q, m, s;
    hv::didod_sdk::impl::resetAttrValue(q, AttrType::Quat);
    hv::didod_sdk::impl::resetAttrValue(m, AttrType::Mat3);
    hv::didod_sdk::impl::resetAttrValue(s, AttrType::String);
    EXPECT_EQ(q.p.components[3], 1.0);
    EXPECT_EQ(q.p.components[0], 0.0);
    EXPECT_EQ(m.p.components[0] + m.p.components[4] + m.p.components[8], 3.0);
    EXPECT_EQ(m.p.components[1], 0.0);
    EXPECT_EQ(s.type(), AttrType::String);
    EXPECT_EQ(s.p.text, nullptr);
    EXPECT_TRUE(hv::didod_sdk::impl::jsonString(Json(3)).isEmpty());
    EXPECT_EQ(std::string(hv::didod_sdk::impl::jsonString(Json("s")).buf()), "s");
}

struct ValueCase {
    const char* def;
    double c[4];
};

TEST(DefsValues, ValuesBecomeDefaultAndCurrentValue)
{
    const ValueCase cases[] = {
        {R"({"type": "vec3", "value": 1})", {1, 1, 1, 0}},
        {R"({"type": "vec4", "value": {"x": 2}})", {2, 0, 0, 0}},
        {R"({"type": "rgba", "value": {"r": 0.5}})", {0.5, 0, 0, 1}},
        {R"({"type": "rgba", "value": {"r": 255, "g": 128, "b": 0}})", {1, 128.0 / 255, 0, 1.0 / 255}},
        {R"({"type": "quat", "value": {"x": 0, "w": 1}})", {0, 0, 0, 1}},
    };
    for (const ValueCase& c : cases) {
        DefScene scene;
        ASSERT_TRUE(scene->parseDefs(inputsLibrary(std::string(R"({"x": )") + c.def + "}").c_str())) << c.def;
        Input* x = inputOf(scene.def("t"), "x");
        const unsigned n = hv::didod_sdk::impl::componentCount(x->type());
        for (unsigned i = 0; i < n; ++i) {
            EXPECT_NEAR(x->value().p.components[i], c.c[i], 1e-12) << c.def << " " << i;
            EXPECT_NEAR(x->info()->item(0).p.components[i], c.c[i], 1e-12) << c.def << " " << i;
        }
    }
    DefScene scene;
    LogLines log;
    ASSERT_TRUE(scene->parseDefs(inputsLibrary(R"({"i": {"type": "int", "value": -3},
        "j": {"type": "int", "value": 18446744073709551615}, "u": {"type": "uint", "value": 5},
        "s": {"type": "string", "value": "meter"}, "m": {"type": "mat3", "value": 2},
        "b": {"type": "bool", "value": true}})")
                                     .c_str()));
    Node* t = scene.def("t");
    EXPECT_EQ(inputOf(t, "i")->value().p.intValue, -3);
    EXPECT_EQ(inputOf(t, "j")->value().p.intValue, LONG_MAX);
    EXPECT_EQ(inputOf(t, "u")->value().p.uintValue, 5u);
    hv::String text;
    inputOf(t, "s")->asString(text, false, nullptr);
    EXPECT_EQ(std::string(text.buf()), "meter");
    EXPECT_TRUE(inputOf(t, "b")->value().p.boolValue);
    EXPECT_EQ(inputOf(t, "m")->value().p.components[0], 1.0);
    EXPECT_TRUE(log.contains("'value' element not supported for 't.m' input type [Mat3]"));
}

struct EnumItemExpect {
    long intValue;
    double realValue;
    const char* str;
    const char* label;
};

struct EnumCase {
    const char* def;
    std::vector<EnumItemExpect> items;
};

TEST(DefsEnums, ValuesAndLabelsMakeItems)
{
    const EnumCase cases[] = {
        {R"({"values": ["add", "subtract"]})", {{0, 0, "add", "Add"}, {1, 1, "subtract", "Subtract"}}},
        {R"({"values": [2, 5]})", {{2, 2, "2", "2"}, {5, 5, "5", "5"}}},
        {R"({"values": [0.5]})", {{0, 0.5, "0.5", "0.5"}}},
        {R"({"values": [5000000000]})", {{5000000000l, 5e9, "5000000000", "5000000000"}}},
        {R"({"values": [1e300]})", {{LONG_MAX, 3.4028234663852886e38, nullptr, nullptr}}},
        {R"({"values": ["one", "two"], "labels": {"es": ["Uno", "Dos"]}})",
            {{0, 0, "one", "One"}, {1, 1, "two", "Two"}}},
        {R"({"values": ["a", "b"], "labels": {"en": ["First", "Second"]}, "help": {"en": "Only the first"}})",
            {{0, 0, "a", "First"}, {1, 1, "b", "Second"}}},
        {R"({"values": "noSuchFunction"})", {}},
    };
    for (const EnumCase& c : cases) {
        DefScene scene;
        ASSERT_TRUE(scene->parseDefs(
            inputsLibrary(std::string(R"({"x": {"type": "int", "enum": )") + c.def + "}}").c_str()))
            << c.def;
        AttrInfo* info = inputOf(scene.def("t"), "x")->info();
        ASSERT_EQ(info->enumItemCount(), c.items.size()) << c.def;
        for (unsigned long i = 0; i < c.items.size(); ++i) {
            auto* item = info->enumItem(i);
            EXPECT_EQ(item->index(), static_cast<long>(i));
            EXPECT_EQ(item->intValue(), c.items[i].intValue) << c.def;
            EXPECT_DOUBLE_EQ(item->realValue(), c.items[i].realValue) << c.def;
            if (c.items[i].str) {
                EXPECT_EQ(std::string(item->strValue().buf()), c.items[i].str) << c.def;
            }
            if (c.items[i].label) {
                EXPECT_EQ(std::string(item->label("en").buf()), c.items[i].label) << c.def;
            }
        }
    }
    {
        // Every language's labels and help reach the items.
        DefScene scene;
        ASSERT_TRUE(scene->parseDefs(inputsLibrary(R"({"x": {"type": "int", "enum": {"values": ["one", "two"],
            "labels": {"en": ["One", "Two"], "es": ["Uno", "Dos"]}, "help": {"fr": ["Le premier", "Le second"]}}}})")
                                         .c_str()));
        auto* item = inputOf(scene.def("t"), "x")->info()->enumItem(1);
        EXPECT_EQ(std::string(item->label("es").buf()), "Dos");
        EXPECT_EQ(std::string(item->label("en").buf()), "Two");
        EXPECT_EQ(std::string(item->help("fr").buf()), "Le second");
    }
    DefScene scene;
    LogLines log;
    EXPECT_FALSE(
        scene->parseDefs(inputsLibrary(R"({"x": {"type": "int", "enum": {"values": {}}}})").c_str()));
    EXPECT_TRUE(log.contains("QND: expected array at t.x.enum.values, found object."));
}

TEST(DefsInputs, DefinitionsAreCreatedInNameOrderAndFinished)
{
    DefScene scene;
    LogLines log;
    ASSERT_TRUE(scene->parseDefs(inputsLibrary(R"({"beta": {"type": "real"}, "alpha": {"type": "real",
        "label": {"es": "Alfa"}, "$note": 1, "odd": 2}, "Gamma": {"type": "real"},
        "list": {"type": "object[]", "inputs": {"inner": {"type": "real"}}, "help": {"en": "Steps"}}})")
                                     .c_str()));
    Node* t = scene.def("t");
    hv::StringVector names;
    for (unsigned long i = 0; i < t->inputCount(); ++i) names.push_back(t->input(i)->name());
    EXPECT_EQ(std::string(names[0].buf()), "name");
    EXPECT_EQ(std::string(names[1].buf()), "Gamma");
    EXPECT_EQ(std::string(names[2].buf()), "alpha");
    EXPECT_EQ(std::string(names[3].buf()), "beta");
    Input* alpha = inputOf(t, "alpha");
    EXPECT_EQ(std::string(alpha->info()->label("en").buf()), "Alpha");
    EXPECT_EQ(std::string(alpha->info()->label("es").buf()), "Alfa");
    EXPECT_TRUE(log.contains("unrecognized element at t.alpha: odd"));
    EXPECT_FALSE(log.contains("$note"));
    Input* list = inputOf(t, "list");
    ASSERT_EQ(list->inputCount(), 1u);
    auto* element = static_cast<Input*>(list->input(0ul));
    EXPECT_TRUE(element->hasInput("inner", AttrType::Real));
    EXPECT_EQ(std::string(element->info()->help("en").buf()), "Steps");
    EXPECT_EQ(list->info()->arrayType(), AttrType::Object);
}

TEST(DefsInputs, RedefinitionKeepsFittingInputsAndRefusesOthers)
{
    DefScene scene;
    ASSERT_TRUE(scene->parseDefs(library(R"("a": {"inputs": {"x": {"type": "real", "min": 2}}},
        "b": {"bases": ["a"], "inputs": {"x": {"type": "real", "value": 5}}})")
                                     .c_str()));
    Input* x = inputOf(scene.def("b"), "x");
    EXPECT_EQ(x->info()->item(1).p.realValue, 2.0);
    EXPECT_EQ(x->value().p.realValue, 5.0);

    const std::pair<const char*, const char*> refused[] = {
        {R"("c": {"bases": ["a"], "inputs": {"x": {"type": "real[]"}}})", "QND: attempting to redefine "},
        {R"("c": {"bases": ["a"], "inputs": {"x": {"type": "object[]"}}})", "QND: attempting to redefine "},
        {R"("c": {"bases": ["a"], "inputs": {"x": {"type": "float[]"}}})", "QND: attempting to redefine "},
    };
    for (const auto& [member, message] : refused) {
        DefScene other;
        LogLines log;
        EXPECT_FALSE(other->parseDefs(
            library(std::string(R"("a": {"inputs": {"x": {"type": "real"}}}, )") + member).c_str()))
            << member;
        ASSERT_FALSE(log.qnd().empty()) << member;
        EXPECT_EQ(log.qnd().front().rfind(message, 0), 0u) << log.qnd().front();
    }
}

} // namespace
