#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "hv_core/text/StringVector.h"
#include "didod_sdk/attr/AttrValue.h"
#include "didod_sdk/node/Input.h"
#include "didod_sdk/node/NodeHash.h"

using namespace hv::didod_sdk;
using namespace hv::didod_sdk::impl;

TEST(AttrValue, TypeNumbersAndNamesAreTheStoredTable)
{
    const char* names[] = {"Null", "Bool", "Int", "UInt", "Real", "Vec2", "Vec3", "Vec4", "Pos2", "Pos3",
        "Quat", "Rgba", "Mat3", "Mat4", "String", "Node", "Buffer", "Array", "Object"};
    AttrType types[] = {AttrType::Null, AttrType::Bool, AttrType::Int, AttrType::UInt, AttrType::Real,
        AttrType::Vec2, AttrType::Vec3, AttrType::Vec4, AttrType::Pos2, AttrType::Pos3, AttrType::Quat,
        AttrType::Rgba, AttrType::Mat3, AttrType::Mat4, AttrType::String, AttrType::Node, AttrType::Buffer,
        AttrType::Array, AttrType::Object};
    static_assert(sizeof(AttrType) == 4);
    for (int i = 0; i < 19; ++i) {
        EXPECT_EQ(static_cast<int>(types[i]), i);
        EXPECT_STREQ(attrTypeName(types[i]), names[i]);
    }
    EXPECT_STREQ(attrTypeName(19), "<unknown>");
    EXPECT_STREQ(attrTypeName(-1), "<unknown>");
}

namespace {

AttrValue vec(AttrType t, std::initializer_list<double> c)
{
    AttrValue v(t);
    int i = 0;
    for (double d : c) v.p.components[i++] = d;
    return v;
}

// Converts v to the target type and answers the components (scalars as one component).
bool convert(const AttrValue& v, AttrType target, std::vector<double>& out)
{
    out.clear();
    bool ok = false;
    switch (target) {
    case AttrType::Bool: {
        bool b;
        ok = v.toBool(b);
        out = {b ? 1.0 : 0.0};
        break;
    }
    case AttrType::Int: {
        long i;
        ok = v.toInt(i);
        out = {static_cast<double>(i)};
        break;
    }
    case AttrType::UInt: {
        unsigned long u;
        ok = v.toUInt(u);
        out = {static_cast<double>(u)};
        break;
    }
    case AttrType::Real: {
        double d;
        ok = v.toReal(d);
        out = {d};
        break;
    }
#define CASE_COMPONENTS(Name, T, N)                                                                          \
    case AttrType::Name: {                                                                                   \
        T x;                                                                                                 \
        ok = v.to##Name(x);                                                                                  \
        const double* c = reinterpret_cast<const double*>(&x);                                               \
        out.assign(c, c + N);                                                                                \
        break;                                                                                               \
    }
        CASE_COMPONENTS(Vec2, hv::math::Vec2d, 2)
        CASE_COMPONENTS(Vec3, hv::math::Vec3d, 3)
        CASE_COMPONENTS(Vec4, hv::math::Vec4d, 4)
        CASE_COMPONENTS(Pos2, hv::math::Pos2d, 2)
        CASE_COMPONENTS(Pos3, hv::math::Pos3d, 3)
        CASE_COMPONENTS(Quat, hv::math::Quatd, 4)
        CASE_COMPONENTS(Rgba, hv::math::Rgbad, 4)
        CASE_COMPONENTS(Mat3, hv::math::Mat3d, 9)
        CASE_COMPONENTS(Mat4, hv::math::Mat4d, 16)
#undef CASE_COMPONENTS
    default:
        break;
    }
    return ok;
}

struct ConversionRow {
    AttrValue (*from)();
    AttrType to;
    bool ok;
    std::vector<double> expected;
};

constexpr double k255 = 0.00392156862745098;

} // namespace

TEST(AttrValue, ConversionsFollowTheTableForEveryPair)
{
    const ConversionRow rows[] = {
        {[] { return AttrValue::fromBool(true); }, AttrType::Bool, true, {1}},
        {[] { return AttrValue::fromInt(-3); }, AttrType::Bool, true, {1}},
        {[] { return AttrValue::fromUInt(0); }, AttrType::Bool, true, {0}},
        {[] { return AttrValue::fromReal(1.0); }, AttrType::Bool, false, {0}},
        {[] {
             return vec(AttrType::Vec3, {1, 2, 3});
         },
            AttrType::Bool, false, {0}},
        {[] { return AttrValue::fromBool(true); }, AttrType::Int, true, {1}},
        {[] { return AttrValue::fromReal(2.5); }, AttrType::Int, true, {3}},
        {[] { return AttrValue::fromReal(-2.5); }, AttrType::Int, true, {-3}},
        {[] { return AttrValue::fromReal(0.49999999999999994); }, AttrType::Int, true, {0}},
        {[] {
             return vec(AttrType::Vec2, {1, 2});
         },
            AttrType::Int, false, {0}},
        {[] { return AttrValue::fromBool(false); }, AttrType::UInt, true, {0}},
        {[] { return AttrValue::fromReal(7.5); }, AttrType::UInt, true, {8}},
        {[] { return AttrValue::fromReal(1e19); }, AttrType::UInt, true, {1e19}},
        {[] { return AttrValue::fromBool(true); }, AttrType::Real, true, {1}},
        {[] { return AttrValue::fromInt(-4); }, AttrType::Real, true, {-4}},
        {[] { return AttrValue::fromUInt(1ul << 63); }, AttrType::Real, true, {9223372036854775808.0}},
        {[] { return AttrValue::fromString(hv::String("1")); }, AttrType::Real, false, {0}},
        {[] { return AttrValue::fromReal(2); }, AttrType::Vec2, true, {2, 2}},
        {[] {
             return vec(AttrType::Rgba, {1, 2, 3, 4});
         },
            AttrType::Vec2, true, {1, 2}},
        {[] { return AttrValue::fromInt(2); }, AttrType::Vec2, false, {0, 0}},
        {[] {
             return vec(AttrType::Quat, {1, 2, 3, 4});
         },
            AttrType::Pos2, true, {1, 2}},
        {[] { return AttrValue::fromReal(2); }, AttrType::Vec3, true, {2, 2, 2}},
        {[] {
             return vec(AttrType::Pos2, {1, 2});
         },
            AttrType::Vec3, true, {1, 2, 0}},
        {[] {
             return vec(AttrType::Vec4, {1, 2, 3, 4});
         },
            AttrType::Vec3, true, {1, 2, 3}},
        {[] {
             return vec(AttrType::Mat3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
         },
            AttrType::Vec3, false, {0, 0, 0}},
        {[] {
             return vec(AttrType::Vec4, {2, 4, 6, 2});
         },
            AttrType::Pos3, true, {1, 2, 3}},
        {[] {
             return vec(AttrType::Vec2, {1, 2});
         },
            AttrType::Pos3, true, {1, 2, 0}},
        {[] { return AttrValue::fromReal(2); }, AttrType::Vec4, true, {2, 2, 2, 0}},
        {[] {
             return vec(AttrType::Vec2, {1, 2});
         },
            AttrType::Vec4, true, {1, 2, 0, 0}},
        {[] {
             return vec(AttrType::Vec3, {1, 2, 3});
         },
            AttrType::Vec4, true, {1, 2, 3, 0}},
        {[] {
             return vec(AttrType::Pos3, {1, 2, 3});
         },
            AttrType::Vec4, true, {1, 2, 3, 1}},
        {[] {
             return vec(AttrType::Rgba, {1, 2, 3, 4});
         },
            AttrType::Vec4, true, {1, 2, 3, 4}},
        {[] { return AttrValue::fromReal(2); }, AttrType::Quat, true, {2, 2, 2, 1}},
        {[] {
             return vec(AttrType::Vec2, {1, 2});
         },
            AttrType::Quat, true, {1, 2, 0, 1}},
        {[] {
             return vec(AttrType::Pos3, {1, 2, 3});
         },
            AttrType::Quat, true, {1, 2, 3, 1}},
        {[] {
             return vec(AttrType::Rgba, {0.1, 0.2, 0.3, 0.4});
         },
            AttrType::Quat, true, {0.1, 0.2, 0.3, 1}},
        {[] { return AttrValue::fromBool(true); }, AttrType::Quat, false, {0, 0, 0, 1}},
        {[] { return AttrValue::fromReal(0.5); }, AttrType::Rgba, true, {0.5, 0.5, 0.5, 1}},
        {[] { return AttrValue::fromReal(1.0); }, AttrType::Rgba, true, {1, 1, 1, 1}},
        // 8-bit colour: the colour is scaled, alpha never is.
        {[] { return AttrValue::fromReal(255); }, AttrType::Rgba, true, {1, 1, 1, 1}},
        {[] {
             return vec(AttrType::Vec3, {255, 0, 0});
         },
            AttrType::Rgba, true, {1, 0, 0, 1}},
        {[] {
             return vec(AttrType::Vec2, {0.5, 0.25});
         },
            AttrType::Rgba, true, {0.5, 0.25, 0, 1}},
        {[] {
             return vec(AttrType::Vec4, {0.1, 0.2, 0.3, 0.5});
         },
            AttrType::Rgba, true, {0.1, 0.2, 0.3, 0.5}},
        {[] {
             return vec(AttrType::Quat, {51, 102, 0, 0.5});
         },
            AttrType::Rgba, true, {51 * k255, 102 * k255, 0, 0.5}},
        {[] {
             return vec(AttrType::Rgba, {2, 2, 2, 2});
         },
            AttrType::Rgba, true, {2, 2, 2, 2}},
        {[] { return AttrValue::fromInt(1); }, AttrType::Rgba, false, {0, 0, 0, 1}},
        {[] {
             return vec(AttrType::Mat4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
         },
            AttrType::Mat3, true, {1, 2, 3, 5, 6, 7, 9, 10, 11}},
        {[] {
             return vec(AttrType::Mat3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
         },
            AttrType::Mat4, true, {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 0, 0, 0, 1}},
        {[] {
             return vec(AttrType::Vec4, {1, 2, 3, 4});
         },
            AttrType::Mat4, false, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
    };
    for (const auto& row : rows) {
        AttrValue v = row.from();
        std::vector<double> got;
        bool ok = convert(v, row.to, got);
        SCOPED_TRACE(std::string(attrTypeName(v.type())) + " -> " + attrTypeName(row.to));
        EXPECT_EQ(ok, row.ok);
        ASSERT_EQ(got.size(), row.expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], row.expected[i], 1e-12 * std::max(1.0, std::fabs(row.expected[i])));
    }
}

TEST(AttrValue, IntegerConversionsKeepAllSixtyFourBits)
{
    unsigned long u;
    EXPECT_TRUE(AttrValue::fromInt(-1).toUInt(u));
    EXPECT_EQ(u, 18446744073709551615ul);
    long i;
    EXPECT_TRUE(AttrValue::fromUInt(1ul << 63).toInt(i));
    EXPECT_EQ(i, std::numeric_limits<long>::min());
    EXPECT_TRUE(AttrValue::fromReal(-1.0).toUInt(u));
    EXPECT_EQ(u, 18446744073709551615ul);
}

TEST(AttrValue, HomogeneousDivisionByZeroStillConverts)
{
    hv::math::Pos3d p;
    EXPECT_TRUE(vec(AttrType::Vec4, {1, 0, -1, 0}).toPos3(p));
    EXPECT_TRUE(std::isinf(p.c[0]));
    EXPECT_TRUE(std::isnan(p.c[1]));
}

TEST(AttrValue, StringNodeAndBufferConvertOnlyFromTheirOwnTag)
{
    hv::String s("x");
    EXPECT_TRUE(AttrValue::fromString(hv::String()).toString(s));
    EXPECT_TRUE(s.isEmpty());
    AttrValue i = AttrValue::fromInt(5);
    EXPECT_FALSE(i.setString(hv::String("a")));
    long back;
    i.toInt(back);
    EXPECT_EQ(back, 5);
    hv::BufRef b;
    EXPECT_FALSE(i.toBuffer(b));
    EXPECT_EQ(b.ptr, nullptr);
    hv::didod_sdk::interfaces::INode* n = reinterpret_cast<hv::didod_sdk::interfaces::INode*>(1);
    EXPECT_FALSE(i.toNode(n));
    EXPECT_EQ(n, nullptr);
}

TEST(AttrValue, MovingAValueClearsItsSource)
{
    AttrValue a = AttrValue::fromString(hv::String("text"));
    AttrValue b(std::move(a));
    EXPECT_EQ(a.p.text, nullptr);
    hv::String s;
    b.toString(s);
    EXPECT_EQ(s, "text");
    AttrValue c;
    c = std::move(b);
    EXPECT_EQ(b.p.text, nullptr);
    c.toString(s);
    EXPECT_EQ(s, "text");
}

TEST(AttrValue, ClearReleasesEveryChildOnceAndKeepsTheTag)
{
    long before = impl_inputInstanceCount();
    AttrValue arr(AttrType::Array);
    arr.p.block.data = std::malloc(3 * sizeof(Input*));
    for (int i = 0; i < 3; ++i)
        arr.children()[i] = hv::newCounted<Input>(
            nullptr, nullptr, hv::String::format("[%d]", i), AttrType::Real, AttrType::Null);
    arr.p.block.count = 3;
    EXPECT_EQ(impl_inputInstanceCount(), before + 3);
    arr.clear();
    EXPECT_EQ(impl_inputInstanceCount(), before);
    EXPECT_EQ(arr.type(), AttrType::Array);
    EXPECT_EQ(arr.childCount(), 0u);
}

namespace {
AttrValue buffer(hv::DataType type, const void* data, unsigned long count)
{
    AttrValue v(AttrType::Buffer);
    unsigned long size = hv::typeSize(type) * count;
    v.p.block.data = std::malloc(size + 32);
    std::memcpy(v.p.block.data, data, size);
    v.p.block.count = count;
    v.p.block.byteSize = size;
    v.p.block.elemType = static_cast<uint32_t>(type);
    return v;
}

bool sameValue(const AttrValue& a, const AttrValue& b)
{
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case AttrType::String:
        return hv::String(a.p.text) == hv::String(b.p.text);
    case AttrType::Buffer:
        return a.p.block.count == b.p.block.count && a.p.block.elemType == b.p.block.elemType
            && std::memcmp(a.p.block.data, b.p.block.data, a.p.block.byteSize) == 0;
    default:
        return std::memcmp(&a.p, &b.p, sizeof(a.p)) == 0;
    }
}
} // namespace

TEST(AttrValue, SceneTextReadsBackToTheSameValueForEveryType)
{
    const float floats[] = {0.5f, -1.25f, 3.0f};
    const int ints[] = {-7, 0, 123456};
    const unsigned char bytes[] = {0, 7, 255, 128};
    std::vector<AttrValue> values;
    values.push_back(AttrValue());
    values.push_back(AttrValue::fromBool(true));
    values.push_back(AttrValue::fromBool(false));
    values.push_back(AttrValue::fromInt(-4));
    values.push_back(AttrValue::fromInt(std::numeric_limits<long>::min()));
    values.push_back(AttrValue::fromUInt(18446744073709551615ul));
    values.push_back(AttrValue::fromReal(0.1));
    values.push_back(AttrValue::fromReal(1.0 / 3.0));
    values.push_back(AttrValue::fromReal(-1e-300));
    values.push_back(AttrValue::fromReal(6.02214076e23));
    values.push_back(AttrValue::fromReal(3));
    values.push_back(AttrValue::fromReal(std::numeric_limits<double>::infinity()));
    values.push_back(AttrValue::fromReal(-std::numeric_limits<double>::infinity()));
    values.push_back(vec(AttrType::Vec2, {0.1, 1e-20}));
    values.push_back(vec(AttrType::Vec3, {1, 0.5, 2.000000000000001}));
    values.push_back(vec(AttrType::Vec4, {1, 2, 3, 0.7}));
    values.push_back(vec(AttrType::Pos2, {-0.0, 5}));
    values.push_back(vec(AttrType::Pos3, {1.0 / 7, 2, 3}));
    values.push_back(vec(AttrType::Quat, {0, 0, 0.7071067811865476, 0.7071067811865476}));
    values.push_back(vec(AttrType::Rgba, {1, 0.5, 0, 1}));
    values.push_back(vec(AttrType::Mat3, {1, 0, 0, 0, 1, 0, 0, 0, 1.0 / 3}));
    values.push_back(vec(AttrType::Mat4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0.1, 0.2, 0.3, 1}));
    values.push_back(AttrValue::fromString(hv::String("say \"hi\" \\ there")));
    values.push_back(AttrValue::fromString(hv::String()));
    values.push_back(AttrValue(AttrType::Node));
    values.push_back(buffer(hv::DataType::Float, floats, 3));
    values.push_back(buffer(hv::DataType::Int32, ints, 3));
    values.push_back(buffer(hv::DataType::Rgba8, bytes, 1));
    for (const AttrValue& v : values) {
        hv::String text = valueToSceneText(v);
        SCOPED_TRACE(text.buf());
        AttrValue back;
        ASSERT_TRUE(sceneTextToValue(text, v.type(), back));
        EXPECT_TRUE(sameValue(v, back));
    }
}

TEST(AttrValue, SceneTextHasTheTypedSyntax)
{
    EXPECT_EQ(valueToSceneText(AttrValue::fromUInt(7)), "7u");
    EXPECT_EQ(valueToSceneText(AttrValue::fromReal(0.5)), "0.5f");
    EXPECT_EQ(valueToSceneText(AttrValue::fromReal(3)), "3f");
    EXPECT_EQ(valueToSceneText(AttrValue::fromInt(-4)), "-4");
    EXPECT_EQ(valueToSceneText(AttrValue::fromBool(true)), "true");
    EXPECT_EQ(valueToSceneText(vec(AttrType::Vec3, {1, 0.5, 2})), "vec3(1 0.5 2)");
    EXPECT_EQ(valueToSceneText(AttrValue::fromString(hv::String("a\"b\\"))), "\"a\\\"b\\\\\"");
    EXPECT_EQ(valueToSceneText(AttrValue(AttrType::Node)), "null");
    EXPECT_EQ(valueToSceneText(AttrValue(AttrType::Array)), "");
    AttrValue bad;
    EXPECT_FALSE(sceneTextToValue(hv::String("vec3(1 2)"), AttrType::Vec3, bad));
    EXPECT_FALSE(sceneTextToValue(hv::String("12x"), AttrType::Int, bad));
    EXPECT_FALSE(sceneTextToValue(hv::String("float[99999999999999]{1}"), AttrType::Buffer, bad));
}

TEST(AttrValue, DisplayTextIsShortAndClampsColours)
{
    EXPECT_EQ(valueToDisplayText(vec(AttrType::Vec3, {1, 0.5, 2})), "1,0.5,2");
    EXPECT_EQ(valueToDisplayText(vec(AttrType::Rgba, {1, 0.5, 0, 1})), "255,128,0");
    EXPECT_EQ(valueToDisplayText(vec(AttrType::Rgba, {2, -1, 0, 1})), "255,0,0");
    const float f[10] = {};
    EXPECT_EQ(valueToDisplayText(buffer(hv::DataType::Float, f, 10)), "Buffer(type=Float, count=10)");
    AttrValue obj(AttrType::Object);
    obj.p.block.count = 3;
    EXPECT_EQ(valueToDisplayText(obj), "Object(inputs=3)");
    obj.p.block.count = 0;
    EXPECT_EQ(valueToDisplayText(AttrValue()), "null");
}

TEST(AttrValue, HashStartsFromTheTagAndFormatsReals)
{
    const HashExclusions none {hv::StringVector()};
    EXPECT_NE(hashInputValue(AttrValue::fromInt(1), none), hashInputValue(AttrValue::fromUInt(1), none));
    EXPECT_EQ(hashInputValue(AttrValue::fromReal(0.1), none),
        hashInputValue(AttrValue::fromReal(std::nextafter(0.1, 1.0)), none));
    EXPECT_EQ(hashInputValue(AttrValue::fromInt(1), none), hashInputValue(AttrValue::fromInt(1), none));
    EXPECT_EQ(hashInputValue(AttrValue(AttrType::Object), none), hv::String("18").hash());
}
