// Whole programs reading scripted input-method events and typing through
// the player: clauses, candidates and a selection, committed text read once,
// the edit line, the input mode, and how soon a composition is seen.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "support/ibus_session.h"
#include "support/test_support.h"

using namespace testsupport;

namespace {

// A 160 x 120 display set up; slots 15..19 hold 0..4, 20 holds 6.
std::string programWith(const std::string& body)
{
    return displayPrologue({.declarations = ".set 15 0\n.set 16 1\n.set 17 2\n.set 18 3\n.set 19 4\n.set 20 6\n",
                            .screenSlot = 9}) +
           body + "return\n";
}

// Shows the text in `slot` in a box (no string shows as an empty text).
std::string showText(int slot) { return "command S@MSG 41 " + std::to_string(slot) + " 0 0 0 0\n"; }

// The clauses 1..4 of the snapshot and their states, then the candidates 1..4.
std::string showClausesAndCandidates()
{
    std::string body;
    for (int n = 16; n <= 19; ++n)
        body += "command S@IMEGETSTR 30 " + std::to_string(n) + "\ncommand S@IMEGETSTATE 31 " + std::to_string(n) +
                "\n" + showText(30) + showSlot(31);
    for (int n = 16; n <= 19; ++n)
        body += "command S@IMEGETLIST 30 " + std::to_string(n) + "\n" + showText(30);
    return body;
}

}  // namespace

TEST(TextInputPrograms, ClausesCandidatesAndASelection)
{
    // Armed before the frame is presented, so the frame's messages are taken;
    // selecting candidate 3 puts it in place of the target clause, seen after
    // the next arming.
    std::string body = "command S@IMEGETSTR 0 15\ncommand G@FLIP 0\n" + showClausesAndCandidates() +
                       "command S@IMESETSELECT 0 18\ncommand S@IMEGETSTR 0 15\n" + showClausesAndCandidates();
    auto p = runSourceWithInput(programWith(body), "1 ime compose 2 日本|ご|を\n1 ime candidates 0 語|後|碁\n");
    ASSERT_EQ(p->run.result.exitCode, 0) << p->run.result.err;
    std::vector<std::string> expected = {"日本", "2", "ご", "3", "を", "2", "", "0", "語", "後", "碁", "",
                                         "日本", "2", "碁", "3", "を", "2", "", "0", "語", "後", "碁", ""};
    EXPECT_EQ(boxTexts(p->run), expected);
}

TEST(TextInputPrograms, CompositionsAreTakenOnlyWhenArmedAndKeptUntilRead)
{
    // Frame 1: not armed, dropped. Frame 2: armed, taken; arming again before
    // reading keeps it, and the second message of frame 3 finds it unread.
    std::string body = "command G@FLIP 0\n"
                       "command S@IMEGETSTR 30 16\n" + showText(30) +
                       "command S@IMEGETSTR 0 15\ncommand G@FLIP 0\n"
                       "command S@IMEGETSTR 0 15\ncommand G@FLIP 0\n"
                       "command S@IMEGETSTR 30 16\n" + showText(30);
    auto p = runSourceWithInput(programWith(body), "1 ime compose 0 いち\n2 ime compose 0 に\n3 ime compose 0 さん\n");
    ASSERT_EQ(p->run.result.exitCode, 0) << p->run.result.err;
    EXPECT_EQ(boxTexts(p->run), (std::vector<std::string>{"", "に"}));
}

TEST(TextInputPrograms, EditLineTypingCommittingAndEnter)
{
    // Frame 1: A, B, C typed, Left twice, X over B. Frame 2: 日本 committed
    // at the cursor (read once as the result). Frame 3: Enter.
    std::string segments;
    for (int n = 16; n <= 19; ++n)
        segments += "command S@IMEGETEDITSTR 30 " + std::to_string(n) + "\ncommand S@IMEGETEDITSTATE 31 " +
                    std::to_string(n) + "\n" + showText(30) + showSlot(31);
    std::string body = "command S@IMESETEDITMODE 0 16\n"
                       "command S@IMEGETEDITSTR 0 15\ncommand G@FLIP 0\n" + segments +
                       "command S@IMEGETEDITCOLUMN 32\n" + showSlot(32) +
                       "command S@IMEGETEDITSTR 0 15\ncommand G@FLIP 0\n"
                       "command S@IMEGETRESULT 30\n" + showText(30) +
                       "command S@IMEGETRESULT 30\n" + showText(30) + segments +
                       "command G@FLIP 0\n"
                       "command S@IMEGETEDITRESULT 30\n" + showText(30) +
                       "command S@IMEGETEDITRESULT 30\n" + showText(30) +
                       "command S@IMEGETEDITCOLUMN 32\n" + showSlot(32);
    auto p = runSourceWithInput(programWith(body), "1 text ABC\n1 key down Left\n1 key up Left\n"
                                                   "1 key down Left\n1 key up Left\n1 text X\n"
                                                   "2 ime commit 日本\n3 key down Return\n3 key up Return\n");
    ASSERT_EQ(p->run.result.exitCode, 0) << p->run.result.err;
    std::vector<std::string> expected = {"AX", "1", "C", "1", "", "0", "", "0", "2",
                                         "日本", "",
                                         "AX日本", "1", "C", "1", "", "0", "", "0",
                                         "AX日本C", "", "0"};
    EXPECT_EQ(boxTexts(p->run), expected);
}

TEST(TextInputPrograms, ModesAndDoubleByteCheck)
{
    std::string body = ".const 33 \"ア\"\n.const 34 \"a\"\n";
    std::string program = programWith("command S@IMEGETMODE 30\n" + showSlot(30) +
                                      "command S@IMESETMODE 0 17\ncommand S@IMEGETMODE 30\n" + showSlot(30) +
                                      "command S@IMESETMODE 0 15\ncommand S@IMEGETMODE 30\n" + showSlot(30) +
                                      "command S@KANJICHK 30 33\n" + showSlot(30) +
                                      "command S@KANJICHK 30 34\n" + showSlot(30) +
                                      "command S@KANJICHK 30 35\n" + showSlot(30) +
                                      "command S@IMESETMODE 0 20\n" + showSlot(30));
    // The string constants go before the first instruction.
    program.insert(program.find('\n') + 1, body);
    auto p = runSource(program);
    EXPECT_EQ(p->run.result.exitCode, 2);
    std::vector<std::string> expected = {"0", "2", "0", "1", "0", "0",
                                         "KV0660\n\nS@IMESETMODEに指定したひとつ以上のパラメータが正しくありません"};
    EXPECT_EQ(boxTexts(p->run), expected);
}

namespace {

// Counts frames in slot 30 until S@IMEGETSTATE sees a clause, then shows the
// count: a program that arms once a frame, then queries, then presents.
std::string framesUntilACompositionProgram(const std::string& beforeLoop = "")
{
    std::string body = beforeLoop + R"(loop:
command S@IMEGETSTR 0 15
command S@IMEGETSTATE 31 16
native
  cmp dword ptr [ebx+124], 0
  je not_yet
  vmgoto seen
not_yet:
  vmgoto next
endnative
next:
command G@FLIP 0
native
  inc dword ptr [ebx+120]
  vmgoto loop
endnative
seen:
)" + showSlot(30);
    std::string program = programWith(body);
    program.insert(program.find('\n') + 1, ".set 30 0\n");
    return program;
}

}  // namespace

// How many frames pass between a scripted composition and the first
// S@IMEGETSTR that sees it: none.
TEST(TextInputPrograms, ACompositionIsSeenInTheFrameItArrives)
{
    auto p = runSourceWithInput(framesUntilACompositionProgram(), "5 ime compose 1 x\n");
    ASSERT_EQ(p->run.result.exitCode, 0) << p->run.result.err;
    EXPECT_EQ(boxTexts(p->run), std::vector<std::string>{"5"});
}

// A key the desktop's input method takes comes back as a preedit the program
// reads (the frames it took are printed). The engine starts when the program
// opens the input method; a key before it is ready is lost, so the key comes
// again every 100 frames.
TEST(TextInputPrograms, ADesktopPreeditReachesTheProgram)
{
    testsupport::IbusSession session;
    if (!session.connect())
        GTEST_SKIP() << "no IBus daemon could be started (ibus-daemon and dbus-run-session are needed)";
    std::string script;
    for (int frame = 100; frame < 1000; frame += 100)
        script += std::to_string(frame) + " key down N\n" + std::to_string(frame + 1) + " key up N\n";
    auto p = runSourceWithInput(framesUntilACompositionProgram("command S@IMESETMODE 0 16\n"), script,
                                {{"IBUS_ADDRESS", session.address()}, {"VINDARA_MAX_FRAMES", "1000"}});
    ASSERT_EQ(p->run.result.exitCode, 0) << p->run.result.err;
    std::vector<std::string> texts = boxTexts(p->run);
    bool engineInstalled = std::filesystem::exists("/usr/share/ibus/component/anthy.xml") ||
                           std::filesystem::exists("/usr/share/ibus/component/mozc.xml");
    if (texts.empty() && !engineInstalled)
        GTEST_SKIP() << "the daemon has no Japanese engine (ibus-anthy or ibus-mozc)";
    ASSERT_EQ(texts.size(), 1u) << "no key reached the engine in 900 frames";
    // Headless frames are not paced: the engine's own delay in answering
    // shows as a few frames here, well within one frame of a paced display.
    int seen = std::stoi(texts[0]);
    EXPECT_GE(seen, 100);
    std::printf("preedit seen %d frame(s) after its key\n", seen % 100);
}
