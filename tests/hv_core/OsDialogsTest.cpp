#include "hv_core/log/Log.h"
#include "hv_core/os/Dialogs.h"
#include "hv_core/os/dialogs/DialogHelper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
namespace dlg = hv::os::dialogs;

namespace {

// A stand-in helper program: prints the given answer and exits with the given status.
class FakeHelper {
public:
    FakeHelper()
    {
        char pattern[] = "/tmp/hv_dialog_test_XXXXXX";
        dir = mkdtemp(pattern);
    }
    ~FakeHelper() { fs::remove_all(dir); }
    dlg::Helper answering(dlg::HelperKind kind, const std::string& output, int status)
    {
        std::string path = dir + "/helper" + std::to_string(++count);
        std::ofstream(path) << "#!/bin/sh\nprintf '%s' '" << output << "'\nexit " << status << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return {kind, path};
    }
    std::string dir;
    int count = 0;
};

// No display: nothing may ever appear on a screen during the tests.
class OsDialogs : public testing::Test {
protected:
    void SetUp() override
    {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        testing::internal::CaptureStdout();
        hv::logNewLine();
    }
    void TearDown() override { log = testing::internal::GetCapturedStdout(); }
    std::string log;
};

} // namespace

TEST_F(OsDialogs, WithoutDisplayBoxesAnswerAtOnce)
{
    EXPECT_EQ(dlg::systemHelper().kind, dlg::HelperKind::None);
    bool cancelled = false;
    EXPECT_FALSE(hv::os::yesNoCancelBox("t", "m", true, &cancelled));
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(hv::os::okCancelBox("t", "m", true));
    EXPECT_EQ(hv::os::inputBox("t", "m", "default"), "");
    hv::math::RgbT<double> c {0.2, 0.4, 0.6};
    hv::math::RgbT<double> back = hv::os::chooseColor("colour", c);
    EXPECT_EQ(back.r, 0.2);
    EXPECT_EQ(back.g, 0.4);
    EXPECT_EQ(back.b, 0.6);
    hv::os::warningBox("Title", "body text");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("No dialog available"), std::string::npos) << out;
    EXPECT_NE(out.find("Title: body text"), std::string::npos) << out;
    testing::internal::CaptureStdout();
}

TEST_F(OsDialogs, UnknownQuestionTypeShowsNothing)
{
    bool cancelled = false;
    EXPECT_FALSE(hv::os::questionBox("t", "m", static_cast<hv::os::DialogType>(3), true, &cancelled));
    EXPECT_FALSE(cancelled);
}

TEST_F(OsDialogs, HelperAnswersDecodeToButtons)
{
    FakeHelper fake;
    dlg::MessageRequest yesNoCancel {"t", "m", "yesnocancel", "question", 1};
    struct Case {
        dlg::HelperKind kind;
        const char* output;
        int status;
        int button;
    };
    const Case cases[] = {
        {dlg::HelperKind::Zenity, "", 0, 1},
        {dlg::HelperKind::Zenity, "", 1, 2},
        {dlg::HelperKind::Zenity, "Cancel\n", 1, 0},
        {dlg::HelperKind::Zenity, "", 5, 0},
        {dlg::HelperKind::Kdialog, "", 0, 1},
        {dlg::HelperKind::Kdialog, "", 1, 2},
        {dlg::HelperKind::Kdialog, "", 2, 0},
    };
    for (const Case& c : cases) {
        dlg::MessageResult r = dlg::messageBox(fake.answering(c.kind, c.output, c.status), yesNoCancel);
        EXPECT_EQ(r.status, dlg::Status::Answered);
        EXPECT_EQ(r.button, c.button) << c.output << " " << c.status;
    }
    dlg::MessageRequest okCancel {"t", "m", "okcancel", "question", 0};
    EXPECT_EQ(dlg::messageBox(fake.answering(dlg::HelperKind::Zenity, "", 1), okCancel).button, 0);
    EXPECT_EQ(dlg::messageBox(dlg::Helper {dlg::HelperKind::Zenity, "/hv/no/such/helper"}, okCancel).status,
        dlg::Status::Unavailable);
}

TEST_F(OsDialogs, HelperArgumentsAreOneVectorWithoutMarkup)
{
    dlg::Helper zenity {dlg::HelperKind::Zenity, "/usr/bin/zenity"};
    dlg::MessageRequest r {"T", "<b>$(x)</b>", "yesno", "question", 0};
    std::vector<std::string> a = dlg::messageArguments(zenity, r);
    EXPECT_EQ(a,
        (std::vector<std::string> {"/usr/bin/zenity", "--question", "--ok-label=Yes", "--cancel-label=No",
            "--default-cancel", "--no-markup", "--title=T", "--text=<b>$(x)</b>"}));
    dlg::Helper kdialog {dlg::HelperKind::Kdialog, "/usr/bin/kdialog"};
    unsigned char rgb[3] = {255, 128, 0};
    EXPECT_EQ(dlg::colorArguments(kdialog, "C", rgb),
        (std::vector<std::string> {
            "/usr/bin/kdialog", "--title", "C", "--getcolor", "--default", "#ff8000"}));
}

TEST_F(OsDialogs, TextAndColourAnswers)
{
    FakeHelper fake;
    dlg::TextResult entered
        = dlg::inputBox(fake.answering(dlg::HelperKind::Zenity, "typed text\n", 0), "t", "m", "d");
    EXPECT_FALSE(entered.cancelled);
    EXPECT_EQ(entered.text, "typed text");
    EXPECT_TRUE(dlg::inputBox(fake.answering(dlg::HelperKind::Zenity, "", 1), "t", "m", "d").cancelled);

    unsigned char start[3] = {1, 2, 3};
    dlg::ColorResult chosen
        = dlg::colorChooser(fake.answering(dlg::HelperKind::Zenity, "rgb(255,128,0)\n", 0), "c", start);
    ASSERT_FALSE(chosen.cancelled);
    EXPECT_EQ(chosen.rgb[0], 255);
    EXPECT_EQ(chosen.rgb[1], 128);
    EXPECT_EQ(chosen.rgb[2], 0);

    unsigned char rgb[3];
    EXPECT_TRUE(dlg::decodeColor("#0a0B01", rgb));
    EXPECT_EQ(rgb[1], 11);
    EXPECT_TRUE(dlg::decodeColor("rgba(1,1,0,0.5)", rgb));
    EXPECT_EQ(rgb[0], 1);
    for (const char* bad : {"", "#12345", "rgb(300,0,0)", "rgb(1,2)", "#zzzzzz", "rgb(1,2,3) x"})
        EXPECT_FALSE(dlg::decodeColor(bad, rgb)) << bad;
}
