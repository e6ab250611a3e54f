// Every value and system command called with hostile argument words: extreme
// integers, huge lengths, absent strings, stray addresses and a 100000-byte
// text. None may crash, damage the guest heap, or change its arguments.
#include <gtest/gtest.h>

#include <climits>

#include "builtins/system_commands.h"
#include "builtins/value_commands.h"
#include "command_harness.h"

using builtinstest::CommandHarness;

namespace {

struct ArgumentWords {
    uint32_t text, integer, real;
};

// A command's argument words, each position given the word of its type.
std::vector<uint32_t> argumentsFor(const vm::CommandRow& row, const ArgumentWords& words)
{
    std::vector<uint32_t> args;
    for (int i = 1; i < row.argumentCount; ++i) {
        switch (row.typeCodes[i]) {
        case vm::TypeCode::String: args.push_back(words.text); break;
        case vm::TypeCode::Float: args.push_back(words.real); break;
        default: args.push_back(words.integer); break;
        }
    }
    return args;
}

bool takesStrings(const vm::CommandRow& row)
{
    for (int i = 1; i < row.argumentCount; ++i)
        if (row.typeCodes[i] == vm::TypeCode::String)
            return true;
    return false;
}

}  // namespace

TEST(HostileArguments, NoCommandCrashesOrWritesOutsideItsBuffers)
{
    CommandHarness h;
    std::string longText(100000, 'x');
    longText[50000] = '\x82';  // a lead byte in the middle, with a trail byte after it
    uint32_t longRecord = h.makeString(longText);
    uint32_t emptyRecord = h.makeString("");
    uint32_t shortRecord = h.makeString("Ab");

    const uint32_t texts[] = {0, 0x10, 100, 0xFFFFFFFFu, 0xFFFFFFF0u, 0x10000, emptyRecord, shortRecord, longRecord};
    const uint32_t integers[] = {0,   1,   2,    3,      uint32_t(-1), uint32_t(INT_MIN), uint32_t(INT_MAX),
                                 100, 256, 1000, 100000, 0x10000,      0xFFFFFFF0u};
    const uint32_t reals[] = {0x00000000, 0x80000000, 0x00000001, 0x7F7FFFFF,
                              0x7F800000, 0xFF800000, 0x7FC00000, 0xFFC00000};

    std::vector<vm::CommandBinding> commands;
    for (auto family : {builtins::valueCommands(), builtins::systemCommands()})
        commands.insert(commands.end(), family.begin(), family.end());

    for (const vm::CommandBinding& command : commands) {
        const vm::CommandRow& row = h.rt.state.commandRows[command.number];
        SCOPED_TRACE(row.name);
        // Every integer and every float at least once; with every text too
        // when the command reads texts.
        std::vector<std::vector<uint32_t>> cases;
        size_t n = 0;
        for (uint32_t text : texts) {
            for (uint32_t integer : integers)
                cases.push_back(argumentsFor(row, {text, integer, reals[n++ % std::size(reals)]}));
            if (!takesStrings(row))
                break;
        }
        for (uint32_t real : reals)
            cases.push_back(argumentsFor(row, {emptyRecord, integers[n++ % std::size(integers)], real}));
        for (const auto& args : cases) {
            ASSERT_TRUE(h.run(command.number, args).tempsIntact);
            ASSERT_FALSE(h.rt.memory->damaged());
        }
        // The arguments are read, never written.
        ASSERT_EQ(std::string(reinterpret_cast<char*>(h.rt.memory->hostPointer(longRecord + 16, 100000)), 100000),
                  longText);
        ASSERT_EQ(h.rt.memory->hostPointer(shortRecord + 16, 3)[2], 0);
    }
    // A heap that a stray write had damaged would refuse this.
    uint32_t probe = h.rt.memory->allocate(64);
    EXPECT_NE(probe, 0u);
    h.rt.memory->release(probe);
    EXPECT_FALSE(h.rt.memory->damaged());
}
