// Values read into inputs at and past their declared hard ranges and their types' ranges: a scene
// file keeps a value past the declared range with a warning and refuses one its input's type
// cannot hold; a strict read (a user's override) fails on either and on a number that is not finite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "tests/didod_sdk/CodecTestSupport.h"

using namespace codectest;

namespace {

// "level" and "count" unsigned, "offset" signed, "gain" and "free" real, "shift" a vector, "place"
// a transform; "count" and "free" declare no range.
const char* const kRangeDefs = R"({
  "libInfo": {"name": "ranges", "prefix": "r", "version": "1", "sdkVersion": "1"},
  "node": {"inputs": {"name": {"type": "string"}, "_libID": {"type": "string"}, "_libPrefix": {"type": "string"}}},
  "lim": {
    "inputs": {
      "level": {"type": "uint", "value": 12, "min": 1, "max": 100},
      "count": {"type": "uint", "value": 7},
      "offset": {"type": "int", "value": 0, "min": -5, "max": 5},
      "gain": {"type": "real", "value": 1, "min": 0, "max": 1e11, "smax": 10},
      "free": {"type": "real", "value": 2},
      "shift": {"type": "vec2", "value": 0, "min": -1, "max": 1},
      "place": {"type": "mat4", "min": -1e11, "max": 1e11},
      "steps": {"type": "object[]", "inputs": {"level": {"type": "uint", "value": 12, "min": 1, "max": 100}}}
    }
  }
})";

class RangeScene : public DefScene {
public:
    explicit RangeScene(const std::string& defs = kRangeDefs)
    {
        m_ok = get()->parseDefs(hv::String(defs.c_str()));
    }
    bool defsLoaded() const { return m_ok; }

private:
    bool m_ok = false;
};

// What reading one value does.
enum class Read {
    Stored,  // stored without a range message
    Warned,  // stored, with a warning that names the range
    Refused, // not stored, with an error; the read goes on
    Failed,  // not stored, and the parse fails (strict reads)
    Ignored, // not stored, without a range message (a word taken as a node's name)
};

std::string joined(const LogLines& log)
{
    std::string text;
    for (const std::string& line : log.lines()) text += line + "\n";
    return text;
}

// The first number of an input's value.
double firstNumber(const hv::didod_sdk::impl::AttrValue& v)
{
    switch (v.type()) {
    case AttrType::Int:
        return double(v.p.intValue);
    case AttrType::UInt:
        return double(v.p.uintValue);
    default:
        return v.p.components[0];
    }
}

} // namespace

TEST(QsaRanges, ValuesAtAndPastTheLimitsOfUnsignedRealAndVectorInputs)
{
    const double inf = HUGE_VAL;
    const struct {
        const char* input;
        const char* value;
        Read file, strict;
        double stored;          // the first number stored when the value is stored; NaN: a NaN
        const char* said;       // what the scene file's read says, before its closing words
        const char* strictSaid; // what the strict read says; null: the same
    } rows[] = {
        {"level", "1", Read::Stored, Read::Stored, 1, "", nullptr},
        {"level", "100", Read::Stored, Read::Stored, 100, "", nullptr},
        {"level", "100u", Read::Stored, Read::Stored, 100, "", nullptr},
        {"level", "0", Read::Warned, Read::Failed, 0,
            "0 is outside the range of UInt @ a.level (from 1 to 100)", nullptr},
        {"level", "101", Read::Warned, Read::Failed, 101,
            "101 is outside the range of UInt @ a.level (from 1 to 100)", nullptr},
        {"level", "101u", Read::Warned, Read::Failed, 101,
            "101u is outside the range of UInt @ a.level (from 1 to 100)", nullptr},
        {"level", "-1", Read::Refused, Read::Failed, 0,
            "cannot store -1 (a negative number) in UInt @ a.level", nullptr},
        {"level", "-0.5", Read::Refused, Read::Failed, 0,
            "cannot store -0.5 (a negative number) in UInt @ a.level", nullptr},
        {"level", "-inf", Read::Refused, Read::Failed, 0,
            "cannot store -inf (not a finite number) in UInt @ a.level", nullptr},
        {"level", "1e300", Read::Refused, Read::Failed, 0,
            "cannot store 1e300 (beyond the largest uint) in UInt @ a.level", nullptr},
        {"count", "1e19", Read::Stored, Read::Stored, 1e19, "", nullptr},
        {"level", "2.5", Read::Stored, Read::Failed, 3, "",
            "cannot store 2.5 (not a whole number) in UInt @ a.level"},
        {"count", "-1", Read::Refused, Read::Failed, 0,
            "cannot store -1 (a negative number) in UInt @ a.count", nullptr},
        {"count", "5000000", Read::Stored, Read::Stored, 5000000, "", nullptr},
        {"offset", "-5", Read::Stored, Read::Stored, -5, "", nullptr},
        {"offset", "-6", Read::Warned, Read::Failed, -6,
            "-6 is outside the range of Int @ a.offset (from -5 to 5)", nullptr},
        {"offset", "18446744073709551615u", Read::Refused, Read::Failed, 0,
            "cannot store 18446744073709551615u (beyond the largest int) in Int @ a.offset", nullptr},
        {"gain", "0", Read::Stored, Read::Stored, 0, "", nullptr},
        {"gain", "1e11", Read::Stored, Read::Stored, 1e11, "", nullptr},
        {"gain", "1e20", Read::Warned, Read::Failed, 1e20,
            "1e20 is outside the range of Real @ a.gain (from 0 to 1e+11)", nullptr},
        {"gain", "-1e-300", Read::Warned, Read::Failed, -1e-300,
            "-1e-300 is outside the range of Real @ a.gain (from 0 to 1e+11)", nullptr},
        {"gain", "1e999f", Read::Warned, Read::Failed, inf,
            "1e999f is outside the range of Real @ a.gain (from 0 to 1e+11)",
            "1e999f is not a finite number, for Real @ a.gain"},
        {"gain", "-nanf", Read::Warned, Read::Failed, NAN,
            "-nanf is outside the range of Real @ a.gain (from 0 to 1e+11)",
            "-nanf is not a finite number, for Real @ a.gain"},
        {"free", "1e300", Read::Stored, Read::Stored, 1e300, "", nullptr},
        {"free", "1e999f", Read::Stored, Read::Failed, inf, "",
            "1e999f is not a finite number, for Real @ a.free"},
        {"free", "nan", Read::Ignored, Read::Failed, 0, "", "nan is not a finite number, for Real @ a.free"},
        {"free", "inf", Read::Ignored, Read::Failed, 0, "", "inf is not a finite number, for Real @ a.free"},
        {"shift", "vec2(1 -1)", Read::Stored, Read::Stored, 1, "", nullptr},
        {"shift", "vec2(0 1.5)", Read::Warned, Read::Failed, 0,
            "vec2(0 1.5) is outside the range of Vec2 @ a.shift (from -1 to 1)", nullptr},
        {"shift", "-2.0", Read::Warned, Read::Failed, -2,
            "-2.0 is outside the range of Vec2 @ a.shift (from -1 to 1)", nullptr},
        // A transform's entries are left to the renderer's placement guard.
        {"place", "mat4(1 0 0 0 0 1 0 0 0 0 1 0 1e12 0 0 1)", Read::Stored, Read::Stored, 1, "", nullptr},
    };
    for (const auto& row : rows)
        for (const bool strict : {false, true}) {
            const std::string statement = std::string(".") + row.input + " = " + row.value + ";";
            SCOPED_TRACE(statement + (strict ? " (strict)" : " (scene file)"));
            RangeScene s;
            ASSERT_TRUE(s.defsLoaded());
            s->setStrictValues(strict);
            LogLines log;
            // Node b after the statement: made unless the statement failed the parse.
            const bool parsed = hv::didod_sdk::impl::parseQsaText(
                s.get(), hv::String(("lim a:\n  " + statement + "\nlim b:\n  .free = 4;\n").c_str()));
            const Read expected = strict ? row.strict : row.file;
            EXPECT_EQ(parsed, expected != Read::Failed);
            Node* a = static_cast<Node*>(s->findNode(hv::String("a")));
            ASSERT_NE(a, nullptr);
            const double now = firstNumber(a->parseInputPath(hv::String(row.input))->value());
            const double before = firstNumber(s.def("lim")->parseInputPath(hv::String(row.input))->value());
            if (expected != Read::Stored && expected != Read::Warned)
                EXPECT_EQ(now, before);
            else if (std::isnan(row.stored))
                EXPECT_TRUE(std::isnan(now)) << now;
            else
                EXPECT_EQ(now, row.stored);
            const std::string said = strict && row.strictSaid ? row.strictSaid : row.said;
            switch (expected) {
            case Read::Stored:
            case Read::Ignored:
                EXPECT_FALSE(log.contains("RANGE")) << joined(log);
                break;
            case Read::Warned:
                EXPECT_TRUE(log.contains(hv::LogType::Warning, "RANGE WARNING (2,")
                    && log.contains(said + "; the value is kept."))
                    << joined(log);
                break;
            case Read::Refused:
                EXPECT_TRUE(log.contains(hv::LogType::Warning, "RANGE WARNING (2,")
                    && log.contains(said + "; the input keeps its value."))
                    << joined(log);
                break;
            case Read::Failed:
                EXPECT_TRUE(log.contains(hv::LogType::Error, "RANGE ERROR (2,") && log.contains(said + "."))
                    << joined(log);
                break;
            }
            // A refused value leaves the read going; a failed one ends it.
            Node* b = static_cast<Node*>(s->findNode(hv::String("b")));
            EXPECT_EQ(b != nullptr, expected != Read::Failed);
        }
}

// Only the limits a definition gives bound a value; the completed ones ("min" 0 and "max" 1 for an
// input that declares none) do not. A copy of the record keeps them.
TEST(QsaRanges, OnlyDeclaredLimitsBound)
{
    RangeScene s;
    ASSERT_TRUE(s.defsLoaded());
    Node* def = s.def("lim");
    const auto* free = def->parseInputPath(hv::String("free"))->info();
    const auto* gain = def->parseInputPath(hv::String("gain"))->info();
    ASSERT_TRUE(free && gain);
    EXPECT_FALSE(free->declaresRange());
    EXPECT_TRUE(free->withinHardRange(hv::didod_sdk::impl::AttrValue::fromReal(-1e300)));
    EXPECT_TRUE(gain->declaresMin() && gain->declaresMax());
    EXPECT_EQ(std::string(gain->hardRangeText().buf()), "from 0 to 1e+11");
    EXPECT_FALSE(gain->withinHardRange(hv::didod_sdk::impl::AttrValue::fromReal(NAN)));
    hv::didod_sdk::impl::AttrInfo* copy = gain->copy();
    copy->incRef();
    EXPECT_TRUE(copy->declaresMin() && copy->declaresMax());
    copy->decRef();
}

// A binary scene file keeps a value past its input's declared range with the same warning.
TEST(QsaRanges, ABinarySceneFileKeepsAValuePastTheRangeWithAWarning)
{
    const std::string path = tempFile("range.qsx");
    {
        RangeScene s;
        ASSERT_TRUE(s.defsLoaded());
        ASSERT_TRUE(hv::didod_sdk::impl::parseQsaText(s.get(), hv::String("lim a:\n  .gain = 1e20;\n")));
        ASSERT_TRUE(writeQsxOf(s.get(), path, false));
    }
    RangeScene s;
    ASSERT_TRUE(s.defsLoaded());
    LogLines log;
    EXPECT_TRUE(readQsxInto(s.get(), path));
    std::remove(path.c_str());
    double gain = 0;
    Node* a = static_cast<Node*>(s->findNode(hv::String("a")));
    ASSERT_NE(a, nullptr);
    a->parseInputPath(hv::String("gain"))->asReal(gain, false, nullptr);
    EXPECT_EQ(gain, 1e20);
    EXPECT_TRUE(log.contains(hv::LogType::Warning, "RANGE WARNING (file offset ")
        && log.contains("is outside the range of Real @ a.gain (from 0 to 1e+11); the value is kept."))
        << joined(log);
}

// One scene reads alike as text and as a binary file: each number its input's type cannot hold is
// refused with the same message, each one past its input's range kept with the same warning, for
// an input of the node and one inside an array alike. The binary file was written when the
// definitions gave "level" and "count" signed types, as a file from before a definition changed
// holds them.
TEST(QsaRanges, ASceneReadsAlikeAsTextAndAsBinary)
{
    std::string signedDefs = kRangeDefs;
    for (const char* name : {"\"level\"", "\"count\""}) {
        const std::string input = name;
        const std::string from = input + ": {\"type\": \"uint\"", to = input + ": {\"type\": \"int\"";
        for (size_t at = signedDefs.find(from); at != std::string::npos; at = signedDefs.find(from, at))
            signedDefs.replace(at, from.size(), to);
    }
    ASSERT_EQ(signedDefs.find("uint"), std::string::npos);
    const struct {
        const char* input;
        const char* value;
        Read read;
        const char* said;       // before its closing words
        const char* binarySaid; // what the binary read says when it differs: a real as its file stores it
    } rows[] = {
        {"level", "-1", Read::Refused, "cannot store -1 (a negative number) in UInt @ a.level", nullptr},
        {"count", "-7", Read::Refused, "cannot store -7 (a negative number) in UInt @ a.count", nullptr},
        {"steps[0].level", "-1", Read::Refused,
            "cannot store -1 (a negative number) in UInt @ a.steps[0].level", nullptr},
        {"level", "101", Read::Warned, "101 is outside the range of UInt @ a.level (from 1 to 100)", nullptr},
        {"steps[0].level", "0", Read::Warned,
            "0 is outside the range of UInt @ a.steps[0].level (from 1 to 100)", nullptr},
        {"gain", "1e20", Read::Warned, "1e20 is outside the range of Real @ a.gain (from 0 to 1e+11)",
            "1e+20f is outside the range of Real @ a.gain (from 0 to 1e+11)"},
        {"steps[0].level", "50", Read::Stored, "", nullptr},
    };
    const std::string path = tempFile("alike.qsx");
    for (const auto& row : rows) {
        const std::string text = std::string("lim a:\n  .") + row.input + " = " + row.value + ";\n";
        SCOPED_TRACE(text);
        double read[2] = {0, 0};
        for (const bool binary : {false, true}) {
            if (binary) {
                RangeScene writer(signedDefs);
                ASSERT_TRUE(writer.defsLoaded());
                ASSERT_TRUE(hv::didod_sdk::impl::parseQsaText(writer.get(), hv::String(text.c_str())));
                hv::File f;
                ASSERT_TRUE(f.open(hv::String(path.c_str()), hv::File::Write, hv::File::Binary));
                ASSERT_TRUE(hv::didod_sdk::impl::writeQsxFile(writer.get(), f, false));
            }
            RangeScene s;
            ASSERT_TRUE(s.defsLoaded());
            LogLines log;
            if (binary) {
                hv::File f;
                ASSERT_TRUE(f.open(hv::String(path.c_str()), hv::File::Read, hv::File::Binary));
                EXPECT_TRUE(hv::didod_sdk::impl::readQsxMagic(f)
                    && hv::didod_sdk::impl::readQsxFile(s.get(), f, nullptr));
            } else {
                EXPECT_TRUE(hv::didod_sdk::impl::parseQsaText(s.get(), hv::String(text.c_str())));
            }
            const std::string at = binary ? "(file offset " : "(2,";
            const std::string said = binary && row.binarySaid ? row.binarySaid : row.said;
            switch (row.read) {
            case Read::Stored:
                EXPECT_FALSE(log.contains("RANGE")) << joined(log);
                break;
            case Read::Warned:
                EXPECT_TRUE(log.contains(hv::LogType::Warning, "RANGE WARNING " + at)
                    && log.contains(said + "; the value is kept."))
                    << joined(log);
                break;
            default:
                EXPECT_TRUE(log.contains(hv::LogType::Warning, "RANGE WARNING " + at)
                    && log.contains(said + "; the input keeps its value."))
                    << joined(log);
            }
            Node* a = static_cast<Node*>(s->findNode(hv::String("a")));
            ASSERT_NE(a, nullptr);
            auto* input = a->parseInputPath(hv::String(row.input));
            ASSERT_NE(input, nullptr);
            read[binary] = firstNumber(input->value());
        }
        EXPECT_EQ(read[0], read[1]);
    }
    std::remove(path.c_str());
}
