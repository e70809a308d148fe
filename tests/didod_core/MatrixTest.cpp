#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "didod/core/base/Matrix4.h"
#include "hv_core/math/Constants.h"

using namespace hv::didod;

TEST(Matrix4, InverseRefusesSingularMatricesAndInvertsTransforms)
{
    Matrix4f zero, out, keep;
    zero.setZero();
    keep.setIdentity();
    out = keep;
    EXPECT_FALSE(zero.inverse(out));
    EXPECT_EQ(out.m[0], 1.0f);
    Matrix4f row;
    row.setIdentity();
    row.m[1] = row.m[5] = row.m[9] = row.m[13] = 0.0f; // row 1 all zero
    EXPECT_FALSE(row.inverse(out));

    Matrix4f r, ri, rneg;
    r.rotationY(0.7f);
    rneg.rotationY(-0.7f);
    ASSERT_TRUE(r.inverse(ri));
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(ri.m[i], rneg.m[i], 1e-6);
    Matrix4f t, ti;
    t.translation({1, 2, 3});
    ASSERT_TRUE(t.inverse(ti));
    EXPECT_FLOAT_EQ(ti.m[12], -1.0f);
    EXPECT_FLOAT_EQ(ti.m[14], -3.0f);

    std::mt19937 rng(4);
    std::uniform_real_distribution<double> d(-2, 2);
    Matrix4d a, ai, p;
    for (double& v : a.m) v = d(rng);
    ASSERT_TRUE(a.inverse(ai));
    Matrix4d::multiply(p, a, ai);
    for (int c = 0; c < 4; ++c)
        for (int rr = 0; rr < 4; ++rr) EXPECT_NEAR(p.m[4 * c + rr], rr == c ? 1.0 : 0.0, 1e-12);
}

TEST(Matrix4, ProductsAndTransforms)
{
    Matrix4f t, r, tr;
    t.translation({1, 0, 0});
    r.rotationY(float(hv::math::kPi / 2));
    Matrix4f::multiply(tr, t, r); // the rotation applies first
    float3 const p = tr.transformPoint({1, 0, 0});
    EXPECT_NEAR(p.x, 1.0f, 1e-6);
    EXPECT_NEAR(p.y, 0.0f, 1e-6);
    EXPECT_NEAR(p.z, -1.0f, 1e-6);

    Matrix4f m;
    m.fromRows({1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {10, 20, 30, 1});
    float3 const v = m.transformVector({1, 1, 1});
    EXPECT_EQ(v.x, 12.0f);
    float3 const q = m.transformPoint({1, 1, 1});
    EXPECT_EQ(q.x, 22.0f);
    double in[3] = {1, 1, 1}, out[3];
    m.transformPoint(in, out);
    EXPECT_EQ(out[2], 48.0);
    float o4[3];
    m.transform4({1, 1, 1, 2}, o4);
    EXPECT_EQ(o4[1], 15.0f + 40.0f);
    Matrix4f copy = m;
    copy.assign(copy);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(copy.m[i], m.m[i]);

    Matrix4d s, sd;
    s.scaling(2, 3, 4);
    sd.translation(1, 1, 1);
    Matrix4d both;
    Matrix4d::multiply(both, sd, s);
    double pt[3] = {1, 1, 1}, res[3];
    both.transformPoint(pt, res);
    EXPECT_EQ(res[0], 3.0);
    EXPECT_EQ(res[2], 5.0);
}
