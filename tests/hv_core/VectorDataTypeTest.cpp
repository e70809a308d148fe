#include "hv_core/ds/BufRef.h"
#include "hv_core/ds/DataType.h"

#include <gtest/gtest.h>

#include <string>

using hv::DataType;

namespace {

struct TypeRow {
    uint32_t code;
    char const* name;
    unsigned long size;
    DataType elemType;
    unsigned long elemSize;
    unsigned long elemCount;
};

// The codes are stored in binary scene files: this table is the contract.
constexpr TypeRow kRows[] = {
    {0, "Null", 8, DataType::Null, 0, 0},
    {1, "Bool", 1, DataType::Bool, 1, 1},
    {2, "Char", 1, DataType::Char, 1, 1},
    {3, "Byte", 1, DataType::Byte, 1, 1},
    {4, "Int16", 2, DataType::Int16, 2, 1},
    {5, "Int32", 4, DataType::Int32, 4, 1},
    {6, "Int64", 8, DataType::Int64, 8, 1},
    {7, "UInt16", 2, DataType::UInt16, 2, 1},
    {8, "UInt32", 4, DataType::UInt32, 4, 1},
    {9, "UInt64", 8, DataType::UInt64, 8, 1},
    {10, "Float", 4, DataType::Float, 4, 1},
    {11, "Double", 8, DataType::Double, 8, 1},
    {12, "Ptr", 8, DataType::Ptr, 8, 1},
    {13, "Vec2f", 8, DataType::Float, 4, 2},
    {14, "Vec2d", 16, DataType::Double, 8, 2},
    {15, "Vec2i", 8, DataType::Int32, 4, 2},
    {16, "Vec2u", 8, DataType::UInt32, 4, 2},
    {17, "Vec3f", 12, DataType::Float, 4, 3},
    {18, "Vec3d", 24, DataType::Double, 8, 3},
    {19, "Vec3i", 12, DataType::Int32, 4, 3},
    {20, "Vec3u", 12, DataType::UInt32, 4, 3},
    {21, "Vec4f", 16, DataType::Float, 4, 4},
    {22, "Vec4d", 32, DataType::Double, 8, 4},
    {23, "Vec4i", 16, DataType::Int32, 4, 4},
    {24, "Vec4u", 16, DataType::UInt32, 4, 4},
    {25, "Pos2f", 8, DataType::Float, 4, 2},
    {26, "Pos2d", 16, DataType::Double, 8, 2},
    {27, "Pos2i", 8, DataType::Int32, 4, 2},
    {28, "Pos3f", 12, DataType::Float, 4, 3},
    {29, "Pos3d", 24, DataType::Double, 8, 3},
    {30, "Pos3i", 12, DataType::Int32, 4, 3},
    {31, "Quatf", 16, DataType::Float, 4, 4},
    {32, "Quatd", 32, DataType::Double, 8, 4},
    {33, "Rgbf", 12, DataType::Float, 4, 3},
    {34, "Rgbd", 24, DataType::Double, 8, 3},
    {35, "Rgb8", 3, DataType::Byte, 1, 3},
    {36, "Rgbaf", 16, DataType::Float, 4, 4},
    {37, "Rgbad", 32, DataType::Double, 8, 4},
    {38, "Rgba8", 4, DataType::Byte, 1, 4},
    {39, "Mat3f", 36, DataType::Float, 4, 9},
    {40, "Mat3d", 72, DataType::Double, 8, 9},
    {41, "Mat3i", 36, DataType::Int32, 4, 9},
    {42, "Mat4f", 64, DataType::Float, 4, 16},
    {43, "Mat4d", 128, DataType::Double, 8, 16},
    {44, "Mat4i", 64, DataType::Int32, 4, 16},
    {45, "Xformf", 40, DataType::Float, 4, 10},
    {46, "Xformd", 80, DataType::Double, 8, 10},
    {47, "Xformi", 40, DataType::Int32, 4, 10},
    {48, "Aabbf", 24, DataType::Float, 4, 6},
    {49, "Aabbd", 48, DataType::Double, 8, 6},
    {50, "Aabbi", 24, DataType::Int32, 4, 6},
    {51, "Obbf", 76, DataType::Float, 4, 19},
    {52, "Obbd", 152, DataType::Double, 8, 19},
    {53, "Obbi", 76, DataType::Int32, 4, 19},
    {54, "Hsvf", 12, DataType::Float, 4, 3},
    {55, "Hsvd", 24, DataType::Double, 8, 3},
    {56, "Hslf", 12, DataType::Float, 4, 3},
    {57, "Hsld", 24, DataType::Double, 8, 3},
    {58, "Argb8", 4, DataType::Byte, 1, 4},
    {59, "ColorRef", 4, DataType::Byte, 1, 4},
};

} // namespace

TEST(VectorDataType, TableOfCodesNamesAndSizesIsComplete)
{
    ASSERT_EQ(std::size(kRows), hv::kDataTypeCount);
    for (uint32_t i = 0; i < hv::kDataTypeCount; ++i) {
        TypeRow const& r = kRows[i];
        SCOPED_TRACE(r.name);
        ASSERT_EQ(r.code, i);
        DataType t = static_cast<DataType>(r.code);
        EXPECT_EQ(std::string(hv::typeName(t)), r.name);
        EXPECT_EQ(hv::typeSize(t), r.size);
        EXPECT_EQ(hv::typeElemType(t), r.elemType);
        EXPECT_EQ(hv::typeElemSize(t), r.elemSize);
        EXPECT_EQ(hv::typeElemCount(t), r.elemCount);
    }
}

TEST(VectorDataType, ValuesOutsideTheTableHaveNoSizeOrName)
{
    for (uint32_t v : {60u, 61u, 1000u, 0xffffffffu}) {
        DataType t = static_cast<DataType>(v);
        EXPECT_STREQ(hv::typeName(t), "<unknown>");
        EXPECT_EQ(hv::typeSize(t), 0u);
        EXPECT_EQ(hv::typeElemType(t), DataType::Null);
        EXPECT_EQ(hv::typeElemSize(t), 0u);
        EXPECT_EQ(hv::typeElemCount(t), 0u);
    }
}

TEST(VectorDataType, BufRefStepsByStrideOrElementSize)
{
    float mem[6] = {0, 1, 2, 3, 4, 5};
    hv::BufRef packed {mem, DataType::Float, 6, 0, 0, false};
    EXPECT_EQ(packed.step(), 4u);
    EXPECT_EQ(*static_cast<float*>(packed.at(5)), 5.0f);
    hv::BufRef strided {mem, DataType::Float, 3, 8, 4, false};
    EXPECT_EQ(*static_cast<float*>(strided.at(0)), 1.0f);
    EXPECT_EQ(*static_cast<float*>(strided.at(2)), 5.0f);
    static_assert(sizeof(hv::BufRef) == 48);
}
