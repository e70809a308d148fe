#pragma once
// Checked contracts.
//
// HV_CHECK(condition) is always on: a false condition prints its text and place on standard error
// and aborts, in every build. HV_DCHECK(condition) states a precondition of the caller's side and
// is on (HV_DCHECK_ON 1) in Debug builds and in the sanitizer and fuzzing builds; in optimised
// builds (NDEBUG) its condition is still compiled, so it stays valid code, but never evaluated.
//
// The comparison forms HV_CHECK_EQ / _NE / _LT / _LE / _GT / _GE (and the same HV_DCHECK_ forms)
// evaluate each operand once and print both values beside the comparison's text:
//     Check failed: count <= capacity (12 vs. 8) (Reader.cpp:41)

#include <string>
#include <string_view>
#include <type_traits>

#ifndef HV_DCHECK_ON
#ifdef NDEBUG
#define HV_DCHECK_ON 0
#else
#define HV_DCHECK_ON 1
#endif
#endif

namespace hv {

// Reports a failed check and aborts.
[[noreturn]] void dcheckFailed(const char* condition, const char* file, int line) noexcept;
// Reports a failed comparison with both operands' values and aborts.
[[noreturn]] void checkOpFailed(
    const char* comparison, const std::string& a, const std::string& b, const char* file, int line) noexcept;

namespace check_detail {

// Operand texts: integers, floating-point numbers at full precision, characters as numbers, enums as
// their underlying values, pointers as addresses, strings as they are.
std::string operandText(long long value);
std::string operandText(unsigned long long value);
std::string operandText(double value);
std::string operandText(std::string_view value);
std::string operandText(const void* value);

template <typename T>
std::string operand(const T& value)
{
    if constexpr (std::is_enum_v<T>)
        return operandText(static_cast<long long>(static_cast<std::underlying_type_t<T>>(value)));
    else if constexpr (std::is_same_v<T, bool>)
        return value ? "true" : "false";
    else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>)
        return operandText(static_cast<long long>(value));
    else if constexpr (std::is_integral_v<T>)
        return operandText(static_cast<unsigned long long>(value));
    else if constexpr (std::is_floating_point_v<T>)
        return operandText(static_cast<double>(value));
    else if constexpr (std::is_convertible_v<const T&, std::string_view>)
        return operandText(std::string_view(value));
    else if constexpr (std::is_pointer_v<T>)
        return operandText(static_cast<const void*>(value));
    else
        return "(value)";
}

template <typename A, typename B, typename Op>
inline void compare(const A& a, const B& b, Op op, const char* text, const char* file, int line)
{
    if (!op(a, b)) [[unlikely]]
        checkOpFailed(text, operand(a), operand(b), file, line);
}

} // namespace check_detail
} // namespace hv

#define HV_CHECK(condition)                                                                                  \
    do {                                                                                                     \
        if (!(condition)) [[unlikely]]                                                                       \
            ::hv::dcheckFailed(#condition, __FILE__, __LINE__);                                              \
    } while (false)

#define HV_CHECK_OP_(a, b, op)                                                                               \
    ::hv::check_detail::compare((a), (b), [](const auto& x_, const auto& y_) { return x_ op y_; },           \
        #a " " #op " " #b, __FILE__, __LINE__)

#define HV_CHECK_EQ(a, b) HV_CHECK_OP_(a, b, ==)
#define HV_CHECK_NE(a, b) HV_CHECK_OP_(a, b, !=)
#define HV_CHECK_LT(a, b) HV_CHECK_OP_(a, b, <)
#define HV_CHECK_LE(a, b) HV_CHECK_OP_(a, b, <=)
#define HV_CHECK_GT(a, b) HV_CHECK_OP_(a, b, >)
#define HV_CHECK_GE(a, b) HV_CHECK_OP_(a, b, >=)

#if HV_DCHECK_ON
#define HV_DCHECK(condition) HV_CHECK(condition)
#define HV_DCHECK_EQ(a, b)   HV_CHECK_EQ(a, b)
#define HV_DCHECK_NE(a, b)   HV_CHECK_NE(a, b)
#define HV_DCHECK_LT(a, b)   HV_CHECK_LT(a, b)
#define HV_DCHECK_LE(a, b)   HV_CHECK_LE(a, b)
#define HV_DCHECK_GT(a, b)   HV_CHECK_GT(a, b)
#define HV_DCHECK_GE(a, b)   HV_CHECK_GE(a, b)
#else
#define HV_DCHECK(condition)                                                                                 \
    do {                                                                                                     \
        if (false) (void)(condition);                                                                        \
    } while (false)
#define HV_DCHECK_OFF_(a, b)                                                                                 \
    do {                                                                                                     \
        if (false) {                                                                                         \
            (void)(a);                                                                                       \
            (void)(b);                                                                                       \
        }                                                                                                    \
    } while (false)
#define HV_DCHECK_EQ(a, b) HV_DCHECK_OFF_(a, b)
#define HV_DCHECK_NE(a, b) HV_DCHECK_OFF_(a, b)
#define HV_DCHECK_LT(a, b) HV_DCHECK_OFF_(a, b)
#define HV_DCHECK_LE(a, b) HV_DCHECK_OFF_(a, b)
#define HV_DCHECK_GT(a, b) HV_DCHECK_OFF_(a, b)
#define HV_DCHECK_GE(a, b) HV_DCHECK_OFF_(a, b)
#endif
