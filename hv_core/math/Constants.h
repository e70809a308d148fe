#pragma once
// Pi and its relatives, in double and float precision. The float forms are the doubles rounded
// once, to the nearest float.

namespace hv::math {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kTwoPi = 2.0 * kPi;
inline constexpr double kFourPi = 4.0 * kPi;
inline constexpr double kHalfPi = 0.5 * kPi;
inline constexpr double kQuarterPi = 0.25 * kPi;
inline constexpr double kInvPi = 1.0 / kPi;
inline constexpr double kInvTwoPi = 1.0 / kTwoPi;
inline constexpr double kInvFourPi = 1.0 / kFourPi;
inline constexpr double kDegreesToRadians = kPi / 180.0;
inline constexpr double kRadiansToDegrees = 180.0 / kPi;

inline constexpr float kPiF = static_cast<float>(kPi);
inline constexpr float kTwoPiF = static_cast<float>(kTwoPi);
inline constexpr float kFourPiF = static_cast<float>(kFourPi);
inline constexpr float kHalfPiF = static_cast<float>(kHalfPi);
inline constexpr float kQuarterPiF = static_cast<float>(kQuarterPi);
inline constexpr float kInvPiF = static_cast<float>(kInvPi);
inline constexpr float kInvTwoPiF = static_cast<float>(kInvTwoPi);
inline constexpr float kInvFourPiF = static_cast<float>(kInvFourPi);
inline constexpr float kDegreesToRadiansF = static_cast<float>(kDegreesToRadians);

} // namespace hv::math
