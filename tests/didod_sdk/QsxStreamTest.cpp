// Binary scene files: layout, and damaged or crafted streams that end with a clear error.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/didod_sdk/CodecTestSupport.h"
#include "tests/didod_sdk/LeBytes.h"
#include "didod_sdk/interfaces/IOutput.h"

using namespace codectest;

namespace {

std::string str(const std::string& t) { return le<uint64_t>(t.size()) + t; }
const std::string kReserved32(32, '\xFF');
std::string header()
{
    return "QSX" + le<uint64_t>(20260424) + str("2026-01-01T00:00:00+0000") + std::string(256, '\xFF');
}
std::string create(const std::string& t, const std::string& n)
{
    return le<uint32_t>(1) + str(t) + str(n) + kReserved32;
}
std::string assign(uint32_t tag, const std::string& path, const std::string& value = "")
{
    return le<uint32_t>(2) + le<uint32_t>(tag) + str(path) + kReserved32 + value;
}
std::string buffer(uint32_t type, uint64_t count, const std::string& data)
{
    return le<uint32_t>(type) + le<uint64_t>(count) + le<uint32_t>(12) + le<uint32_t>(0) + data;
}

struct Outcome {
    bool ok;
    std::vector<std::string> lines;
};

Outcome readBytes(CodecScene& s, const std::string& bytes)
{
    const std::string path = tempFile("stream.qsx");
    writeBytes(path, bytes);
    LogLines log;
    Outcome o {s.readQsx(path), {}};
    o.lines = log.lines();
    std::remove(path.c_str());
    return o;
}

bool has(const Outcome& o, const std::string& text)
{
    for (const auto& l : o.lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

} // namespace

TEST(QsxStream, EmptySceneIsMagicHeaderAndEndRecord)
{
    CodecScene s;
    const std::string path = tempFile("empty.qsx");
    ASSERT_TRUE(s.writeQsx(path, false));
    const std::string bytes = codectest::readBytes(path);
    std::remove(path.c_str());
    ASSERT_GE(bytes.size(), 3u + 8 + 8 + 256);
    uint64_t timeLength = 0;
    std::memcpy(&timeLength, bytes.data() + 11, 8);
    // The reserved block opens with the mark of a stream that ends with its end record.
    EXPECT_EQ(bytes.size(), 3 + 8 + 8 + timeLength + 256 + assign(18, "").size());
    EXPECT_EQ(bytes.substr(0, 3), "QSX");
    EXPECT_EQ(bytes.substr(19 + timeLength, 8), "QSX-END1");
    EXPECT_EQ(bytes.substr(bytes.size() - assign(18, "").size()), assign(18, ""));
    CodecScene back;
    EXPECT_TRUE(readBytes(back, bytes).ok);
}

TEST(QsxStream, DamagedAndCraftedStreams)
{
    const std::string real = assign(4, "a.r", le<double>(2.5));
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"magic only", "QSX", "Failed to read value: file.version (pos: 3"},
        {"cut inside a value", header() + create("item", "a") + assign(4, "a.r", "\x01\x02"),
            "Failed to parse QSX assign command."},
        {"unknown command", header() + le<uint32_t>(5), "Unrecognized QSX command '5' near file offset"},
        {"tag Null", header() + create("item", "a") + assign(0, "a.r"),
            "Failed to parse QSX assign command."},
        {"tag above Object", header() + create("item", "a") + assign(19, "a.r"), "unknown value type 19"},
        {"assign to a missing node", header() + assign(4, "zz.r", le<double>(1)),
            "Failed to find node 'zz'."},
        {"assign to a node removed just before",
            header() + create("item", "a") + assign(4, "a.r", le<double>(1)) + le<uint32_t>(4) + str("a")
                + kReserved32 + assign(4, "a.r", le<double>(2)),
            "Failed to find node 'a'."},
        {"string longer than the file", header() + le<uint32_t>(1) + le<uint64_t>(1ull << 40) + "x",
            "Failed to parse QSX create node command."},
        {"buffer count beyond the file",
            header() + create("item", "a") + assign(16, "a.pts", buffer(17, 1ull << 40, "")),
            "more than the file holds"},
        {"buffer count above the bytes left", // 1,000 Vec3f (12,000 bytes) with 200 bytes behind them
            header() + create("item", "a") + assign(16, "a.pts", buffer(17, 1000, std::string(200, '\0'))),
            "more than the file holds"},
        {"buffer count overflowing",
            header() + create("item", "a") + assign(16, "a.pts", buffer(17, ~0ull / 4, "")),
            "more than the file holds"},
        {"element type without size", header() + create("item", "a") + assign(16, "a.pts", buffer(60, 3, "")),
            "without a size"},
        {"packed block of another length",
            header() + create("item", "a")
                + assign(16, "a.bytes",
                    buffer(3, 3, ".1." + le<uint64_t>(1000) + "." + le<uint64_t>(5) + ".xxxxx")),
            "does not hold 3 bytes"},
        {"removing a missing node", header() + le<uint32_t>(4) + str("ghost") + kReserved32,
            "Failed to find node 'ghost' for removal from scene."},
        {"array index beyond the limit",
            header() + create("item", "a") + assign(17, "a.shapes")
                + assign(15, "a.shapes[4000000000]", str("a")),
            "Invalid array index in a.shapes[4000000000]"},
        {"array index of 20 digits",
            header() + create("item", "a") + assign(17, "a.shapes")
                + assign(15, "a.shapes[18446744073709551616]", str("a")),
            "Invalid array index in a.shapes[18446744073709551616]"},
        {"signed array index",
            header() + create("item", "a") + assign(17, "a.shapes") + assign(15, "a.shapes[-1]", str("a")),
            "Invalid element index in path: a.shapes[-1]"},
        {"end promised but missing",
            "QSX" + le<uint64_t>(20260424) + str("t") + "QSX-END1" + std::string(248, '\xFF')
                + create("item", "a"),
            "The scene stream ends before its end record"},
        {"data after the end record",
            "QSX" + le<uint64_t>(20260424) + str("t") + "QSX-END1" + std::string(248, '\xFF') + assign(18, "")
                + create("item", "a"),
            "Data follows the end record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CodecScene s;
        const Outcome o = readBytes(s, c.bytes);
        EXPECT_FALSE(o.ok);
        EXPECT_TRUE(has(o, c.message)) << (o.lines.empty() ? "" : o.lines.back());
    }
    (void)real;
}

TEST(QsxStream, BadValuesAreDroppedAndReadingGoesOn)
{
    CodecScene s;
    const Outcome o = readBytes(s,
        header() + create("item", "a") + assign(4, "a.b", le<double>(1))
            + assign(1, "a.r", std::string(1, '\x01')) + assign(2, "a.extra", le<int64_t>(9))
            + assign(4, "a.steps[3].w", le<double>(2)));
    EXPECT_TRUE(o.ok);
    EXPECT_TRUE(has(o, "Attempting to change a.b from Bool to Real."));
    EXPECT_TRUE(has(o, "Failed to find or create 'a.b' as Real"));
    double r = 0;
    s.input("a", "r")->asReal(r, false, nullptr);
    EXPECT_EQ(r, 1.0);
    long extra = 0;
    EXPECT_TRUE(s.input("a", "extra")->asInt(extra, false, nullptr));
    EXPECT_EQ(extra, 9);
    EXPECT_EQ(s.input("a", "steps")->inputCount(), 4u);
}

TEST(QsxStream, ReferencesAndConnectionsResolveAfterTheLastCommand)
{
    CodecScene s;
    const std::string connect = le<uint32_t>(3) + str("a.r") + str("b.out") + kReserved32;
    const Outcome o = readBytes(s,
        header() + create("item", "a") + assign(15, "a.ref", str("b")) + connect + create("leaf", "b")
            + create("item", "c") + assign(15, "c.ref", str("b")) + le<uint32_t>(4) + str("c") + kReserved32);
    EXPECT_TRUE(o.ok);
    hv::didod_sdk::interfaces::INode* ref = nullptr;
    s.input("a", "ref")->asNode(ref, false, nullptr);
    EXPECT_EQ(ref, s.node("b"));
    ASSERT_TRUE(s.input("a", "r")->output());
    EXPECT_TRUE(has(o, "Skipping the node reference of c.ref: its node was removed."));
}

// Values read onto a node mark it and its scene changed, also when the stream ends or a remove
// record follows right after them.
TEST(QsxStream, ReadValuesMarkTheirNodesChanged)
{
    const std::string removeB = le<uint32_t>(4) + str("b") + kReserved32;
    const std::string values = create("item", "a") + assign(4, "a.r", le<double>(7.5));
    for (const std::string& tail : {std::string(), removeB}) {
        CodecScene s;
        ASSERT_TRUE(s.parse("item a;\nitem b;\n"));
        s.node("a")->setDirty(false);
        const unsigned long before = s.get()->changeStamp();
        ASSERT_TRUE(readBytes(s, header() + values + tail).ok);
        EXPECT_TRUE(s.node("a")->dirtyFlag());
        EXPECT_GT(s.get()->changeStamp(), before);
        double r = 0;
        s.input("a", "r")->asReal(r, false, nullptr);
        EXPECT_EQ(r, 7.5);
    }
}

TEST(QsxStream, BuffersKeepEveryBit)
{
    CodecScene s;
    ASSERT_TRUE(s.parse("leaf a;\n"));
    const float f[] = {1e-7f, -0.0f, 3.4028235e38f, 1.17549435e-38f};
    const double d[] = {0.1, 5e-324, -1e300};
    Node* a = s.node("a");
    a->createInput(hv::String("f"), AttrType::Buffer)
        ->setBuffer(hv::BufRef {(void*)f, hv::DataType::Float, 4, 0, 0, false});
    a->createInput(hv::String("d"), AttrType::Buffer)
        ->setBuffer(hv::BufRef {(void*)d, hv::DataType::Double, 3, 0, 0, false});
    const std::string path = tempFile("bits.qsx");
    ASSERT_TRUE(s.writeQsx(path, true));
    CodecScene back;
    ASSERT_TRUE(back.readQsx(path));
    std::remove(path.c_str());
    hv::BufRef bf, bd;
    ASSERT_TRUE(back.input("a", "f")->asBuffer(bf, false, nullptr));
    ASSERT_TRUE(back.input("a", "d")->asBuffer(bd, false, nullptr));
    EXPECT_EQ(std::memcmp(static_cast<char*>(bf.ptr) + bf.offset, f, sizeof f), 0);
    EXPECT_EQ(std::memcmp(static_cast<char*>(bd.ptr) + bd.offset, d, sizeof d), 0);
    EXPECT_EQ(back.hash(), s.hash());
}

// The reader takes its fields from a window over the file: fields that straddle its edges, a text
// longer than it and buffers past it come back whole.
TEST(QsxStream, FieldsAcrossTheReadWindowComeBackWhole)
{
    CodecScene s;
    const int nodes = 3000;
    std::string text;
    for (int i = 0; i < nodes; ++i) text += "leaf n" + std::to_string(i) + ";\n";
    ASSERT_TRUE(s.parse(text));
    for (int i = 0; i < nodes; ++i)
        s.node(("n" + std::to_string(i)).c_str())
            ->createInput(hv::String("t"), AttrType::String)
            ->setString(hv::String(("text " + std::to_string(i)).c_str()));
    const std::string longText(200000, 'q');
    Node* a = s.node("n0");
    a->createInput(hv::String("long"), AttrType::String)->setString(hv::String(longText.c_str()));
    std::vector<double> big(100000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = double(i) * 0.5;
    a->createInput(hv::String("big"), AttrType::Buffer)
        ->setBuffer(hv::BufRef {big.data(), hv::DataType::Double, big.size(), 0, 0, false});
    const std::string path = tempFile("window.qsx");
    ASSERT_TRUE(s.writeQsx(path, true));
    CodecScene back;
    ASSERT_TRUE(back.readQsx(path));
    std::remove(path.c_str());
    for (int i : {1, 1234, nodes - 1}) {
        hv::String t;
        ASSERT_TRUE(back.input(("n" + std::to_string(i)).c_str(), "t")->asString(t, false, nullptr));
        EXPECT_EQ(std::string(t.buf()), "text " + std::to_string(i));
    }
    hv::String l;
    ASSERT_TRUE(back.input("n0", "long")->asString(l, false, nullptr));
    EXPECT_EQ(std::string(l.buf()), longText);
    hv::BufRef b;
    ASSERT_TRUE(back.input("n0", "big")->asBuffer(b, false, nullptr));
    ASSERT_EQ(b.count, big.size());
    EXPECT_EQ(std::memcmp(static_cast<char*>(b.ptr) + b.offset, big.data(), big.size() * sizeof(double)), 0);
    EXPECT_EQ(back.hash(), s.hash());
}
