// Message boxes: the answer a headless run gives, what a window is asked to
// show, and the JSON line each box leaves in the log.
#include "vm/message_boxes.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using platform::MessageBoxButtons;
using platform::MessageBoxIcon;
using HeadlessConfig = vm::MessageBoxRules;
using vm::MessageBoxes;
using vm::MessageBoxContent;

// A window that records the boxes it is asked to show and answers with a
// button chosen by the test.
class FakeWindow : public platform::Window {
public:
    // Each request is copied in, so a test can inspect it after show() has returned. An empty list
    // proves the window was never asked.
    std::vector<platform::MessageBoxRequest> requests;
    // Handed back unchanged for every box, whether or not its buttons include that id, so a test
    // can tell the window's answer from one worked out by MessageBoxes.
    int answer = platform::idOk;

    void show() override {}
    bool pollEvent(platform::WindowEvent&) override { return false; }
    bool waitEvent(platform::WindowEvent&, int) override { return false; }
    void postClose() override {}
    platform::ScreenRect clientScreenRect() const override { return {0, 0, 0, 0}; }
    void setTitle(const std::string&) override {}
    // The box is answered at once, without any event handling, so show() cannot block a test.
    int showMessageBox(const platform::MessageBoxRequest& request) override
    {
        requests.push_back(request);
        return answer;
    }
};

// Both texts are raw Shift-JIS bytes, not UTF-8. The modality flag is left at its default, so a
// test that needs it sets it on the returned box.
MessageBoxContent makeBox(int buttons, int icon = 3, std::string captionSjis = "caption", std::string textSjis = "text")
{
    MessageBoxContent box;
    box.captionSjis = std::move(captionSjis);
    box.textSjis = std::move(textSjis);
    box.buttons = buttons;
    box.icon = icon;
    return box;
}

// getline drops the line feed, and one that ends the file adds no empty last entry, so the size of
// the result is the number of lines written.
std::vector<std::string> readLines(const std::filesystem::path& path)
{
    std::vector<std::string> lines;
    std::istringstream in(testsupport::readFile(path));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Button sets 0 to 5 each have their own first button. The values tried outside that range, on
// both sides and at the integer maximum, count as a plain OK box.
TEST(MessageBoxes, FirstButtonOfEachButtonSet)
{
    const struct {
        int buttons;
        int first;
    } cases[] = {
        {0, platform::idOk},    {1, platform::idAbort}, {2, platform::idOk}, {3, platform::idRetry},
        {4, platform::idYes},   {5, platform::idYes},   {6, platform::idOk}, {-1, platform::idOk},
        {0x7FFFFFFF, platform::idOk},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vm::firstButton(c.buttons), c.first) << "buttons " << c.buttons;
}

TEST(MessageBoxes, HeadlessAnswersComeFromTheListWhenTheyFitTheBox)
{
    HeadlessConfig config;
    config.headless = true;
    // These seven values pair in order with the first seven cases below: 7 answers the Yes/No box
    // with No, 9 fits no button and gives way to OK, and 5 (Ignore) is not on a Yes/No box, so
    // that gives Yes. The last two cases find no value left.
    config.answers = {7, 2, 9, 6, 5, 0, 1};
    FakeWindow window;  // present but never used: nothing blocks in a headless run
    MessageBoxes boxes(config, &window);
    const struct {
        const char* what;
        int buttons;
        int answer;
    } cases[] = {
        {"No of Yes/No", 4, platform::idNo},
        {"Cancel of Retry/Cancel", 3, platform::idCancel},
        {"9 is no button: first button", 0, platform::idOk},
        {"Yes of Yes/No/Cancel", 5, platform::idYes},
        {"Ignore is not on Yes/No: first button", 4, platform::idYes},
        {"0 is no button: first button", 1, platform::idAbort},
        {"OK of an unknown button set", 42, platform::idOk},
        {"list used up: first button", 3, platform::idRetry},
        {"still used up", 1, platform::idAbort},
    };
    for (const auto& c : cases)
        EXPECT_EQ(boxes.show(makeBox(c.buttons)), c.answer) << c.what;
    // A window was supplied, so this shows that the headless setting wins over it.
    EXPECT_TRUE(window.requests.empty());
}

TEST(MessageBoxes, WithoutAWindowBoxesAreAnsweredAsInHeadlessRuns)
{
    HeadlessConfig config;
    // The headless flag keeps its default here, the same one that lets a window be used in the
    // next test, so the null window alone brings the list into play. Its single 7 serves the first
    // box; the second falls back to Yes, the first button.
    config.answers = {7};
    MessageBoxes boxes(config, nullptr);
    EXPECT_EQ(boxes.show(makeBox(4)), platform::idNo);
    EXPECT_EQ(boxes.show(makeBox(4)), platform::idYes);
}

TEST(MessageBoxes, WindowShowsTheBoxWithMappedButtonsAndIcon)
{
    HeadlessConfig config;
    config.answers = {2, 2, 2};  // only for headless runs: a shown box is answered by the user
    FakeWindow window;
    MessageBoxes boxes(config, &window);
    const struct {
        int buttons, icon;
        MessageBoxButtons shownButtons;
        MessageBoxIcon shownIcon;
    } cases[] = {
        {0, 0, MessageBoxButtons::Ok, MessageBoxIcon::Exclamation},
        {1, 1, MessageBoxButtons::AbortRetryIgnore, MessageBoxIcon::Information},
        {2, 2, MessageBoxButtons::OkCancel, MessageBoxIcon::Question},
        {3, 3, MessageBoxButtons::RetryCancel, MessageBoxIcon::Stop},
        {4, 4, MessageBoxButtons::YesNo, MessageBoxIcon::Stop},
        {5, -1, MessageBoxButtons::YesNoCancel, MessageBoxIcon::Stop},
        {6, 1000, MessageBoxButtons::Ok, MessageBoxIcon::Stop},
        {-2, 1, MessageBoxButtons::Ok, MessageBoxIcon::Information},
    };
    int answer = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buttons);
        // Starting from 1, the answers run 2, 3, 4, 5, 6, 7, 1, 2, so no box gets the same answer
        // as the one before it. Some are not on the box shown, such as 4 (Retry) on the OK/Cancel
        // box, and must still come back unchanged.
        window.answer = answer = answer % 7 + 1;
        EXPECT_EQ(boxes.show(makeBox(c.buttons, c.icon)), answer);
        // Stops the test here if nothing was recorded, because back() on an empty vector is
        // undefined.
        ASSERT_FALSE(window.requests.empty());
        EXPECT_EQ(window.requests.back().buttons, c.shownButtons);
        EXPECT_EQ(window.requests.back().icon, c.shownIcon);
    }

    // Texts reach the window in UTF-8, and system modality is passed on.
    MessageBoxContent box = makeBox(0, 1, "\x83\x51\x81\x5B\x83\x80", "\x83\x74\x83\x40\x83\x43\x83\x8B\\a.txt");
    // Set after makeBox, which has no parameter for it.
    box.systemModal = true;
    boxes.show(box);
    // Each character takes two bytes: 83 51 is ゲ, 81 5B is ー and 83 80 is ム. The second byte can
    // look like ASCII (5B is an opening bracket), so the text has to be decoded in pairs, not byte
    // by byte.
    EXPECT_EQ(window.requests.back().caption, "ゲーム");
    EXPECT_EQ(window.requests.back().text, "ファイル\\a.txt");
    EXPECT_TRUE(window.requests.back().systemModal);
    // The first request came from a box without the flag, so modality belongs to a single box and
    // is not simply always on.
    EXPECT_FALSE(window.requests.front().systemModal);
}

TEST(MessageBoxes, EachBoxAppendsOneJsonLineToTheLog)
{
    testsupport::TempDir dir;
    HeadlessConfig config;
    config.headless = true;
    config.messageBoxLog = (dir / "boxes.jsonl").string();
    config.answers = {7};
    // The file must hold this line before MessageBoxes is constructed; finding it again as
    // lines[0] shows that the log is appended to and not cut short.
    testsupport::writeFile(config.messageBoxLog, "earlier run\n");
    MessageBoxes boxes(config, nullptr);

    // Quote, Shift-JIS backslash, line feed, tab, another control byte, and
    // half-width katakana in the text; a Japanese caption.
    boxes.show(makeBox(4, 2, "\x83\x65\x83\x58\x83\x67", "say \"hi\" C:\\dir\nnext\tend\x01 \xCC\xA7\xB2\xD9"));
    // Written before the next box is shown, so a crash loses nothing.
    ASSERT_EQ(readLines(config.messageBoxLog).size(), 2u);
    // Buttons and icon are logged as the program gave them, 99 and -5, although the box is treated
    // as plain OK and answered 1. The list's only value, 7, went to the first box.
    boxes.show(makeBox(99, -5, "", ""));

    std::vector<std::string> lines = readLines(config.messageBoxLog);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "earlier run");
    EXPECT_EQ(lines[1], R"({"caption":"テスト","text":"say \"hi\" C:\\dir\nnext\u0009end\u0001 ﾌｧｲﾙ",)"
                        R"("buttons":4,"icon":2,"answer":7})");
    EXPECT_EQ(lines[2], R"({"caption":"","text":"","buttons":99,"icon":-5,"answer":1})");
}

TEST(MessageBoxes, LogRecordsTheAnswerGivenInTheWindow)
{
    testsupport::TempDir dir;
    HeadlessConfig config;
    config.messageBoxLog = (dir / "boxes.jsonl").string();
    FakeWindow window;
    window.answer = platform::idCancel;
    MessageBoxes boxes(config, &window);
    EXPECT_EQ(boxes.show(makeBox(2, 0)), platform::idCancel);
    std::vector<std::string> lines = readLines(config.messageBoxLog);
    ASSERT_EQ(lines.size(), 1u);
    // The logged 2 is idCancel, the window's reply. The first button of this set would have been
    // logged as 1.
    EXPECT_EQ(lines[0], R"({"caption":"caption","text":"text","buttons":2,"icon":0,"answer":2})");
}

TEST(MessageBoxes, AnUnwritableLogDoesNotStopTheBox)
{
    testsupport::TempDir dir;
    HeadlessConfig config;
    config.headless = true;
    // The parent folder is never created, so the log file cannot be opened.
    config.messageBoxLog = (dir / "missing-folder" / "boxes.jsonl").string();
    config.answers = {6};
    MessageBoxes boxes(config, nullptr);
    EXPECT_EQ(boxes.show(makeBox(4)), platform::idYes);
    // The list held one 6, used by the first box; this Yes is the first button of the set.
    EXPECT_EQ(boxes.show(makeBox(4)), platform::idYes);
}

}  // namespace

// The log is opened once, at start-up: a program that opens files until the
// process has no descriptor left still has its boxes logged. The limit is
// lowered in this process for the player to inherit.
TEST(MessageBoxes, BoxesAreLoggedAfterTheProgramHasUsedUpItsFileDescriptors)
{
    testsupport::TempDir dir;
    auto game = dir / "game.vxi";
    // The program opens files in a loop and counts the successes at ebx+100, which is slot 25 at
    // four bytes a slot. The result of F@OPEN is in slot 20 (ebx+80); adding one and testing for
    // at most 1 unsigned catches both -1 and 0 as failure. It then shows a fixed text and the
    // count.
    ASSERT_EQ(testsupport::assemble(R"(.func main frame=50
.const 9 "data.txt"
.const 10 "no descriptor left"
native
  mov dword ptr [ebx+48], 3
  mov dword ptr [ebx+52], 1
  vmgoto more
endnative
more:
command F@OPEN 20 9 12 13
native
  mov eax, [ebx+80]
  inc eax
  cmp eax, 1
  jbe full
  inc dword ptr [ebx+100]
  vmgoto more
full:
  vmgoto show
endnative
show:
command S@MSG 0 10 0 0 0 0
)" + testsupport::showSlot(25) + "return\n",
                                    game)
                  .exitCode,
              0);
    constexpr rlim_t descriptors = 64;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the saved value can be
    // set again without extra rights; min avoids raising a limit that is already below 64.
    lowered.rlim_cur = std::min(saved.rlim_cur, descriptors);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    testsupport::PlayerRun run = testsupport::runPlayer(game);
    // Restored before any assertion on the run, since a failed ASSERT returns from the test and
    // would leave the later tests in this process with the low limit.
    setrlimit(RLIMIT_NOFILE, &saved);

    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
    std::vector<std::string> texts = testsupport::boxTexts(run);
    ASSERT_EQ(texts.size(), 2u) << run.result.err;
    EXPECT_EQ(texts[0], "no descriptor left");
    // F@OPEN failed because the descriptors ran out, not for another reason.
    int opened = std::stoi(texts[1]);
    // At least one open must have worked, or the failure would say nothing about descriptors.
    EXPECT_GT(opened, 0);
    // Standard streams and the log also take descriptors, so the count stays below the limit
    // itself.
    EXPECT_LT(opened, int(descriptors));
}
