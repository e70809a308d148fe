#include <gtest/gtest.h>

#include "hv_core/text/StringVector.h"
#include "didod_sdk/attr/AttrInfo.h"
#include "didod_sdk/attr/EnumItem.h"
#include "didod_sdk/node/Node.h"

using namespace hv::didod_sdk;
using namespace hv::didod_sdk::impl;

TEST(AttrInfo, DefaultConstructedInformationAnswersNeutrally)
{
    AttrInfo info;
    EXPECT_EQ(info.type(), AttrType::Null);
    EXPECT_EQ(info.precision(), 3u);
    EXPECT_EQ(info.step(), 0.0);
    EXPECT_TRUE(info.realtime());
    EXPECT_TRUE(info.units().isEmpty());
    EXPECT_FALSE(info.isEnum());
    EXPECT_TRUE(info.accepts(hv::String("anything")));
    double d = 5;
    EXPECT_FALSE(info.defaultReal(d));
    EXPECT_EQ(d, 0.0);
    hv::math::Quatd q;
    EXPECT_FALSE(info.maxQuat(q));
    EXPECT_EQ(q.w, 1.0);
    EXPECT_FALSE(info.setDefaultReal(1.0)); // a Null item takes nothing
}

TEST(AttrInfo, TypedSettersAssignByTheirOwnRules)
{
    AttrInfo v3(AttrType::Vec3);
    EXPECT_TRUE(v3.setMinReal(2));
    hv::math::Vec3d m;
    v3.minVec3(m);
    EXPECT_EQ(m.c[0], 2);
    EXPECT_EQ(m.c[2], 2);
    EXPECT_FALSE(v3.setMinInt(2));

    AttrInfo i(AttrType::Int);
    long iv;
    for (auto [in, out] : {std::pair {2.5, 3L}, {-2.5, -3L}, {0.49999999999999994, 0L}}) {
        EXPECT_TRUE(i.setDefaultReal(in));
        i.defaultInt(iv);
        EXPECT_EQ(iv, out);
    }
    AttrInfo r(AttrType::Real);
    EXPECT_FALSE(r.setDefaultBool(true));
    AttrInfo u(AttrType::UInt);
    EXPECT_TRUE(u.setDefaultBool(true));
    unsigned long uv;
    u.defaultUInt(uv);
    EXPECT_EQ(uv, 1u);

    AttrInfo c(AttrType::Rgba);
    EXPECT_TRUE(c.setDefaultVec3({1, 2, 3}));
    hv::math::Rgbad col;
    c.defaultRgba(col);
    EXPECT_EQ(col.b, 3);
    EXPECT_EQ(col.a, 1); // a colour set from a value without alpha is opaque

    AttrInfo m4(AttrType::Mat4);
    EXPECT_TRUE(m4.setDefaultMat3({{1, 2, 3, 4, 5, 6, 7, 8, 9}}));
    hv::math::Mat4d mm;
    m4.defaultMat4(mm);
    EXPECT_EQ(mm.m[5], 5);
    EXPECT_EQ(mm.m[15], 1);
    EXPECT_FALSE(m4.setDefaultNode(nullptr));
    EXPECT_FALSE(m4.setDefaultBuffer(hv::BufRef()));

    AttrInfo s(AttrType::String);
    EXPECT_TRUE(s.setDefaultString(hv::String("abc")));
    hv::String sv;
    EXPECT_TRUE(s.defaultString(sv));
    EXPECT_EQ(sv, "abc");
}

TEST(AttrInfo, LanguageKeysAreNormalisedOnlyForEmptyAndAuto)
{
    AttrInfo info;
    for (const char* key : {"", "auto", "AUTO"}) {
        info.setLabel(hv::String("Size"), hv::String(key));
        EXPECT_EQ(info.label(hv::String("de")), "Size");
    }
    info.setLabel(hv::String("Upper"), hv::String("EN"));
    EXPECT_EQ(info.label(hv::String("EN")), "Upper");
    EXPECT_EQ(info.label(hv::String("en")), "Size");
    EXPECT_EQ(info.label(hv::String("auto")), "Size");
}

TEST(AttrInfo, EnumItemsAreNumberedAndFound)
{
    AttrInfo info(AttrType::String);
    auto* linear = static_cast<EnumItem*>(
        info.addEnumItem(hv::String("linear"), hv::String(), hv::String(), hv::String()));
    auto* srgb = info.addEnumItem(hv::String("srgb"), hv::String(), hv::String(), hv::String());
    EXPECT_EQ(linear->index(), 0);
    EXPECT_EQ(linear->intValue(), 0);
    EXPECT_EQ(linear->realValue(), 0.0);
    EXPECT_EQ(linear->label(hv::String("fr")), "Linear");
    EXPECT_TRUE(linear->help(hv::String("en")).isEmpty());
    EXPECT_EQ(srgb->intValue(), 1);
    EXPECT_EQ(info.findEnumItem(hv::String("LINEAR")), linear);

    auto* real = info.addEnumItem(2.7, hv::String("colorSpace"), hv::String("Help"), hv::String("auto"));
    EXPECT_EQ(real->intValue(), 2);
    EXPECT_EQ(real->label(hv::String("en")), "Color Space");
    EXPECT_EQ(real->help(hv::String("en")), "Help");
    EXPECT_EQ(info.findEnumItem(2.7 + 1e-13), real);
    EXPECT_EQ(info.findEnumItem(2.7 + 1e-11), nullptr);
    EXPECT_EQ(info.findEnumItem(5L), nullptr);

    linear->incRef();
    info.clearEnumItems();
    EXPECT_FALSE(info.isEnum());
    EXPECT_EQ(info.enumItem(0), nullptr);
    EXPECT_EQ(linear->index(), 0);
    EXPECT_TRUE(linear->isValid());
    linear->decRef();
}

TEST(AttrInfo, ReplacedEnumItemsSwapInAtOnceAndHeldItemsStayValid)
{
    AttrInfo info(AttrType::String);
    auto list = [](std::initializer_list<const char*> names) {
        std::vector<EnumItem*> items;
        long i = 0;
        for (const char* name : names) {
            items.push_back(AttrInfo::newEnumItem(
                i, hv::String(name), hv::String(), hv::String(), hv::String("auto"), double(i)));
            ++i;
        }
        return items;
    };
    info.replaceEnumItems(list({"linear", "sRGB", "Rec709"}));
    ASSERT_EQ(info.enumItemCount(), 3u);
    interfaces::IEnumItem* held = info.enumItem(2);
    interfaces::IEnumItem* counted = info.enumItem(1);
    counted->incRef();

    // The same names again keep the same items.
    info.replaceEnumItems(list({"linear", "sRGB", "Rec709"}));
    EXPECT_EQ(info.enumItem(2), held);

    info.replaceEnumItems(list({"Auto"}));
    EXPECT_EQ(info.enumItemCount(), 1u);
    EXPECT_EQ(info.enumItem(0)->strValue(), "Auto");
    EXPECT_EQ(info.enumItem(0)->index(), 0);
    EXPECT_EQ(info.enumItem(1), nullptr);
    EXPECT_EQ(info.findEnumItem(hv::String("sRGB")), nullptr);
    // Items of the replaced list are still readable, with or without a reference of their own.
    EXPECT_EQ(held->strValue(), "Rec709");
    EXPECT_EQ(counted->strValue(), "sRGB");
    counted->decRef();

    // A copy-before-write copy keeps the list it was made with.
    AttrInfo* copy = info.copy();
    copy->incRef();
    info.clearEnumItems();
    EXPECT_FALSE(info.isEnum());
    ASSERT_EQ(copy->enumItemCount(), 1u);
    EXPECT_EQ(copy->enumItem(0)->strValue(), "Auto");
    copy->decRef();
}

TEST(AttrInfo, AcceptedTypesMatchNodesByKind)
{
    AttrInfo info(AttrType::Node);
    info.setAccepted(hv::StringVector {hv::String("Texture")});
    EXPECT_TRUE(info.accepts(hv::String("texture")));
    EXPECT_FALSE(info.accepts(hv::String("material")));
    EXPECT_FALSE(info.accepts(static_cast<interfaces::INode*>(nullptr)));
    Node* n = hv::newCounted<Node>(nullptr, hv::String("image"), hv::String("n"));
    n->setKind(hv::StringVector {hv::String("texture")}, false, false);
    EXPECT_TRUE(info.accepts(n));
    n->decRef();
}
