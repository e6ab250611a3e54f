// The I@ commands run one at a time in a program: their failure values and
// error reports, which results end the program, and the rule that input is
// read only while the application is active or the background mode says so.
#include <gtest/gtest.h>

#include <fstream>

#include "builtins/command_harness.h"
#include "input_events.h"
#include "vm/command_table.h"

using builtinstest::CommandHarness;
using vm::EndReason;
using namespace inputtest;

namespace {

// The command harness with the input devices and a message-box log.
struct InputHarness : CommandHarness {
    // The harness owns the input system through its subsystems; `devices` is a plain pointer to
    // it, through which the tests feed events.
    InputHarness()
    {
        devices = rt.subsystems.add(std::make_unique<input::InputSystem>());
        // The log is opened when the boxes are made.
        rt.config.messageBoxLog = (dir / "boxes.jsonl").string();
        rt.boxes = std::make_unique<vm::MessageBoxes>(rt.config, nullptr);
    }

    // Looks the command up by name, then runs it through the base class, whose run() takes the
    // number.
    builtinstest::Outcome run(const char* name, const std::vector<uint32_t>& args)
    {
        int number = vm::findCommand(name);
        EXPECT_GT(number, 0) << name;
        return CommandHarness::run(number, args);
    }

    // Reads the log from the start on each call, so the list holds all boxes since the harness was
    // made, oldest first. A log that cannot be opened gives an empty list.
    std::vector<std::string> boxes()
    {
        std::vector<std::string> lines;
        std::ifstream in(rt.config.messageBoxLog);
        for (std::string line; std::getline(in, line);)
            lines.push_back(testsupport::boxField(line, "text"));
        return lines;
    }

    input::InputSystem* devices = nullptr;
};

constexpr uint32_t minusOne = 0xFFFFFFFFu;
constexpr uint32_t notStored = 0;  // commands without a result leave the slot as it was

}  // namespace

// A bad argument is always reported here, but it does not always end the program: a bad controller
// index gives I@JOYGET 0 and the position commands -1, while a bad axis, button, key or mode ends
// it.
TEST(CommandResults, BadArgumentsReportAndGiveTheFailureValue)
{
    struct FailureCase {
        const char* name;
        std::vector<uint32_t> args;
        int error;        // 0 = nothing reported
        bool ends;        // the result ended the program
        uint32_t result;  // when it did not
    };
    // Most limits are tried on both sides: controllers 15 and 16, axes 11 and 12, controller
    // buttons 32 and 33, keys 255 and 256. Values such as minusOne check that a negative argument
    // is not taken for a large valid one or let through.
    const FailureCase cases[] = {
        {"I@JOYGET", {16}, 660, false, 0},
        {"I@JOYGET", {minusOne}, 660, false, 0},
        {"I@JOYGET", {0}, 0, false, 0},  // no controller: nothing reported
        {"I@JOYAPOS", {16, 0}, 660, false, minusOne},
        {"I@JOYAPOS", {minusOne, 12}, 660, false, minusOne},  // the index is checked first
        {"I@JOYAPOS", {0, 12}, 660, true, 0},
        {"I@JOYAPOS", {0, minusOne}, 660, true, 0},
        {"I@JOYAPOS", {15, 11}, 0, false, 0},
        {"I@JOYDPOS", {0x80000000u, 0}, 660, false, minusOne},
        {"I@JOYDPOS", {0, 12}, 660, true, 0},
        {"I@JOYBTN", {16, 0}, 660, true, 0},
        {"I@JOYBTN", {0, 33}, 660, true, 0},
        {"I@JOYBTN", {0, minusOne}, 660, true, 0},
        {"I@JOYBTN", {15, 32}, 0, false, 0},
        {"I@KEYBTN", {256}, 660, true, 0},
        {"I@KEYBTN", {minusOne}, 660, true, 0},
        {"I@KEYBTN", {255}, 0, false, 0},
        {"I@KEYBTN2", {3}, 660, true, 0},
        {"I@KEYBTN2", {minusOne}, 660, true, 0},
        {"I@KEYBTN2", {2}, 0, false, 0},
        {"I@MSGET", {3}, 660, true, 0},
        {"I@MSGET", {0x7FFFFFFFu}, 660, true, 0},
        {"I@MSGET", {uint32_t(-5)}, 0, false, notStored},  // negative modes are accepted
        {"I@MSGET", {2}, 0, false, notStored},
        {"I@MSBTN", {8}, 660, true, 0},
        {"I@MSBTN", {minusOne}, 660, true, 0},
        {"I@MSBTN", {7}, 0, false, 0},
        {"I@MSPOS", {3}, 660, true, 0},
        {"I@MSPOS", {minusOne}, 660, true, 0},
        {"I@MSPOS", {2}, 0, false, 0},
        {"I@KEYGET", {}, 0, false, notStored},
        {"I@KEYGET2", {}, 0, false, notStored},
    };
    // One harness serves all rows, so boxes pile up in its log and each row compares the count
    // with the one taken just before its command.
    InputHarness h;
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << int32_t(c.args.empty() ? 0 : c.args[0]));
        size_t boxesBefore = h.boxes().size();
        builtinstest::Outcome out = h.run(c.name, c.args);
        EXPECT_EQ(out.end, c.ends ? EndReason::Error : EndReason::Finished);
        // A command that ended the program has no result to compare.
        if (!c.ends) {
            EXPECT_EQ(out.result, c.result);
        }
        std::vector<std::string> boxes = h.boxes();
        ASSERT_EQ(boxes.size(), boxesBefore + (c.error != 0 ? 1 : 0));
        if (c.error != 0) {
            // rfind with position 0 matches at the start only, so the box must begin with the
            // code, an empty line and the command's name, as in "KV0660", then "I@JOYGET". The
            // text after that is left open.
            EXPECT_EQ(boxes.back().rfind("KV0" + std::to_string(c.error) + "\n\n" + c.name, 0), 0u) << boxes.back();
        }
    }
}

// Events alone do not change the answers. I@KEYGET and I@JOYGET copy the state into tables, and
// I@KEYBTN, I@JOYAPOS and I@JOYDPOS answer from those, so a program that skips the get sees old
// values.
TEST(CommandResults, AnswersComeFromTheTablesTheGetsFilled)
{
    InputHarness h;
    // Before any get: zero tables.
    handleEvent(*h.devices, keyDown(44));
    // The events name the controller by its id, 5; the commands name it by its index, which is 0
    // for the only controller.
    handleEvent(*h.devices, joyAdd(5));
    EXPECT_EQ(h.run("I@KEYBTN", {0x39}).result, 0u);
    EXPECT_EQ(h.run("I@JOYAPOS", {0, 0}).result, 0u);
    EXPECT_EQ(h.run("I@MSPOS", {0}).result, 0u);

    EXPECT_EQ(h.run("I@KEYGET", {}).end, EndReason::Finished);
    // The event's key code and the command's key number differ: key 44 of the event is asked for
    // as 0x39.
    EXPECT_EQ(h.run("I@KEYBTN", {0x39}).result, 1u);
    // Positions are the event's value plus 32768, so this one is position 100.
    handleEvent(*h.devices, joyAxis(5, 2, 100 - 32768));
    handleEvent(*h.devices, joyHat(5, 0, 27000));
    EXPECT_EQ(h.run("I@JOYGET", {0}).result, 1u);
    builtinstest::Outcome hundred = h.run("I@JOYAPOS", {0, 2});
    EXPECT_EQ(hundred.end, EndReason::Finished) << "a real 100 must not end the program";
    // Position 100 is answered as 101, which keeps it apart from the result that ends the program.
    EXPECT_EQ(hundred.result, 101u);
    EXPECT_EQ(h.run("I@JOYDPOS", {0, 8}).result, 3u);
    // Axis 2 stands at 100, far below the centre of 32768, so its direction is -1.
    EXPECT_EQ(h.run("I@JOYDPOS", {0, 2}).result, minusOne);
    EXPECT_EQ(h.run("I@JOYGET", {1}).result, 0u);
}

TEST(CommandResults, InputIsReadOnlyWhileActiveOrInBackgroundMode2)
{
    struct AllowedCase {
        uint8_t backgroundMode;
        bool active;
        bool reads;
    };
    // Activity alone is enough in each mode; without it, only mode 2 reads.
    const AllowedCase cases[] = {
        {0, true, true}, {1, true, true}, {2, true, true}, {0, false, false}, {1, false, false}, {2, false, true},
    };
    for (const AllowedCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "background mode " << int(c.backgroundMode) << ", active " << c.active);
        // A fresh harness for each case, so that no table filled by an earlier one can supply the
        // answer.
        InputHarness h;
        handleEvent(*h.devices, joyAdd(1));
        handleEvent(*h.devices, joyButton(1, 2, true));
        handleEvent(*h.devices, keyDown(4));
        handleEvent(*h.devices, mouseButton(0, true));
        h.rt.state.backgroundMode = c.backgroundMode;
        h.rt.state.applicationActive = c.active;

        // This succeeds even when nothing is read; the button below shows whether the press got
        // through.
        EXPECT_EQ(h.run("I@JOYGET", {0}).result, 1u);
        EXPECT_EQ(h.run("I@JOYBTN", {0, 3}).result, c.reads ? 1u : 0u);
        EXPECT_EQ(h.run("I@JOYAPOS", {0, 0}).result, 0x8000u);  // centred either way
        // There is no controller 7. That is noticed only when input is read; otherwise the get
        // succeeds without looking for it.
        EXPECT_EQ(h.run("I@JOYGET", {7}).result, c.reads ? 0u : 1u);
        h.run("I@KEYGET", {});
        EXPECT_EQ(h.run("I@KEYBTN", {0x1E}).result, c.reads ? 1u : 0u);
        h.run("I@MSGET", {1});
        EXPECT_EQ(h.run("I@MSBTN", {0}).result, c.reads ? 1u : 0u);
    }
}

TEST(CommandResults, WithoutInputDevicesTheGetsFail)
{
    InputHarness h;
    // The null pointer is added under the same type as the constructor's system, so the commands
    // find no devices. h.devices is not used from here on.
    h.rt.subsystems.add(std::unique_ptr<input::InputSystem>());
    builtinstest::Outcome out = h.run("I@KEYGET", {});
    EXPECT_EQ(out.end, EndReason::Error);
    ASSERT_EQ(h.boxes().size(), 1u);
    EXPECT_EQ(h.boxes()[0].rfind("KV0630\n\nI@KEYGET", 0), 0u);
    // Unlike I@KEYGET, this get hands its failure back as the result 0 and lets the program go on.
    EXPECT_EQ(h.run("I@JOYGET", {0}).end, EndReason::Finished) << "I@JOYGET's failure does not end the program";
    EXPECT_EQ(h.run("I@JOYGET", {0}).result, 0u);
}
