#include "hv_core/cli/Args.h"
#include "hv_core/log/Log.h"
#include "hv_core/sys/Time.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

hv::Args argsOf(std::initializer_list<hv::String> list) { return hv::Args(hv::StringVector(list)); }

std::string consoleOf(const std::function<void()>& body)
{
    testing::internal::CaptureStdout();
    hv::logNewLine();
    body();
    return testing::internal::GetCapturedStdout();
}

} // namespace

TEST(Args, VersionAndHelpInAnyFormAndCase)
{
    for (const char* form : {"-v", "-V", "/version", "--VERSION", " -v "})
        EXPECT_TRUE(argsOf({"prog", form}).versionReqested()) << form;
    EXPECT_FALSE(argsOf({"prog", "-version"}).versionReqested());
    for (const char* form : {"/?", "-h", "--help", "/HELP"})
        EXPECT_TRUE(argsOf({"prog", form}).helpRequested()) << form;
    EXPECT_FALSE(argsOf({"prog"}).helpRequested());
}

TEST(Args, InputFromSecondArgumentOrLastInputOption)
{
    EXPECT_EQ(argsOf({"prog", "scene.qsa"}).value("i"), "scene.qsa");
    EXPECT_EQ(argsOf({"prog", "scene.qsa", "-i:other.qsa"}).value("input"), "other.qsa");
    EXPECT_EQ(argsOf({"prog", "-i:a", "-i:b"}).value("i"), "b");
    EXPECT_EQ(argsOf({"prog", "/O:out.png"}).value("o"), "out.png");
    EXPECT_EQ(argsOf({"prog", "-x"}).value("i", "x"), "");
    EXPECT_EQ(argsOf({"prog", "-x"}).value("-i", "x"), "x");
    EXPECT_EQ(argsOf({"prog", "-i"}).value("i"), "");
}

TEST(Args, AbsolutePathIsPositionalNotUnknown)
{
    hv::Args args = argsOf({"prog", "/home/user/scene.qsa"});
    EXPECT_EQ(args.value("i"), "/home/user/scene.qsa");
    EXPECT_TRUE(args.ok());
    EXPECT_TRUE(args.unknown().empty());
    // A "/" argument that is an option form stays an option.
    hv::Args opt = argsOf({"prog", "/v"});
    EXPECT_TRUE(opt.versionReqested());
    EXPECT_EQ(opt.value("i"), "");
}

TEST(Args, UnknownArgumentsAreUnmatchedDashOptions)
{
    hv::Args args = argsOf({"-prog", "-x", "-y", "pos", "-input:x", "--i:x", "-I:x"});
    EXPECT_TRUE(args.unknown().equalTo(hv::StringVector {"-x", "-y", "-input:x", "--i:x"}));
    EXPECT_FALSE(args.ok());
    EXPECT_EQ(args.value("i"), "x");

    std::string out = consoleOf([&] { args.report(); });
    EXPECT_NE(out.find("Received arguments: -prog -x -y pos -input:x --i:x -I:x"), std::string::npos) << out;
    EXPECT_NE(out.find("Unknown arguments: -x, -y, -input:x, --i:x"), std::string::npos) << out;
    out = consoleOf([] { argsOf({"prog", "-x"}).report(); });
    EXPECT_NE(out.find("Unknown argument: -x\n"), std::string::npos) << out;
    EXPECT_EQ(consoleOf([] { argsOf({"prog", "-v"}).report(); }), "");
}

TEST(Args, RegisteredOptionsAnswerHaveValueAndValues)
{
    hv::Args args = argsOf({"prog", "--outputDir:a", "--outputDir:b", "--outputDir:", "-nosuch"});
    args.add("d", "outputDir", "dir", "Where to write.");
    EXPECT_TRUE(args.have("outputDir"));
    EXPECT_TRUE(args.have("--OUTPUTDIR"));
    EXPECT_TRUE(args.have("/d"));
    EXPECT_EQ(args.value("outputDir"), "b");
    EXPECT_TRUE(args.values("outputDir").equalTo(hv::StringVector {"a", "b"}));
    EXPECT_FALSE(args.have("nosuch"));
    EXPECT_EQ(args.value("nosuch", "fb"), "fb");
    EXPECT_TRUE(args.unknown().equalTo(hv::StringVector {"-nosuch"}));
    EXPECT_TRUE(argsOf({"prog", "-i:a"}).values("i").equalTo(hv::StringVector {"a", "a"}));
}

TEST(Args, RedefiningAnOptionWarnsAndReplacesItInPlace)
{
    hv::Args args = argsOf({"prog", "-v"});
    std::string out = consoleOf([&] { args.add("v", "verbose", "", "Talk more."); });
    EXPECT_NE(out.find("Redefining arg with short form: 'v'"), std::string::npos) << out;
    EXPECT_EQ(args.usage(), "[-v|-h|-i|-o]");
    EXPECT_TRUE(args.versionReqested());
    EXPECT_TRUE(args.have("verbose"));
    out = consoleOf([&] { args.add("w", "verbose", "", "Talk more."); });
    EXPECT_NE(out.find("Redefining arg with long form: 'verbose'"), std::string::npos) << out;
    EXPECT_EQ(args.usage(), "[-w|-h|-i|-o]");
}

// The help spells a long name as it was registered; the command line gives it in any case.
TEST(Args, ALongNameIsShownAsRegisteredAndTakenInAnyCase)
{
    for (const char* given : {"--forceMerge", "--forcemerge", "/FORCEMERGE", "-FM"}) {
        SCOPED_TRACE(given);
        hv::Args args = argsOf({"prog", given});
        args.add("fm", "forceMerge", "", "Force merging.");
        EXPECT_TRUE(args.have("forceMerge"));
        EXPECT_TRUE(args.ok());
        const std::string help = args.help("T", "cmd", "1", "", "", "").c_str();
        EXPECT_NE(
            help.find("\n    forceMerge\n\n        -fm [ --forceMerge ]\n        /fm [  /forceMerge ]\n"),
            std::string::npos)
            << help;
    }
}

TEST(Args, KeepsTrimmedCopyAndRawArguments)
{
    hv::StringVector list {"prog", " a ", "b"};
    hv::Args args(list);
    EXPECT_EQ(list[1], " a ");
    EXPECT_EQ(args.argc(), 3);
    EXPECT_STREQ(args.argv()[1], "a");
    EXPECT_EQ(args.rawArguments(), "prog a b");
    EXPECT_EQ(args.sArgs().size(), 3u);

    char a0[] = "prog", a1[] = "-i:x.qsa";
    char* argv[] = {a0, a1};
    hv::Args fromMain(2, argv);
    EXPECT_EQ(fromMain.value("i"), "x.qsa");
}

TEST(Args, HelpTextListsEveryOptionWithItsForms)
{
    hv::Args args = argsOf({"prog"});
    hv::String text = args.help("Didod", "didod", "26.4.0.0", "[-i:path] [-o:path]", "", "notice");
    std::string t = text.c_str();
    EXPECT_EQ(t.substr(0, 36), "\nDidod 26.4.0.0, notice\n\nUSAGE\n\n    ");
    EXPECT_NE(t.find("    didod [-i:path] [-o:path] [-v|-h|-i|-o]\n\nOPTIONS\n"), std::string::npos);
    EXPECT_NE(
        t.find("\n    input\n\n        -i:<path> [ --input:<path> ]\n        /i:<path> [  /input:<path> ]\n\n"
               "        NOTES: Input file path.\n"),
        std::string::npos)
        << t;
    EXPECT_NE(t.find("        /h [  /help ]\n        /?\n"), std::string::npos);
    EXPECT_EQ(t.find("EXAMPLE"), std::string::npos);
    EXPECT_EQ(t.substr(t.size() - 4), ".\n\n\n");
    std::string withExample = args.help("T", "cmd", "1", "", "-i:a", "").c_str();
    EXPECT_NE(withExample.find("\nEXAMPLE\n\n    cmd -i:a\n"), std::string::npos);
    EXPECT_NE(withExample.find("    cmd [-v|-h|-i|-o]\n"), std::string::npos);
    std::string year = std::to_string(hv::sys::Time::year());
    EXPECT_EQ(withExample.substr(0, 10 + year.size()), "\nT 1 (c) " + year + ",");
}
