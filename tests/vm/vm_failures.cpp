// How programs end when something goes wrong: the message shown, the exit
// status, and that the player itself never crashes.
#include <gtest/gtest.h>

#include <cstring>

#include "app/command_handlers.h"
#include "support/test_support.h"
#include "vm/command_table.h"

using namespace testsupport;

namespace {

struct FailureCase {
    const char* what;
    std::string body;          // main's instructions
    int exitCode;
    std::string expectedText;  // UTF-8 text of the single box; empty = no box
};

// A command this player does not handle yet, called with slot 11 for each
// argument; one that needs no display, so that its own message comes first.
// Empty once every command is handled.
std::string unavailableCommandCall(std::string& name)
{
    for (int number = 1; number < vm::commandCount; ++number) {
        const vm::CommandEntry& entry = vm::commandTable[number];
        if (app::commandAvailable(number) || entry.needsSetup)
            continue;
        name = entry.name;
        std::string call = "command " + name + " 10";
        for (size_t i = 1; i < std::strlen(entry.signature); ++i)
            call += " 11";
        return call + "\nreturn\n";
    }
    return "";
}

}  // namespace

TEST(VmFailures, EachFailureShowsItsMessageAndEndsTheProgram)
{
    std::string unavailable;
    std::string unavailableCall = unavailableCommandCall(unavailable);
    const FailureCase cases[] = {
        {"needs-setup command before G@SETUP", "command G@DISPMODEGET 10 11 12\nreturn\n", 2,
         "KV0615\n\nG@DISPMODEGETがG@SETUPの動作前に実行されました"},
        {"command 0", "command #0 0\nreturn\n", 2, "KVA0601\n\n内部ｴﾗｰが発生しました開発元に連絡して下さい"},
        {"opcode 5", ".word 5\nreturn\n", 2, "KVA0601\n\n内部ｴﾗｰが発生しました開発元に連絡して下さい"},
        {"negative opcode", ".word 0xFF\nreturn\n", 2, "KVA0601\n\n内部ｴﾗｰが発生しました開発元に連絡して下さい"},
        {"kind 2 handler failing ends the run", "native\n mov dword ptr [ebx+40], 5\n vmgoto a\nendnative\na:\n"
                                                "command S@BACKGROUND 0 10\nreturn\n",
         2, "KV0660\n\nS@BACKGROUNDに指定したひとつ以上のパラメータが正しくありません"},
        {"a command this player does not have yet", unavailableCall, 2,
         unavailable + ": this command is not available in this version of the player."},
        {"SYSEXIT ends without a message", "command SYSEXIT 0\ncommand S@MSG 41 0 0 0 0 0\nreturn\n", 0, ""},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.body.empty())
            continue;  // every command has its handler
        auto p = runSource(".func main frame=50\n" + c.body);
        EXPECT_EQ(p->run.result.exitCode, c.exitCode) << p->run.result.err;
        if (c.expectedText.empty()) {
            EXPECT_TRUE(p->run.boxes.empty());
        } else {
            ASSERT_EQ(p->run.boxes.size(), 1u);
            EXPECT_EQ(boxField(p->run.boxes[0], "text"), c.expectedText);
            EXPECT_EQ(boxField(p->run.boxes[0], "caption"), "Vindara４ ver 01.05 ERROR");
            EXPECT_EQ(boxField(p->run.boxes[0], "buttons"), "0");
            EXPECT_EQ(boxField(p->run.boxes[0], "icon"), "3");
        }
    }
}

TEST(VmFailures, KindZeroCommandsGoOnAfterTheirResult)
{
    // S@BACKGROUND 1 is accepted; the program reaches its box.
    auto p = runSource(".func main frame=50\n.const 9 \"after\"\nnative\n mov dword ptr [ebx+40], 1\n vmgoto a\n"
                       "endnative\na:\ncommand S@BACKGROUND 0 10\ncommand S@MSG 41 9 0 0 0 0\nreturn\n");
    EXPECT_EQ(p->run.result.exitCode, 0) << p->run.result.err;
    EXPECT_EQ(boxTexts(p->run), std::vector<std::string>{"after"});
}

TEST(VmFailures, DamagedImagesEndWithAMessageInsteadOfACrash)
{
    const char* bodies[] = {
        ".word 1, 77, 0\nreturn\n",                   // CALL of a function that does not exist
        "command STR 9999 10 0\nreturn\n",            // result slot outside the frame
        "command ABS 10 5000\nreturn\n",              // argument slot outside the frame
        "str_assign 10 4000\nreturn\n",               // string operand outside the frame
        "str_assign 10 11 flags=first\nreturn\n",     // global operand with no global area
        "native\n mov dword ptr [ebx], 0x7FFFFFF0\n ret\nendnative\nreturn\n",  // resume outside the image
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        auto p = runSource(std::string(".func main frame=20\n") + body);
        EXPECT_EQ(p->run.result.exitCode, 2) << p->run.result.err;
        ASSERT_EQ(p->run.boxes.size(), 1u);
        EXPECT_NE(boxField(p->run.boxes[0], "text").find("damaged"), std::string::npos) << p->run.boxes[0];
    }
}

TEST(VmFailures, NativeFaultsNameTheFaultAndTheImageOffset)
{
    // One function, so the main record is at 4, its code at 28 and the chunk
    // (after the NATIVE word) at 32 = 0x20.
    struct Case {
        const char* code;
        const char* fault;
    };
    const Case cases[] = {
        {"mov eax, dword ptr [0x100]", "read from unmapped memory"},
        {"mov dword ptr [0x100], eax", "write to unmapped memory"},
        {"ud2", "invalid instruction"},
        {"xor ecx, ecx\n div ecx", "divide error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        auto p = runSource(std::string(".func main frame=9\nnative\n ") + c.code + "\n ret\nendnative\nreturn\n");
        EXPECT_EQ(p->run.result.exitCode, 2) << p->run.result.err;
        ASSERT_EQ(p->run.boxes.size(), 1u);
        std::string text = boxField(p->run.boxes[0], "text");
        EXPECT_NE(text.find(c.fault), std::string::npos) << text;
        EXPECT_NE(text.find("image offset 0x2"), std::string::npos) << text;
    }
}
