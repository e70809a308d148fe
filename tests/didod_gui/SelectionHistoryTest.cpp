#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/didod_gui/GuiTestSupport.h"
#include "didod_gui/app/AppCtx.h"

namespace {

namespace sdk = hv::didod_sdk;
using hv::didod_gui::AppCtx;

// Runs a sequence of operations on a context. Nodes are named by one capital letter:
//   +X create X   -X remove X   only X   sel XY (select)   desel X   flag X (set the flag, no
//   commit)   clear0 / clear1 (clearSelection without / with commit)   commit   force   back
//   next; "?" stands for a node of another scene, which has no entry.
struct Runner {
    AppCtx ctx;
    sdk::Scene other;
    std::map<char, sdk::Node> nodes;
    sdk::Node stranger;

    Runner()
    {
        other.loadDefs("");
        stranger = guitest::makeNode(other, "lambert", "stranger");
    }

    sdk::Node node(char c) { return c == '?' ? stranger : nodes.at(c); }

    void run(const std::string& script)
    {
        std::istringstream in(script);
        std::string op;
        while (in >> op) {
            if (op[0] == '+') {
                nodes[op[1]]
                    = guitest::makeNode(ctx.engine.scene(), "lambert", std::string(1, op[1]).c_str());
            } else if (op[0] == '-') {
                ASSERT_TRUE(ctx.engine.scene().removeNode(nodes.at(op[1])));
            } else if (op == "commit") {
                ctx.commitSelection();
            } else if (op == "force") {
                ctx.commitSelection(true);
            } else if (op == "back") {
                ctx.goBack();
            } else if (op == "next") {
                ctx.goNext();
            } else if (op == "clear0" || op == "clear1") {
                ctx.clearSelection(op == "clear1");
            } else {
                std::string arg;
                in >> arg;
                if (op == "only") {
                    ctx.selectOnly(node(arg[0]));
                } else if (op == "desel") {
                    ctx.deselect(node(arg[0]));
                } else if (op == "sel") {
                    sdk::NodeVector list;
                    for (char c : arg) list.push_back(node(c));
                    ctx.select(list);
                } else if (op == "flag") {
                    for (unsigned long i = 0; i < ctx.selection.size; ++i)
                        if (ctx.selection.data[i].node.impl() == node(arg[0]).impl())
                            ctx.selection.data[i].selected = true;
                } else {
                    FAIL() << "unknown operation " << op;
                }
            }
        }
    }

    // The names of the list's entries, selected ones in capitals' place with a '*'.
    static std::string text(const hv::didod_gui::SelectionList& list)
    {
        std::string out;
        for (unsigned long i = 0; i < list.size; ++i) {
            out += list.data[i].node.name().c_str();
            if (list.data[i].selected) out += '*';
        }
        return out;
    }
    std::string history(const hv::ds::Vector<hv::didod_gui::SelectionList>& h) const
    {
        std::string out;
        for (unsigned long i = 0; i < h.size; ++i)
            out += (i ? " " : "") + std::string("[") + text(h.data[i]) + "]";
        return out;
    }
};

struct HistoryCase {
    const char* name;
    const char* script;
    const char* selection; // the entries, '*' after a selected one
    const char* back;      // the snapshots of backHistory, oldest first
    const char* next;      // the snapshots of nextHistory
    bool canGoBack;
    bool canGoNext;
};

const HistoryCase kCases[] = {
    {"first commit records, an unchanged one does not", "+A +B commit commit", "AB", "[AB]", "", false,
        false},
    {"forced commit records an unchanged selection", "+A commit force", "A", "[A] [A]", "", true, false},
    {"back restores A, next restores B", "+A +B only A only B back", "A*B", "[A*B]", "[AB*]", false, true},
    {"next after back", "+A +B only A only B back next", "AB*", "[A*B] [AB*]", "", true, false},
    {"a different commit after back forgets the steps ahead", "+A +B +C only A only B back only C", "ABC*",
        "[A*BC] [ABC*]", "", true, false},
    {"the restored selection again records nothing", "+A +B only A only B back only A", "A*B", "[A*B]",
        "[AB*]", false, true},
    {"a new node makes the same selection a new step", "+A only A +B commit", "A*B", "[A*] [A*B]", "", true,
        false},
    {"only a node without an entry selects nothing and records", "+A only A only ?", "A", "[A*] [A]", "",
        true, false},
    {"only a node without an entry after an empty selection records nothing", "+A commit only ?", "A", "[A]",
        "", false, false},
    {"select adds to the selection", "+A +B +C only A sel CB", "A*B*C*", "[A*BC] [A*B*C*]", "", true, false},
    {"deselect commits the change", "+A +B sel AB desel A", "AB*", "[A*B*] [AB*]", "", true, false},
    {"clear with commit records the selection before clearing", "+A +B only A flag B clear1", "AB",
        "[A*B] [A*B*]", "", true, false},
    {"clear without commit records nothing", "+A +B only A flag B clear0", "AB", "[A*B]", "", false, false},
    {"back with one snapshot empties the history, keeping the selection", "+A only A back", "A*", "", "[A*]",
        false, true},
    {"back and next on empty histories change nothing", "+A back next", "A", "", "", false, false},
    {"a removed node leaves every snapshot; emptied snapshots stay", "+A +B only A only B back -A -B", "",
        "[]", "[]", false, true},
    {"removing a selected node keeps the others in order", "+A +B +C sel ABC -B", "A*C*", "[A*C*]", "", false,
        false},
};

void PrintTo(const HistoryCase& c, std::ostream* os) { *os << c.name; }

class SelectionHistory : public testing::TestWithParam<HistoryCase> { };

TEST_P(SelectionHistory, OperationsGiveTheExpectedFlagsAndHistories)
{
    const HistoryCase& c = GetParam();
    Runner r;
    r.run(c.script);
    EXPECT_EQ(Runner::text(r.ctx.selection), c.selection);
    EXPECT_EQ(r.history(r.ctx.backHistory), c.back);
    EXPECT_EQ(r.history(r.ctx.nextHistory), c.next);
    EXPECT_EQ(r.ctx.canGoBack(), c.canGoBack);
    EXPECT_EQ(r.ctx.canGoNext(), c.canGoNext);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SelectionHistory, testing::ValuesIn(kCases), [](const testing::TestParamInfo<HistoryCase>& info) {
        std::string name;
        for (const char* p = info.param.name; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

TEST(SelectionQueries, IsSelectedAndSelectedNodesFollowTheFlagsInEntryOrder)
{
    Runner r;
    r.run("+A +B +C sel CA");
    EXPECT_TRUE(r.ctx.isSelected(r.node('A')));
    EXPECT_FALSE(r.ctx.isSelected(r.node('B')));
    EXPECT_FALSE(r.ctx.isSelected(r.node('?'))) << "a node without an entry";
    const sdk::NodeVector selected = r.ctx.selectedNodes();
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[0].impl(), r.node('A').impl());
    EXPECT_EQ(selected[1].impl(), r.node('C').impl());
}

TEST(SelectionQueries, SelectionHashFollowsTheFormulaAndTheOrder)
{
    Runner r;
    r.run("+A +B +C");
    EXPECT_EQ(r.ctx.selectionHash(), 0u) << "no selection";
    auto combine = [](uint64_t h, const sdk::Node& n) {
        const uint64_t k = n.id().hash();
        return h ^ (k + 0x9e3779b9ull + (h << 6) + (h >> 2));
    };
    r.run("sel AC");
    const uint64_t expected = combine(combine(0, r.node('A')), r.node('C'));
    EXPECT_EQ(r.ctx.selectionHash(), expected);
    EXPECT_NE(r.ctx.selectionHash(), combine(combine(0, r.node('C')), r.node('A'))) << "order matters";

    r.run("clear0 only B sel AC desel B");
    EXPECT_EQ(r.ctx.selectionHash(), expected) << "the same selection reached another way";
}

} // namespace
