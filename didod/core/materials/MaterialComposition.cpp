#include "didod/core/materials/MaterialComposition.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "didod/core/scattering/MaterialHit.h"
#include "didod_sdk/api/InputLookup.h"
#include "hv_core/log/Log.h"

namespace hv::didod {

namespace {
int alignUp(int n) { return (n + 31) & ~31; }
const uint8_t* at(const void* data, int offset) { return static_cast<const uint8_t*>(data) + offset; }

// The blend's own part of the per-hit data, before the members' blocks.
struct BlendHit {
    bool fromInside = false; // the ray meets the surface from inside a body a member let it into
};
constexpr int kHeaderSize = 32;
static_assert(sizeof(BlendHit) <= kHeaderSize);
} // namespace

double MaterialComposition::weightAt(const Member& m, const void* data) const
{
    const double w = std::max(m.weight, 0.0);
    if (!static_cast<const BlendHit*>(data)->fromInside || !insideTotal) return w;
    // From inside a body only the members that let light through the surface meet the ray, in their
    // own proportions.
    return m.material->sides.transmits ? w / insideTotal : 0.0;
}

MaterialComposition::MaterialComposition(const hv::didod_sdk::Node& n) : Material(n) { }

bool MaterialComposition::readParams(const hv::didod_sdk::Node& n) { return Material::readParams(n); }

bool MaterialComposition::readParams(
    const hv::didod_sdk::Node& n, const hv::ds::HashMap<hv::didod_sdk::Node, Material*>& map)
{
    Material::readParams(n);
    std::vector<std::pair<const Material*, double>> list;
    bool ok = true;
    bool isOrdered = true;
    if (!n.isNullHandle()) {
        hv::didod_sdk::Input mixing = optionalInput(n, "mixing");
        if (!mixing.isNullHandle()) isOrdered = mixing.asString(true, nullptr) != hv::String("unordered");
        hv::didod_sdk::Input arr = optionalInput(n, "materials");
        const unsigned long count = arr.isNullHandle() ? 0 : arr.inputCount();
        for (unsigned long i = 0; i < count; ++i) {
            hv::didod_sdk::Input el = arr[i];
            auto child = [&](const char* name) { return hv::didod_sdk::inputIfPresent(el, name); };
            hv::didod_sdk::Node member = inputNode(child("material"));
            if (member.isNullHandle()) continue;
            Material* const* found = map.find(member);
            if (!found || !*found || *found == this) {
                hv::logError(
                    "Blend material %s: no render material for %s.", n.name().buf(), member.name().buf());
                ok = false;
                continue;
            }
            hv::didod_sdk::Input opacityIn = child("opacity");
            double o = opacityIn.isNullHandle() ? 100.0 : opacityIn.asReal(true, nullptr);
            list.emplace_back(*found, std::isfinite(o) ? std::clamp(o * 0.01, 0.0, 1.0) : 0.0);
        }
    }
    setMembers(list, isOrdered);
    return ok;
}

void MaterialComposition::setMembers(
    const std::vector<std::pair<const Material*, double>>& list, bool isOrdered)
{
    ordered = isOrdered;
    members.clear();
    double left = 1, sum = 0;
    for (const auto& [m, o] : list) {
        Member mem;
        mem.material = m;
        if (ordered) {
            mem.weight = o * left;
            left *= 1 - o;
        } else {
            mem.weight = o;
            sum += o;
        }
        members.push_back(mem);
    }
    if (!ordered && sum > 1)
        for (Member& m : members) m.weight /= sum;
    layout();
}

void MaterialComposition::layout()
{
    insideTotal = 0;
    sides = {members.empty(), false, false};
    for (const Member& m : members) {
        if (m.material->sides.transmits) insideTotal += std::max(m.weight, 0.0);
        // The blend scatters to every side a member does.
        sides.reflects = sides.reflects || m.material->sides.reflects;
        sides.transmits = sides.transmits || m.material->sides.transmits;
        sides.thinTransmitter = sides.thinTransmitter || m.material->sides.thinTransmitter;
    }
    int offset = kHeaderSize;
    for (Member& m : members) {
        m.offset = offset;
        offset += alignUp(m.material->hitDataSize());
    }
    dataSize = offset;
}

bool MaterialComposition::setupHit(void* data, MaterialHit& hit) const
{
    new (data) BlendHit {!(hit.flags & MaterialHit::kFromOutside)};
    bool any = false;
    for (const Member& m : members)
        any = m.material->setupHit(static_cast<uint8_t*>(data) + m.offset, hit) || any;
    return any;
}

void MaterialComposition::evaluate(LobeValue& out, const void* data, double3 dirNew, double3 given) const
{
    out = LobeValue();
    double total = 0;
    for (const Member& m : members) total += weightAt(m, data);
    if (!(total > 0)) return;
    double f[8] = {}, fr[8] = {};
    for (const Member& m : members) {
        const double w = weightAt(m, data);
        if (!(w > 0)) continue;
        LobeValue v;
        m.material->evaluate(v, at(data, m.offset), dirNew, given);
        if (!(v.pdf > 0)) continue;
        out.pdf += w * v.pdf;
        out.pdfReverse += w * v.pdfReverse;
        // Weights are f cos / pdf: the value f cos is weight x pdf.
        for (int j = 0; j < 8; ++j) {
            f[j] += w * v.weight[j] * v.pdf;
            fr[j] += w * v.weightReverse[j] * v.pdfReverse;
        }
    }
    // The density of sample(): members are chosen by their normalised weights.
    out.pdf /= total;
    out.pdfReverse /= total;
    if (!(out.pdf > 0)) return;
    for (int j = 0; j < 8; ++j) {
        out.weight[j] = float(f[j] / out.pdf);
        out.weightReverse[j] = out.pdfReverse > 0 ? float(fr[j] / out.pdfReverse) : 0.0f;
    }
}

bool MaterialComposition::sample(LobeSample& out, const void* data, double3 given, double2 u) const
{
    double total = 0;
    for (const Member& m : members) total += weightAt(m, data);
    if (!(total > 0)) return false;
    // Pick a member by weight; the rest of u.x is the member's own first number.
    double x = u.x * total;
    for (size_t i = 0; i < members.size(); ++i) {
        const Member& m = members[i];
        double w = weightAt(m, data);
        if (x >= w && i + 1 < members.size()) {
            x -= w;
            continue;
        }
        if (!(w > 0)) return false;
        double2 v {std::clamp(x / w, 0.0, std::nextafter(1.0, 0.0)), u.y};
        if (!m.material->sample(out, at(data, m.offset), given, v)) return false;
        if (isDiscreteSample(out)) {
            // A pass-through or a mirror is a discrete choice: its weight is the member's.
            for (int j = 0; j < 8; ++j) out.weight[j] = float(out.weight[j] * total);
            out.pdf *= w / total;
            return true;
        }
        LobeValue mix;
        evaluate(mix, data, out.direction, given);
        if (!(mix.pdf > 0)) return false;
        static_cast<LobeValue&>(out) = mix;
        return true;
    }
    return false;
}

bool MaterialComposition::albedo(float out[8], const void* data, double3 given) const
{
    std::fill(out, out + 8, 0.0f);
    bool any = false;
    for (const Member& m : members) {
        float a[8];
        if (!m.material->albedo(a, at(data, m.offset), given)) continue;
        any = true;
        for (int j = 0; j < 8; ++j) out[j] += float(m.weight * a[j]);
    }
    return any;
}

void MaterialComposition::evalEmission(float out[8], const void* data, double3 dir) const
{
    std::fill(out, out + 8, 0.0f);
    for (const Member& m : members) {
        float e[8];
        m.material->evalEmission(e, at(data, m.offset), dir);
        for (int j = 0; j < 8; ++j) out[j] += float(m.weight * e[j]);
    }
}

} // namespace hv::didod
