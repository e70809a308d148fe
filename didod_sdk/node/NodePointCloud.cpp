// Thinned world-space positions of the meshes of a node, cached in the node.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "hv_core/log/LogProgress.h"
#include "hv_core/text/StringVector.h"
#include "didod_sdk/node/Input.h"
#include "didod_sdk/interfaces/IPath.h"
#include "didod_sdk/interfaces/IPathIterator.h"
#include "didod_sdk/node/Node.h"

namespace hv::didod_sdk::impl {

namespace {

// The positions of a mesh node: "steps" element 0, member "points", read as a buffer.
hv::BufRef meshPoints(Node* mesh)
{
    hv::BufRef points;
    if (!mesh->hasInput(hv::String("steps"), AttrType::Null)) return points;
    Input* steps = mesh->inputNamed(hv::String("steps"));
    if (!steps->isArray(AttrType::Null) || steps->inputCount() == 0) return points;
    Input* first = steps->child(0);
    if (!first->hasInput(hv::String("points"), AttrType::Buffer)) return points;
    static_cast<Input*>(first->input(hv::String("points")))->asBuffer(points, false, nullptr);
    return points;
}

// The buffer seen as 3-float positions.
hv::BufRef asPos3f(hv::BufRef b)
{
    const hv::DataType t = b.type;
    if (t == hv::DataType::Pos3f) return b;
    unsigned long size = hv::typeSize(t);
    if (size == 12 && hv::typeElemSize(t) == 4) {
        b.type = hv::DataType::Pos3f;
        return b;
    }
    b.count = static_cast<unsigned long>(static_cast<double>(b.count) * size * 0.08333333333333333);
    b.offset = static_cast<unsigned long>(static_cast<double>(b.offset) * size * 0.08333333333333333);
    b.stride = 12;
    b.type = hv::DataType::Pos3f;
    return b;
}

struct Source {
    interfaces::IPath* path; // null for the node itself
    hv::BufRef points;
};

} // namespace

unsigned long Node::pointCloudCount() const
{
    const Extras* extra = extrasIfMade();
    return extra && extra->pointCloud ? extra->pointCloud->cloud.count : 0;
}

hv::BufRef Node::pointCloud(double density, long maxCount)
{
    unsigned long h = hash(hv::StringVector());
    // No cloud made yet reads as an empty one made with the defaults.
    static const PointCloudCache none;
    const Extras* extra = extrasIfMade();
    const PointCloudCache& kept = extra && extra->pointCloud ? *extra->pointCloud : none;
    if (h == kept.hash && density == kept.density && maxCount == kept.limit) return kept.cloud;
    if (!(density > 1e-06)) return hv::BufRef();

    std::vector<Source> sources;
    unsigned long total = 0;
    hv::Ref<interfaces::IPathIterator> paths;
    if (isTypeOf(hv::String("xform"))) {
        paths = hv::Ref<interfaces::IPathIterator>::adopt(this->paths(hv::String("mesh"), true));
        for (interfaces::IPath* p = paths->first(); p; p = paths->next()) {
            auto* leaf = static_cast<Node*>(p->leaf());
            if (!leaf || !leaf->isTypeOf(hv::String("mesh"))) continue;
            hv::BufRef pts = meshPoints(leaf);
            total += pts.count;
            sources.push_back({p, asPos3f(pts)});
        }
    } else if (isTypeOf(hv::String("mesh"))) {
        hv::BufRef pts = meshPoints(this);
        total = pts.count;
        sources.push_back({nullptr, asPos3f(pts)});
    }

    std::vector<float> out;
    unsigned long cap = 0;
    double stride = 0;
    bool produce = !sources.empty() && total > 0 && maxCount != 0;
    if (produce) {
        unsigned long limit = total;
        cap = total;
        if (maxCount > 0) {
            cap = static_cast<unsigned long>(maxCount);
            limit = std::min(cap, total);
        }
        unsigned long k = static_cast<unsigned long>(std::fma(density, static_cast<double>(total), 0.5));
        k = std::min(k, limit);
        stride = static_cast<double>(total) / static_cast<double>(k);
        produce = stride > 0;
    }
    if (produce) {
        hv::LogProgress progress(hv::String("Generate point cloud"), sources.size(), 0, true);
        unsigned long produced = 0;
        for (const Source& s : sources) {
            progress.step(-1);
            hv::math::Mat4d m = s.path ? s.path->transform(0.0, ~0ul) : hv::math::Mat4d {};
            if (!s.path)
                for (int i = 0; i < 4; ++i) m.m[5 * i] = 1.0;
            float f[16];
            for (int i = 0; i < 16; ++i) f[i] = static_cast<float>(m.m[i]);
            const char* base = static_cast<const char*>(s.points.ptr) + s.points.offset;
            const unsigned long step = s.points.stride ? s.points.stride : 12;
            for (double p = 0.0; p < static_cast<double>(s.points.count) && produced < cap; p += stride) {
                float v[3];
                std::memcpy(v, base + static_cast<unsigned long>(p) * step, 12);
                for (int c = 0; c < 3; ++c)
                    out.push_back(v[0] * f[c] + v[1] * f[4 + c] + v[2] * f[8 + c] + f[12 + c]);
                ++produced;
            }
            if (produced >= cap) break;
        }
        progress.end();
    }
    paths.reset();

    std::unique_ptr<PointCloudCache>& cache = extras().pointCloud;
    if (!cache) cache = std::make_unique<PointCloudCache>();
    PointCloudCache& made = *cache;
    std::free(made.cloud.ptr);
    made.hash = h;
    made.density = density;
    made.limit = maxCount;
    made.cloud = hv::BufRef();
    made.cloud.type = hv::DataType::Pos3f;
    made.cloud.stride = 12;
    if (!out.empty()) {
        made.cloud.ptr = std::malloc(out.size() * sizeof(float) + 32);
        if (!made.cloud.ptr) {
            cache.reset(); // no cloud is kept for this hash
            throw std::bad_alloc();
        }
        made.cloud.count = out.size() / 3;
        std::memcpy(made.cloud.ptr, out.data(), out.size() * sizeof(float));
    }
    return made.cloud;
}

} // namespace hv::didod_sdk::impl
