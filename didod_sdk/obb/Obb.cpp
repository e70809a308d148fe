// Minimum-volume boxes over the faces of the convex hull, and Gaussian box fits.
#include "didod_sdk/obb/Obb.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

#include "hv_core/ds/DataType.h"
#include "hv_core/log/Log.h"

namespace hv::didod_sdk::obb {

namespace {

using V = Point;

V sub(const V& a, const V& b) { return V {{a[0] - b[0], a[1] - b[1], a[2] - b[2]}}; }
V add(const V& a, const V& b) { return V {{a[0] + b[0], a[1] + b[1], a[2] + b[2]}}; }
V mul(const V& a, double k) { return V {{a[0] * k, a[1] * k, a[2] * k}}; }
double dot(const V& a, const V& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V cross(const V& a, const V& b)
{
    return V {{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}};
}
double norm(const V& a) { return std::sqrt(dot(a, a)); }
V unit(const V& a)
{
    const double n = norm(a);
    return n > 0.0 ? mul(a, 1.0 / n) : V {{1.0, 0.0, 0.0}};
}

// Three orthonormal axes.
struct Frame {
    V a[3];
};

// Two unit vectors completing n to an orthonormal frame.
Frame frameAround(const V& n)
{
    Frame f;
    f.a[2] = unit(n);
    const V helper = std::fabs(f.a[2][0]) < 0.9 ? V {{1.0, 0.0, 0.0}} : V {{0.0, 1.0, 0.0}};
    f.a[0] = unit(cross(helper, f.a[2]));
    f.a[1] = cross(f.a[2], f.a[0]);
    return f;
}

Box boxAlong(const Frame& f, const std::vector<V>& pts)
{
    Box b {};
    double lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
        lo[k] = hi[k] = pts.empty() ? 0.0 : dot(pts[0], f.a[k]);
        for (const V& p : pts) {
            const double t = dot(p, f.a[k]);
            lo[k] = std::min(lo[k], t);
            hi[k] = std::max(hi[k], t);
        }
    }
    V c {};
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 3; ++j) b.axis[k][j] = f.a[k][j];
        b.half[k] = 0.5 * (hi[k] - lo[k]);
        c = add(c, mul(f.a[k], 0.5 * (lo[k] + hi[k])));
    }
    for (int j = 0; j < 3; ++j) b.centre[j] = c[j];
    return b;
}

double volumeAlong(const Frame& f, const std::vector<V>& pts)
{
    double v = 1.0;
    for (int k = 0; k < 3; ++k) {
        double lo = dot(pts[0], f.a[k]), hi = lo;
        for (const V& p : pts) {
            const double t = dot(p, f.a[k]);
            lo = std::min(lo, t);
            hi = std::max(hi, t);
        }
        v *= hi - lo;
    }
    return v;
}

// In the plane of f.a[0] and f.a[1]: turns those two axes to the rectangle of least area
// around the points (one of its sides lies on an edge of the points' 2D hull).
void fitRectangle(Frame& f, const std::vector<V>& pts)
{
    struct P2 {
        double x, y;
    };
    std::vector<P2> q;
    q.reserve(pts.size());
    for (const V& p : pts) q.push_back({dot(p, f.a[0]), dot(p, f.a[1])});
    std::sort(
        q.begin(), q.end(), [](const P2& a, const P2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    auto turn = [](const P2& o, const P2& a, const P2& b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    std::vector<P2> hull(2 * q.size() + 1);
    size_t k = 0;
    for (size_t i = 0; i < q.size(); ++i) {
        while (k >= 2 && turn(hull[k - 2], hull[k - 1], q[i]) <= 0.0) --k;
        hull[k++] = q[i];
    }
    for (size_t i = q.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && turn(hull[k - 2], hull[k - 1], q[i]) <= 0.0) --k;
        hull[k++] = q[i];
    }
    hull.resize(k > 1 ? k - 1 : k);
    if (hull.size() < 2) return;
    double bestArea = -1.0, bestX = 1.0, bestY = 0.0;
    for (size_t i = 0; i < hull.size(); ++i) {
        const P2& a = hull[i];
        const P2& b = hull[(i + 1) % hull.size()];
        double ex = b.x - a.x, ey = b.y - a.y;
        const double len = std::hypot(ex, ey);
        if (len <= 0.0) continue;
        ex /= len;
        ey /= len;
        double lo0 = 1e300, hi0 = -1e300, lo1 = 1e300, hi1 = -1e300;
        for (const P2& p : hull) {
            const double s = p.x * ex + p.y * ey, t = -p.x * ey + p.y * ex;
            lo0 = std::min(lo0, s);
            hi0 = std::max(hi0, s);
            lo1 = std::min(lo1, t);
            hi1 = std::max(hi1, t);
        }
        const double area = (hi0 - lo0) * (hi1 - lo1);
        if (bestArea < 0.0 || area < bestArea) {
            bestArea = area;
            bestX = ex;
            bestY = ey;
        }
    }
    const V u = f.a[0], v = f.a[1];
    f.a[0] = unit(add(mul(u, bestX), mul(v, bestY)));
    f.a[1] = cross(f.a[2], f.a[0]);
}

// The outward unit normals of the faces of the convex hull; empty when the points span
// less than three dimensions. Incremental construction with a distance tolerance.
struct Hull {
    std::vector<V> normals;
    std::vector<V> vertices;
};

Hull convexHull(const std::vector<V>& pts, int i0, int i1, int i2, int i3, double eps)
{
    struct Face {
        int v[3];
        V n;
        double d;
        bool alive;
    };
    const V inside = mul(add(add(pts[i0], pts[i1]), add(pts[i2], pts[i3])), 0.25);
    std::vector<Face> faces;
    auto makeFace = [&](int a, int b, int c) {
        V n = cross(sub(pts[b], pts[a]), sub(pts[c], pts[a]));
        if (dot(n, sub(inside, pts[a])) > 0.0) {
            std::swap(b, c);
            n = mul(n, -1.0);
        }
        n = unit(n);
        faces.push_back(Face {{a, b, c}, n, dot(n, pts[a]), true});
    };
    makeFace(i0, i1, i2);
    makeFace(i0, i1, i3);
    makeFace(i0, i2, i3);
    makeFace(i1, i2, i3);

    const long long count = static_cast<long long>(pts.size());
    std::unordered_set<long long> edges;
    std::vector<size_t> visible;
    for (int i = 0; i < static_cast<int>(pts.size()); ++i) {
        if (i == i0 || i == i1 || i == i2 || i == i3) continue;
        visible.clear();
        for (size_t f = 0; f < faces.size(); ++f)
            if (faces[f].alive && dot(faces[f].n, pts[i]) - faces[f].d > eps) visible.push_back(f);
        if (visible.empty()) continue;
        edges.clear();
        for (size_t f : visible)
            for (int e = 0; e < 3; ++e) edges.insert(faces[f].v[e] * count + faces[f].v[(e + 1) % 3]);
        for (size_t f : visible) {
            faces[f].alive = false;
            for (int e = 0; e < 3; ++e) {
                const int a = faces[f].v[e], b = faces[f].v[(e + 1) % 3];
                if (!edges.count(b * count + a)) makeFace(a, b, i);
            }
        }
    }
    Hull h;
    std::vector<char> used(pts.size(), 0);
    for (const Face& f : faces) {
        if (!f.alive) continue;
        for (int v : f.v) used[size_t(v)] = 1;
        bool known = false;
        for (const V& n : h.normals)
            if (dot(n, f.n) > 1.0 - 1e-12) {
                known = true;
                break;
            }
        if (!known) h.normals.push_back(f.n);
    }
    for (size_t i = 0; i < pts.size(); ++i)
        if (used[i]) h.vertices.push_back(pts[i]);
    return h;
}

// Turns the frame about one of its axes.
Frame rotated(const Frame& f, int axis, double angle)
{
    Frame r = f;
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    const double c = std::cos(angle), s = std::sin(angle);
    r.a[i] = unit(add(mul(f.a[i], c), mul(f.a[j], s)));
    r.a[j] = unit(sub(mul(f.a[j], c), mul(f.a[i], s)));
    r.a[j] = unit(sub(r.a[j], mul(r.a[i], dot(r.a[j], r.a[i]))));
    return r;
}

// Local descent over small rotations: reaches optima whose faces touch hull edges only.
Frame refine(Frame f, const std::vector<V>& pts)
{
    double best = volumeAlong(f, pts);
    for (double step = 0.05; step > 1e-7; step *= 0.5) {
        for (int round = 0; round < 64; ++round) {
            bool improved = false;
            for (int axis = 0; axis < 3; ++axis)
                for (double sign : {1.0, -1.0}) {
                    const Frame g = rotated(f, axis, sign * step);
                    const double v = volumeAlong(g, pts);
                    if (v < best * (1.0 - 1e-12)) {
                        best = v;
                        f = g;
                        improved = true;
                    }
                }
            if (!improved) break;
        }
    }
    return f;
}

// Eigenvectors of a symmetric 3 x 3 matrix by Jacobi rotations, as the rows of vec.
void symmetricEigen(double a[3][3], double vec[3][3])
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) vec[i][j] = i == j ? 1.0 : 0.0;
    for (int sweep = 0; sweep < 64; ++sweep) {
        const double off = a[0][1] * a[0][1] + a[0][2] * a[0][2] + a[1][2] * a[1][2];
        if (off < 1e-30) break;
        for (int p = 0; p < 2; ++p)
            for (int q = p + 1; q < 3; ++q) {
                if (std::fabs(a[p][q]) < 1e-300) continue;
                const double theta = 0.5 * std::atan2(2.0 * a[p][q], a[q][q] - a[p][p]);
                const double c = std::cos(theta), s = std::sin(theta);
                for (int k = 0; k < 3; ++k) {
                    const double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (int k = 0; k < 3; ++k) {
                    const double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                for (int k = 0; k < 3; ++k) {
                    const double vp = vec[p][k], vq = vec[q][k];
                    vec[p][k] = c * vp - s * vq;
                    vec[q][k] = s * vp + c * vq;
                }
            }
    }
}

} // namespace

Box minimumVolumeBox(const std::vector<Point>& points)
{
    Frame axes {{V {{1, 0, 0}}, V {{0, 1, 0}}, V {{0, 0, 1}}}};
    if (points.empty()) return boxAlong(axes, points);

    // The tolerance follows the size of the set.
    double lo[3], hi[3];
    for (int k = 0; k < 3; ++k) lo[k] = hi[k] = points[0][k];
    for (const V& p : points)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    const double scale = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    if (!(scale > 0.0)) return boxAlong(axes, points);
    const double eps = 1e-9 * scale;

    // A first tetrahedron: extreme point, farthest from it, from their line, from their plane.
    int i0 = 0;
    for (int i = 1; i < static_cast<int>(points.size()); ++i)
        if (points[i][0] < points[i0][0]) i0 = i;
    int i1 = i0;
    double far = 0.0;
    for (int i = 0; i < static_cast<int>(points.size()); ++i)
        if (double d = norm(sub(points[i], points[i0])); d > far) {
            far = d;
            i1 = i;
        }
    const V dir = unit(sub(points[i1], points[i0]));
    int i2 = i0;
    far = 0.0;
    for (int i = 0; i < static_cast<int>(points.size()); ++i)
        if (double d = norm(cross(sub(points[i], points[i0]), dir)); d > far) {
            far = d;
            i2 = i;
        }
    if (far <= eps) {
        // Collinear: the box runs along the line.
        Frame f = frameAround(dir);
        return boxAlong(Frame {{f.a[2], f.a[0], f.a[1]}}, points);
    }
    const V normal = unit(cross(sub(points[i1], points[i0]), sub(points[i2], points[i0])));
    int i3 = i0;
    far = 0.0;
    for (int i = 0; i < static_cast<int>(points.size()); ++i)
        if (double d = std::fabs(dot(sub(points[i], points[i0]), normal)); d > far) {
            far = d;
            i3 = i;
        }
    if (far <= eps) {
        // Coplanar: the least rectangle in the plane, flat along the normal.
        Frame f = frameAround(normal);
        fitRectangle(f, points);
        return boxAlong(f, points);
    }

    const Hull hull = convexHull(points, i0, i1, i2, i3, eps);
    const std::vector<V>& pts = hull.vertices.size() >= 4 ? hull.vertices : points;
    double best = -1.0;
    for (const V& n : hull.normals) {
        Frame f = frameAround(n);
        fitRectangle(f, pts);
        const double v = volumeAlong(f, pts);
        if (best < 0.0 || v < best) {
            best = v;
            axes = f;
        }
    }
    axes = refine(axes, pts);
    return boxAlong(axes, points);
}

Box gaussianBox(const std::vector<Point>& points)
{
    Frame axes {{V {{1, 0, 0}}, V {{0, 1, 0}}, V {{0, 0, 1}}}};
    if (points.empty()) return boxAlong(axes, points);
    V mean {};
    for (const V& p : points) mean = add(mean, p);
    mean = mul(mean, 1.0 / double(points.size()));
    double cov[3][3] = {};
    for (const V& p : points) {
        const V d = sub(p, mean);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) cov[i][j] += d[i] * d[j];
    }
    double vec[3][3];
    symmetricEigen(cov, vec);
    for (int k = 0; k < 3; ++k) axes.a[k] = unit(V {{vec[k][0], vec[k][1], vec[k][2]}});
    axes.a[2] = unit(cross(axes.a[0], axes.a[1]));
    axes.a[1] = cross(axes.a[2], axes.a[0]);
    return boxAlong(axes, points);
}

} // namespace hv::didod_sdk::obb

namespace hv::didod_sdk {

namespace {

hv::math::Obbd toObb(const obb::Box& b)
{
    hv::math::Obbd out {};
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 3; ++j) out.c[4 * k + j] = b.axis[k][j];
        out.c[4 * k + 3] = 0.0;
        out.c[12 + k] = b.centre[k];
        out.c[16 + k] = b.half[k];
    }
    out.c[15] = 1.0;
    return out;
}

hv::math::Obbd defaultObb()
{
    hv::math::Obbd out {};
    out.c[0] = out.c[5] = out.c[10] = out.c[15] = 1.0;
    return out;
}

} // namespace

hv::math::Obbd computeObb(hv::BufRef points, long threshold)
{
    if (points.count == 0) {
        hv::logError("Empty buffer passed to computeObb.");
        return defaultObb();
    }
    if (points.type != hv::DataType::Vec3f && points.type != hv::DataType::Pos3f) {
        hv::logError("Incompatible buffer type (%s) passed to computeObb.", hv::typeName(points.type));
        return defaultObb();
    }
    std::vector<obb::Point> pts(points.count);
    const unsigned char* base = static_cast<const unsigned char*>(points.ptr);
    for (unsigned long i = 0; i < points.count; ++i) {
        float xyz[3];
        std::memcpy(xyz, base + 12 * i, sizeof xyz);
        pts[i] = obb::Point {{xyz[0], xyz[1], xyz[2]}};
    }
    const long count = static_cast<long>(static_cast<int32_t>(points.count));
    const long limit = static_cast<long>(static_cast<int32_t>(threshold));
    return toObb(limit < count ? obb::gaussianBox(pts) : obb::minimumVolumeBox(pts));
}

} // namespace hv::didod_sdk
