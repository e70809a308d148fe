#include <gtest/gtest.h>

#include <fmt/format.h>

#include <clocale>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <random>
#include <limits>
#include <string>
#include <vector>

#include "hv_core/log/Log.h"
#include "hv_core/math/Types.h"
#include "hv_core/text/String.h"
#include "tests/LogCapture.h"

using hv::String;

namespace {

// Collects warnings logged while it lives.
struct WarningCatcher : hvtest::LogCapture {
    std::vector<std::string> warnings() const { return lines(hv::LogType::Warning); }
};

} // namespace

TEST(StringFormat, Durations)
{
    struct Case {
        String text;
        const char* expected;
    } cases[] = {
        {String::formatSeconds(0), "0s"},
        {String::formatSeconds(0, true), "0"},
        {String::formatSeconds(60), "1m 0s"},
        {String::formatSeconds(60, true), "1:0"},
        {String::formatSeconds(3599, true), "59:59"},
        {String::formatSeconds(3605), "1h 0m 5s"},
        {String::formatSeconds(3605, true), "1:0:5"},
        {String::formatSeconds(90061), "25h 1m 1s"},
        {String::formatMilliSeconds(5000), "5s 0ms"},
        {String::formatMilliSeconds(5000, true), "5:0"},
        {String::formatMilliSeconds(61001), "1m 1s 1ms"},
        {String::formatMilliSeconds(3600000, true), "1:0:0:0"},
        {String::formatMilliSeconds(0), "0ms"},
        {String::formatMilliSeconds(0, true), "0"},
        {String::formatMicroSeconds(999), "999\xCE\xBCs"},
        {String::formatMicroSeconds(1005), "1.005ms"},
        {String::formatMicroSeconds(1005, true), "1:5"},
        {String::formatMicroSeconds(61000005), "1m 1s 0.005ms"},
        {String::formatMicroSeconds(3723004005ul), "1h 2m 3s 4.005ms"},
        {String::formatMicroSeconds(3600000000ul, true), "1:0:0:0:0"},
        {String::formatMicroSeconds(0), "0\xCE\xBCs"},
        {String::formatMicroSeconds(0, true), "0"},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.text.buf(), c.expected);
}

TEST(StringFormat, CalendarTimeInUtc)
{
    const char* old = getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_STREQ(String::formatTime(1).buf(), "Thu Jan  1 00:00:01 1970");
    EXPECT_FALSE(String::formatTime(0).isEmpty());
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(StringFormat, TruthValuesAndCharacters)
{
    bool b = false;
    EXPECT_TRUE(String::parse(String(" Yes "), b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(String::parse(String("OFF"), b));
    EXPECT_FALSE(b);
    b = true;
    for (const char* bad : {"y", "2", ""}) {
        EXPECT_FALSE(String::parse(String(bad), b)) << bad;
        EXPECT_TRUE(b);
    }
    char c = 'z';
    EXPECT_TRUE(String::parse(String("q"), c));
    EXPECT_EQ(c, 'q');
    for (const char* bad : {"", "ab", "\xC3\xA9"}) {
        EXPECT_FALSE(String::parse(String(bad), c)) << bad;
        EXPECT_EQ(c, 'q');
    }
    EXPECT_STREQ(String(true).buf(), "true");
    String s("abc");
    s << false;
    EXPECT_STREQ(s.buf(), "abcfalse");
    EXPECT_STREQ(String::format(true).buf(), "true");
    EXPECT_TRUE(String::format('\0').isEmpty());
    bool on = false;
    const String text("on");
    const String& same = text >> on;
    EXPECT_TRUE(on);
    EXPECT_EQ(&same, &text);
}

TEST(StringInteger, FormatDecimalAndHex)
{
    EXPECT_STREQ(String::format(0).buf(), "0");
    EXPECT_STREQ(String::format(0, String::Hexadecimal).buf(), "0x0");
    EXPECT_STREQ(String::format(-255, String::Hexadecimal).buf(), "0x-ff");
    EXPECT_STREQ(String::format(static_cast<signed char>(-1), String::Hexadecimal).buf(), "0x-1");
    EXPECT_STREQ(String::format(static_cast<unsigned char>(255), String::Hexadecimal).buf(), "0xFF");
    EXPECT_STREQ(String::format(4278255360u, String::Hexadecimal).buf(), "0xFF00FF00");
    EXPECT_STREQ(String::format(std::numeric_limits<long>::min()).buf(), "-9223372036854775808");
    EXPECT_STREQ(String::format(std::numeric_limits<int>::min(), String::Hexadecimal).buf(), "0x-80000000");
    EXPECT_STREQ(String::format(static_cast<signed char>(-128)).buf(), "-128");
    EXPECT_STREQ(String::format(~0ul).buf(), "18446744073709551615");
    EXPECT_STREQ(String::format(hv::math::Argb8 {0xFF00FF00u}).buf(), "0xFF00FF00");
    EXPECT_STREQ(String::format(hv::math::ColorRef {0x1234u}).buf(), "0x1234");
}

TEST(StringInteger, ParseRules)
{
    struct Case {
        const char* text;
        String::Radix radix;
        bool ok;
        long value;
    } cases[] = {
        {"", String::Decimal, false, 0},
        {"12x", String::Decimal, false, 0},
        {"+5", String::Decimal, false, 0},
        {" 5", String::Decimal, false, 0},
        {"42UL", String::Decimal, true, 42},
        {"12lu", String::Decimal, true, 12},
        {"12uuu", String::Decimal, true, 12},
        {"-", String::Decimal, true, 0},
        {"-17", String::Decimal, true, -17},
        {"-0x1f", String::Hexadecimal, true, -31},
        {"1f", String::Hexadecimal, true, 31},
        {"0X1F", String::Hexadecimal, true, 31},
        {"f", String::Hexadecimal, true, 15},
        {"abc", String::Hexadecimal, true, 2748},
        {"0x", String::Hexadecimal, true, 0},
        {"0x1f", String::Decimal, false, 0},
        {"0x7fffffff", String::Decimal, true, 2147483647},
        {"0xffffffff", String::Decimal, true, -1},
        {"-0xffffffff", String::Decimal, true, -1},
        {"2147483647", String::Decimal, true, 2147483647},
        {"-2147483648", String::Decimal, true, std::numeric_limits<int>::min()},
    };
    for (const Case& c : cases) {
        int out = 99;
        EXPECT_EQ(String::parse(String(c.text), out, c.radix), c.ok) << c.text;
        EXPECT_EQ(out, c.value) << c.text;
    }
    unsigned int u = 0;
    EXPECT_TRUE(String::parse(String("-1"), u));
    EXPECT_EQ(u, 4294967295u);
    unsigned char byte = 0;
    EXPECT_TRUE(String::parse(String("-1"), byte));
    EXPECT_EQ(byte, 255);
    unsigned long big = 0;
    EXPECT_TRUE(String::parse(String("18446744073709551615"), big));
    EXPECT_EQ(big, ~0ul);
}

TEST(StringInteger, NarrowingIsARangeCheck)
{
    WarningCatcher catcher;
    signed char s8 = 0;
    EXPECT_TRUE(String::parse(String("1234"), s8));
    EXPECT_EQ(s8, -46);
    ASSERT_EQ(catcher.warnings().size(), 1u);
    EXPECT_EQ(catcher.warnings()[0], "Narrowed 1234 to Int8 (-46).");

    EXPECT_TRUE(String::parse(String("300"), s8));
    EXPECT_EQ(s8, 44);
    unsigned int u32 = 0;
    EXPECT_TRUE(String::parse(String("4294967296"), u32));
    EXPECT_EQ(u32, 0u);
    int i32 = 0;
    EXPECT_TRUE(String::parse(String("123456789"), i32, String::Hexadecimal));
    EXPECT_EQ(i32, 0x23456789);
    unsigned long u64 = 0;
    EXPECT_TRUE(String::parse(String("18446744073709551616"), u64));
    EXPECT_EQ(u64, 0u);
    unsigned char u8 = 0;
    EXPECT_TRUE(String::parse(String("256"), u8));
    EXPECT_EQ(u8, 0);
    ASSERT_EQ(catcher.warnings().size(), 6u);
    EXPECT_EQ(catcher.warnings()[1], "Narrowed 300 to Int8 (44).");
    EXPECT_EQ(catcher.warnings()[2], "Narrowed 4294967296 to UInt32 (0).");
    EXPECT_EQ(catcher.warnings()[3], "Narrowed 123456789 to Int32 (0x23456789).");

    // Values in range, with leading zeros or at the limits, are not narrowed.
    EXPECT_TRUE(String::parse(String("0001"), s8));
    EXPECT_EQ(s8, 1);
    EXPECT_TRUE(String::parse(String("-128"), s8));
    EXPECT_TRUE(String::parse(String("127"), s8));
    EXPECT_TRUE(String::parse(String("0xffffffff"), i32));
    EXPECT_TRUE(String::parse(String("-1"), u32));
    EXPECT_EQ(catcher.warnings().size(), 6u);
    EXPECT_TRUE(String::parse(String("128"), s8));
    EXPECT_TRUE(String::parse(String("-129"), s8));
    EXPECT_EQ(catcher.warnings().size(), 8u);
}

TEST(StringInteger, ColoursAndStreams)
{
    hv::math::Argb8 argb {7};
    EXPECT_TRUE(String::parse(String("ff00ff00"), argb));
    EXPECT_EQ(argb.value, 0xFF00FF00u);
    hv::math::ColorRef ref {7};
    EXPECT_TRUE(String::parse(String("0xFF00FF00"), ref));
    EXPECT_EQ(ref.value, 0xFF00FF00u);
    EXPECT_FALSE(String::parse(String("red"), ref));
    EXPECT_EQ(ref.value, 0u);

    EXPECT_STREQ(String(static_cast<signed char>(65)).buf(), "65");
    EXPECT_STREQ(String('A').buf(), "A");
    EXPECT_STREQ(String(-5L).buf(), "-5");
    String x("x");
    x << static_cast<unsigned char>(65) << 7 << ~0ul;
    EXPECT_STREQ(x.buf(), "x65718446744073709551615");
    int out = 0;
    short second = 0;
    String("12") >> out >> second;
    EXPECT_EQ(out, 12);
    EXPECT_EQ(second, 12);
    String("bad") >> out;
    EXPECT_EQ(out, 0);
}

TEST(StringReal, FormatKeepsEverySignificantDigit)
{
    struct Case {
        String text;
        const char* expected;
    } cases[] = {
        {String::format(1.5), "1.5"},
        {String::format(100.0), "100"},
        {String::format(0.1), "0.1"},
        {String::format(1.0 / 3.0), "0.333333333333"},
        {String::format(2.000000000001), "2.000000000001"},
        {String::format(-0.0), "-0"},
        {String::format(-1e-13), "-0"},
        {String::format(1e-13), "0"},
        {String::format(1e20), "100000000000000000000"},
        {String::format(0.1f), "0.1"},
        {String::format(3.14159f), "3.14159"},
        {String::format(1.000001f), "1.000001"},
        {String::format(0.05, 2), "0.05"},
        {String::format(1.05, 2), "1.05"},
        {String::format(0.25, 2), "0.25"},
        {String::format(1.25, -3), "1"},
        {String::format(1.25, 0), "1"},
        {String::format(2.5, 0), "2"},
        {String::format(1.0, 40), "1"},
        {String::format(10.0, 3), "10"},
        {String::format(std::numeric_limits<double>::infinity()), "inf"},
        {String(2.5), "2.5"},
        {String(0.5f), "0.5"},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.text.buf(), c.expected);
}

// Every value formats as the exact rounding to its decimals with the trailing zeros, then a bare point,
// dropped: short decimals, integers, values near the rounding limits and random bit patterns.
TEST(StringReal, FormatEqualsTheExactRoundingTrimmed)
{
    auto reference = [](double v, int decimals) {
        std::string t = fmt::format("{:.{}f}", v, decimals);
        const std::size_t point = t.find('.');
        if (point != std::string::npos)
            while (t.size() > point && (t.back() == '0' || t.back() == '.')) t.pop_back();
        return t;
    };
    std::vector<double> values = {0.0, -0.0, 0.1, -0.1, 0.3, 1e-12, 5e-13, 4.9999999999e-13, 1.0000000000005,
        2047.999999999999, 2048.000000000001, 4095.5, 1e14 + 0.5, 999999999999999.9, 1e15, 123456789.123,
        0.000001, 0.0000005, 1.0 / 3.0, 2.0 / 3.0, 1e-300, 1e300, -2.5, 2.5, 0.125, 1.05, 0.015};
    std::mt19937_64 bits(7);
    for (int i = 0; i < 4000; ++i) {
        double v;
        const uint64_t b = bits();
        std::memcpy(&v, &b, sizeof v);
        if (!std::isfinite(v)) continue;
        values.push_back(v);
        // Magnitudes where the short path can answer, with few and with many decimals.
        const double scale = std::ldexp(1.0, static_cast<int>(b % 40) - 20);
        values.push_back(std::round(static_cast<double>(b >> 40) / 1000.0) * 0.001 * scale);
        values.push_back(static_cast<double>(static_cast<int64_t>(b >> 20)) * 1e-6);
        values.push_back(static_cast<double>(b >> 11) / static_cast<double>(1ull << 53) * scale);
    }
    for (const int decimals : {0, 2, 6, 12, 17, 24})
        for (const double v : values)
            EXPECT_EQ(std::string(String::format(v, decimals).buf()), reference(v, decimals))
                << fmt::format("{:a} at {} decimals", v, decimals);
}

TEST(StringReal, ParseAcceptsOnlyOneWholeNumber)
{
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"1.5", true, 1.5},
        {"1e3", true, 1000},
        {"-2.5E-1", true, -0.25},
        {"+7", true, 7},
        {".5", true, 0.5},
        {"5.", true, 5},
        {"1e999", true, INFINITY},
        {"inf", true, INFINITY},
        {"-INF", true, -INFINITY},
        {"infinity", false, 0},
        {"1.5.2", false, 0},
        {"1-2", false, 0},
        {".", false, 0},
        {"e", false, 0},
        {"-", false, 0},
        {"1e", false, 0},
        {"1,5", false, 0},
        {" 1.5", false, 0},
        {"1.5 ", false, 0},
        {"0x10", false, 0},
        {"", false, 0},
        {"nan(1)", false, 0},
    };
    for (const Case& c : cases) {
        double out = 42;
        EXPECT_EQ(String::parse(String(c.text), out), c.ok) << c.text;
        EXPECT_EQ(out, c.ok ? c.value : 42.0) << c.text;
    }
    double nan = 0;
    EXPECT_TRUE(String::parse(String("NaN"), nan));
    EXPECT_TRUE(std::isnan(nan));
    float f = 0;
    EXPECT_TRUE(String::parse(String("3.4e39"), f));
    EXPECT_EQ(f, std::numeric_limits<float>::infinity());
    EXPECT_TRUE(String::parse(String("0.1"), f));
    EXPECT_EQ(f, 0.1f);
    double d = 0;
    String("2.25") >> d;
    EXPECT_EQ(d, 2.25);
}

TEST(StringReal, IndependentOfTheProcessLocale)
{
    const char* comma = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if (std::setlocale(LC_NUMERIC, name)) {
            comma = name;
            break;
        }
    std::string dir;
    if (!comma) {
        // Compile a German locale into a scratch folder when none is installed.
        char pattern[] = "/tmp/hv_locale_XXXXXX";
        if (mkdtemp(pattern)) {
            dir = pattern;
            const std::string cmd = "localedef -i de_DE -f UTF-8 " + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
            if (std::system(cmd.c_str()) == 0) {
                setenv("LOCPATH", dir.c_str(), 1);
                if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) comma = "de_DE.UTF-8";
            }
        }
    }
    if (!comma || std::localeconv()->decimal_point[0] != ',') {
        std::setlocale(LC_NUMERIC, "C");
        GTEST_SKIP() << "no locale with a decimal comma available";
    }
    EXPECT_STREQ(String::format(1.5).buf(), "1.5");
    double d = 0;
    EXPECT_TRUE(String::parse(String("2.75"), d));
    EXPECT_EQ(d, 2.75);
    EXPECT_FALSE(String::parse(String("2,75"), d));
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), comma); // still in force
    EXPECT_EQ(std::localeconv()->decimal_point[0], ',');
    std::setlocale(LC_NUMERIC, "C");
    if (!dir.empty()) {
        unsetenv("LOCPATH");
        std::system(("rm -rf " + dir).c_str());
    }
}
