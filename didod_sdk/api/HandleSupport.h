#pragma once
// What the handle methods share: the guard of every entry, the empty answers of math results and
// the collection walk over the node and path iterators that the implementations hand over.
#include <type_traits>

#include "hv_core/os/Failures.h"

#include "didod_sdk/api/Handles.h"
#include "didod_sdk/interfaces/INodeIterator.h"
#include "didod_sdk/interfaces/IPathIterator.h"

namespace hv::didod_sdk::detail {

// The guard of a handle entry: answers call(impl). A call that throws (memory run out, a thread the
// system refused) is logged with the program's message and answered as a null handle answers it,
// call(nullptr), or with the type's empty value where that answer needs memory too: nothing is
// thrown into the program.
template <class I, class Call>
auto forward(I* impl, Call&& call) noexcept -> decltype(call(impl))
{
    return hv::os::answerOrFallback(
        [&] { return call(impl); }, [&] { return call(static_cast<I*>(nullptr)); });
}

// The object a constructor makes for its handle; null (logged) when it cannot be made.
template <class Make>
auto made(Make&& make) noexcept -> decltype(make())
{
    return hv::os::answerOrFallback(std::forward<Make>(make), [] { return decltype(make())(nullptr); });
}

// The body of an entry that is one expression over the implementation `self`.
#define HV_FORWARD(...)                                                                                      \
    return ::hv::didod_sdk::detail::forward(m_impl, [&](auto* self) { return __VA_ARGS__; })

inline hv::math::Quatd identityQuat() { return hv::math::Quatd {0.0, 0.0, 0.0, 1.0}; }
inline hv::math::Rgbad opaqueBlack() { return hv::math::Rgbad {0.0, 0.0, 0.0, 1.0}; }
template <unsigned long N>
hv::math::MatT<N, double> identity()
{
    hv::math::MatT<N, double> m {};
    for (unsigned long i = 0; i < N; ++i) m(i, i) = 1.0;
    return m;
}

// What a failed read of a plain type answers: zero, the identity rotation or matrix, opaque black.
template <class T>
T readFailure()
{
    if constexpr (std::is_same_v<T, hv::math::Quatd>)
        return identityQuat();
    else if constexpr (std::is_same_v<T, hv::math::Rgbad>)
        return opaqueBlack();
    else if constexpr (std::is_same_v<T, hv::math::Mat3d>)
        return identity<3>();
    else if constexpr (std::is_same_v<T, hv::math::Mat4d>)
        return identity<4>();
    else
        return T {};
}

// Collects what the iterator walks over, then releases the reference taken here and the
// one the operation handed over (also when the list cannot be made).
template <class V, class It>
V collect(It* it)
{
    V out;
    if (!it) return out;
    it->incRef();
    struct Release {
        It* it;
        ~Release()
        {
            it->decRef();
            it->decRef();
        }
    } release {it};
    for (auto* e = it->first(); e; e = it->next()) out.push_back(typename V::Element(e));
    return out;
}

// The index walk: the count is asked again before every step. A list that cannot be made is
// logged and answered empty, as the guard answers.
template <class V, class Count, class At>
V collectByIndex(Count count, At at) noexcept
{
    return hv::os::answerOrFallback(
        [&] {
            V out;
            for (unsigned long i = 0; i < count(); ++i) out.push_back(at(i));
            return out;
        },
        [] { return V(); });
}

// A handle on an object created for the caller with one reference already taken.
template <class H, class I>
H adopt(I* created)
{
    H handle(created);
    if (created) created->decRef();
    return handle;
}

// An icon image: the one the implementation made for the caller, else the icon text
// rendered here.
inline Svg iconImage(
    interfaces::ISvg* made, const hv::String& icon, int width, int height, unsigned int bg, bool bgr)
{
    if (made) return adopt<Svg>(made);
    Svg image;
    image.render(width, height, icon, bg, bgr);
    return image;
}

} // namespace hv::didod_sdk::detail
