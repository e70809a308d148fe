#include "didod/core/solvers/ziziro/MediaStack.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "didod/core/materials/Material.h"

namespace hv::didod::ziziro::cpu {

namespace {
constexpr int32_t kNone = INT32_MAX;
constexpr int32_t kLimit = Material::kPriorityLimit;
constexpr float kIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

int32_t priorityOfMaterial(Material const* m) { return m ? m->priority : kNone; }

uint16_t objectBits(uint32_t objectFlags, uint16_t base, uint16_t bit400)
{
    uint16_t f = base;
    if (objectFlags & kObjectInterface400) f |= bit400;
    if (objectFlags & kObjectInterface800) f |= kMediumObject800;
    return f;
}
} // namespace

void setMediumCoefficients(MediumEntry& e, MediumDescription const* m)
{
    e.flags &= uint16_t(~(kMediumAbsorbing | kMediumScattering | kMediumKind1 | kMediumVolumetric));
    if (!m || !m->absorbing) return;
    e.flags |= kMediumAbsorbing;
    if (m->kind == kVolumeMediumKind) e.flags |= kMediumVolumetric;
    std::memcpy(e.sigmaT, m->sigmaT, sizeof e.sigmaT);
    if (!m->scattering) return;
    e.flags |= kMediumScattering;
    if (m->kind == 1) e.flags |= kMediumKind1;
    for (int k = 0; k < 8; ++k) {
        e.sigmaS[k] = m->sigmaS[k];
        e.ratio[k] = m->sigmaT[k] > 1e-24f ? m->sigmaS[k] / m->sigmaT[k] : 0.0f;
    }
    e.anisotropy = m->anisotropy;
}

float mediumSurvival(MediumEntry const& m, int32_t vertices)
{
    if (vertices < 5) return 1.0f;
    float peak = 0.01f;
    for (float a : m.ratio) peak = std::max(peak, a);
    return std::min(peak, 1.0f);
}

int32_t MediaStack::priorityOf(MediumEntry const& e) { return priorityOfMaterial(e.material); }

void MediaStack::reset(MediumEntry const* outer)
{
    // Only the entries below count are read; takeEntry's callers set a new entry up whole.
    MediumEntry& e0 = entries[0];
    e0 = MediumEntry();
    for (int k = 0; k < 8; ++k) e0.sigmaT[k] = e0.sigmaS[k] = e0.ratio[k] = 1.0f;
    std::memcpy(e0.transform, kIdentity, sizeof kIdentity);
    e0.flags = kMediumInUse | kMediumSetUp;
    count = 1;
    top = inside = 0;
    medium = outer;
    defaultMedium = override = nullptr;
    reserved = 0;
}

int32_t MediaStack::takeEntry()
{
    if (count < kMediaEntries) return count++;
    for (uint32_t i = 0; i < kMediaEntries; ++i)
        if (!entries[i].inUse()) return int32_t(i);
    return -1;
}

uint8_t MediaStack::winner(uint8_t exclude) const
{
    uint8_t best = 0;
    int32_t bestPriority = 0;
    for (uint8_t i = 1; i < count; ++i) {
        if (i == exclude || !entries[i].inUse()) continue;
        int32_t const p = priorityOf(entries[i]);
        if (best == 0 || p <= bestPriority) {
            best = i;
            bestPriority = p;
        }
    }
    return best;
}

int32_t MediaStack::find(void const* object) const
{
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i].inUse() && entries[i].object == object) return int32_t(i);
    return -1;
}

void MediaStack::push(
    void const* object, uint32_t objectFlags, Material const* material, MediumDescription const* m)
{
    int32_t const i = takeEntry();
    if (i < 0) return;
    MediumEntry& e = entries[i];
    e = MediumEntry();
    e.object = object;
    e.material = material;
    std::memcpy(e.transform, kIdentity, sizeof kIdentity);
    e.flags = objectBits(objectFlags, kMediumInUse | kMediumSetUp, kMediumObject400);
    setMediumCoefficients(e, m);
    top = uint8_t(i);
    inside = 0;
}

bool MediaStack::remove(void const* object)
{
    int32_t const i = find(object);
    if (i < 0 || i == top) return false;
    entries[i].flags &= uint16_t(~kMediumInUse);
    return true;
}

bool MediaStack::interfaceTest(MediaHit& hit, bool shadowRay)
{
    hit.interfaceEntry = -1;
    MediumEntry& t = entries[top];
    MediumEntry const& I = entries[inside];
    uint32_t const of = hit.objectFlags;
    Material const* const m = hit.material;
    if (override && !shadowRay) {
        hit.material = override;
        override = nullptr;
        medium = nullptr;
        return true;
    }
    if (t.inUse() && t.object == hit.object && hit.object) {
        Material const* d = I.material;
        bool const b400 = shadowRay ? (t.flags & kMediumObject400) != 0 : (of & kObjectInterface400) != 0;
        bool const b800 = shadowRay ? (t.flags & kMediumObject800) != 0 : (of & kObjectInterface800) != 0;
        if (b400 || (b800 && !d)) {
            hit.material = defaultMedium;
        } else if (b800) {
            if (shadowRay) {
                if (!(t.flags & kMediumObject2000)) hit.material = d;
            } else if (of & kObjectInterface2000) {
                hit.material = (of & kObjectInterface1000) ? d : m;
            } else {
                hit.material = d;
                hit.interfaceEntry = inside;
            }
        } else if (d) {
            if (m && m->interfaceOverride) {
                medium = &entries[0];
                return true;
            }
            if (d->priority < kLimit || priorityOf(t) >= kLimit) hit.material = d;
        }
        medium = (I.flags & kMediumSetUp) ? &I : nullptr;
        return true;
    }
    medium = nullptr;
    if (of & (kObjectInterface400 | kObjectInterface800)) {
        hit.material = defaultMedium;
        return true;
    }
    int32_t const c = priorityOfMaterial(m), a = priorityOf(t);
    if (c < a) return true;
    int32_t const held = find(hit.object);
    if (held >= 0) {
        entries[held].flags &= uint16_t(~kMediumInUse);
        if (held == inside) inside = winner(top);
        return false;
    }
    if (t.flags & kMediumObject400) return false;
    if ((t.flags & kMediumObject800) && I.material && !(I.flags & kMediumSetUp)) return false;
    if (c == a) return true;
    int32_t const i = takeEntry();
    if (i >= 0) {
        MediumEntry& e = entries[i];
        e = MediumEntry();
        e.object = hit.object;
        e.material = m;
        e.context[0] = hit.context[0];
        e.context[1] = hit.context[1];
        e.flags = objectBits(of, kMediumInUse, kMediumObject400);
        if (shadowRay && (of & kObjectInterface2000)) e.flags |= kMediumObject2000;
        if (!(entries[inside].material && priorityOf(entries[inside]) < c)) inside = uint8_t(i);
    }
    return false;
}

void MediaStack::updateMediaOnTransmission(MediaHit const& hit, MediumDescription const& lobe)
{
    if (entries[top].inUse() && entries[top].object == hit.object && hit.object) {
        uint8_t const oldTop = top, oldInside = inside;
        entries[oldTop].flags &= uint16_t(~kMediumInUse);
        top = inside;
        if (top != 0) inside = winner(top);
        MediumEntry& n = entries[top];
        if (n.flags & kMediumSetUp) {
            override = nullptr;
            return;
        }
        if (hit.material && hit.material->interfaceOverride) {
            entries[oldTop].flags |= kMediumInUse;
            top = oldTop;
            inside = oldInside;
            override = n.material;
            return;
        }
        n.flags |= kMediumSetUp;
        std::memcpy(n.transform, hit.transform ? hit.transform : kIdentity, sizeof n.transform);
    } else {
        if (medium == &entries[top]) return;
        uint8_t const oldTop = top;
        int32_t const i = takeEntry();
        if (i < 0) return;
        MediumEntry& e = entries[i];
        e = MediumEntry();
        e.object = hit.object;
        e.material = hit.material;
        e.context[0] = hit.context[0];
        e.context[1] = hit.context[1];
        std::memcpy(e.transform, hit.transform ? hit.transform : kIdentity, sizeof e.transform);
        e.flags = objectBits(hit.objectFlags, kMediumInUse | kMediumSetUp, kMediumObject400);
        inside = oldTop;
        top = uint8_t(i);
    }
    setMediumCoefficients(entries[top], &lobe);
}

bool describeVolumeMedium(Material const& m, void const* data, MediumDescription& out)
{
    MediumRecord r;
    if (!m.isParticipatingMedium() || !data || !m.setupMedium(r, data)) return false;
    out = MediumDescription();
    out.absorbing = true;
    out.kind = kVolumeMediumKind;
    std::copy(r.sigmaT, r.sigmaT + 8, out.sigmaT);
    std::copy(r.sigmaS, r.sigmaS + 8, out.sigmaS);
    for (float v : r.sigmaS) out.scattering = out.scattering || v > 0.0f;
    out.anisotropy = r.anisotropy;
    return true;
}

void copyMediaStack(MediaStack const& from, MediaStack& to)
{
    uint8_t const count = std::min<uint8_t>(from.count, uint8_t(kMediaEntries));
    for (uint8_t i = 0; i < kMediaEntries; ++i) {
        MediumEntry& e = to.entries[i];
        MediumEntry const& f = from.entries[i];
        e = MediumEntry();
        if (i >= count) continue;
        e.flags = f.flags;
        if (!f.inUse()) continue;
        e.object = f.object;
        e.material = f.material;
        std::memcpy(e.transform, f.transform, sizeof e.transform);
        if (f.flags & kMediumAbsorbing) std::memcpy(e.sigmaT, f.sigmaT, sizeof e.sigmaT);
    }
    to.count = count;
    to.top = from.top < kMediaEntries ? from.top : 0;
    to.inside = from.inside < kMediaEntries ? from.inside : 0;
    to.medium = nullptr;
    if (from.medium >= from.entries && from.medium < from.entries + kMediaEntries)
        to.medium = &to.entries[from.medium - from.entries];
    to.defaultMedium = nullptr;
    to.override = nullptr;
    to.reserved = 0;
}

} // namespace hv::didod::ziziro::cpu
