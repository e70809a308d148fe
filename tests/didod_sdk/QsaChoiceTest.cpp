// Values an input does not take although their type fits: a choice an enum input does not offer
// and a node of a kind a node input does not accept. A scene file keeps the choice with a warning
// and its place (line and column, or a binary file's offset) and refuses the node with one; a
// strict read (a user's override) fails on either.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/didod_sdk/CodecTestSupport.h"
#include "didod_sdk/codec/QsaReader.h"
#include "didod_sdk/graph/GraphAccess.h"

using namespace codectest;

namespace {

const char* const kChoiceDefs = R"({
  "libInfo": {"name": "choices", "prefix": "c", "version": "1", "sdkVersion": "1"},
  "node": {"inputs": {"name": {"type": "string"}, "_libID": {"type": "string"}, "_libPrefix": {"type": "string"}}},
  "pad": {"inputs": {}},
  "bigPad": {"bases": ["pad"], "inputs": {}},
  "stone": {"inputs": {}},
  "pick": {
    "inputs": {
      "mode": {"type": "string", "value": "a", "enum": {"values": ["a", "b"]}},
      "ground": {"type": "node", "accepts": ["pad"]},
      "others": {"type": "node[]", "accepts": ["pad"]}
    }
  }
})";

class ChoiceScene : public DefScene {
public:
    ChoiceScene() { m_ok = get()->parseDefs(hv::String(kChoiceDefs)); }
    bool defsLoaded() const { return m_ok; }

private:
    bool m_ok = false;
};

std::string joined(const LogLines& log)
{
    std::string text;
    for (const std::string& line : log.lines()) text += line + "\n";
    return text;
}

// What the input of node "a" holds: the choice's text, or the name of the node it refers to
// ("" for none).
std::string held(Scene* s, const char* path)
{
    Node* a = static_cast<Node*>(s->findNode(hv::String("a")));
    if (!a) return "(no node a)";
    Input* in = static_cast<Input*>(a->parseInputPath(hv::String(path)));
    if (!in) return "";
    if (in->type() == AttrType::String) {
        hv::String text;
        in->asString(text, false, nullptr);
        return text.buf();
    }
    hv::didod_sdk::interfaces::INode* n = hv::didod_sdk::impl::storedNode(in);
    return n ? n->name().buf() : "";
}

} // namespace

TEST(QsaChoices, AFileWarnsWithItsPlaceAndAStrictReadFails)
{
    const struct {
        const char* what;
        const char* text;
        const char* path; // the input of node a
        std::string held; // what a scene file leaves in it
        const char* kind; // the message's kind in a file ("" none), then its place
        const char* said; // before its closing words
    } rows[] = {
        {"an unknown choice", "pick a:\n  .mode = \"c\";\n", "mode", "c", "ENUM WARNING (2,",
            "'c' is not a choice of String @ a.mode"},
        {"a node of another kind", "stone s;\npick a:\n  .ground = s;\n", "ground", "", "TYPE WARNING (3,",
            "expected a node of kind pad @ a.ground but found the node s (stone)"},
        {"a node of another kind made later", "pick a:\n  .ground = s;\nstone s;\n", "ground", "",
            "TYPE WARNING (2,", "expected a node of kind pad @ a.ground but found the node s (stone)"},
        {"an element of another kind", "stone s;\npick a:\n  .others[*] = s;\n", "others[0]", "",
            "TYPE WARNING (3,", "expected a node of kind pad @ a.others[0] but found the node s (stone)"},
        {"a node of a derived kind", "bigPad p;\npick a:\n  .ground = p;\n", "ground", "p", "", ""},
        {"a choice offered", "pick a:\n  .mode = \"b\";\n", "mode", "b", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        for (const bool strict : {false, true}) {
            SCOPED_TRACE(strict ? "strict" : "file");
            ChoiceScene s;
            ASSERT_TRUE(s.defsLoaded());
            s->setStrictValues(strict);
            LogLines log;
            const bool read = hv::didod_sdk::impl::parseQsaText(s.get(), hv::String(row.text));
            const std::string said = joined(log);
            if (!*row.kind) {
                EXPECT_TRUE(read) << said;
                EXPECT_EQ(held(s.get(), row.path), row.held);
                EXPECT_FALSE(log.contains(hv::LogType::Warning, "WARNING")) << said;
                continue;
            }
            if (strict) {
                EXPECT_FALSE(read) << said;
                EXPECT_TRUE(log.contains(hv::LogType::Error, "TYPE ERROR (")) << said;
                EXPECT_TRUE(log.contains(hv::LogType::Error, std::string(row.said) + ".")) << said;
                continue;
            }
            EXPECT_TRUE(read) << said;
            EXPECT_EQ(held(s.get(), row.path), row.held);
            EXPECT_TRUE(log.contains(hv::LogType::Warning, row.kind)) << said;
            const std::string words = std::string(row.kind).rfind("ENUM", 0) == 0
                ? std::string("setting non-existent enum value 'c' @ a.mode.")
                : std::string(row.said) + "; the input keeps its value.";
            EXPECT_TRUE(log.contains(hv::LogType::Warning, words)) << said;
        }
    }
}

// A binary scene file says the same with its offset: the choice is kept, the node refused.
TEST(QsaChoices, ABinaryFileWarnsWithItsOffset)
{
    const std::string path = tempFile("choices.qsx");
    {
        ChoiceScene s;
        ASSERT_TRUE(s.defsLoaded());
        ASSERT_TRUE(hv::didod_sdk::impl::parseQsaText(s.get(), hv::String("stone s;\npick a;\n")));
        Node* a = static_cast<Node*>(s->findNode(hv::String("a")));
        ASSERT_NE(a, nullptr);
        // The definitions of the file's writer took these.
        ASSERT_TRUE(a->parseInputPath(hv::String("mode"))->setString(hv::String("c")));
        ASSERT_TRUE(a->parseInputPath(hv::String("ground"))->setNode(s->findNode(hv::String("s"))));
        ASSERT_TRUE(writeQsxOf(s.get(), path, false));
    }
    ChoiceScene s;
    ASSERT_TRUE(s.defsLoaded());
    LogLines log;
    EXPECT_TRUE(readQsxInto(s.get(), path));
    std::remove(path.c_str());
    const std::string said = joined(log);
    EXPECT_EQ(held(s.get(), "mode"), "c");
    EXPECT_EQ(held(s.get(), "ground"), "");
    EXPECT_TRUE(log.contains(hv::LogType::Warning, "ENUM WARNING (file offset ")
        && log.contains("setting non-existent enum value 'c' @ a.mode."))
        << said;
    EXPECT_TRUE(log.contains(hv::LogType::Warning, "TYPE WARNING (file offset ")
        && log.contains("expected a node of kind pad @ a.ground but found the node s (stone); the input "
                        "keeps its value."))
        << said;
}
