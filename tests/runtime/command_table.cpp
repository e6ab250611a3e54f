// The command table shared with the compiler: its shape and the rows that
// dispatch depends on.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "runtime/command_table.h"

// Checks the command table from two sides: general rules are run over every row and over the rows
// buildCommandRows derives from it, then selected rows are pinned by number, name, signature,
// setup flag and result kind. A last test feeds resultEndsProgram failing and passing values for
// the result kinds. A row's index is its identity here: it is the handler number, the answer of
// findCommand and the subscript of the pinned rows, so a row inserted in the middle shifts the
// number of every later command.
TEST(CommandTable, EveryRowIsWellFormed)
{
    runtime::CommandRow rows[runtime::commandCount];
    runtime::buildCommandRows(rows);
    std::set<std::string> names;
    for (int i = 0; i < runtime::commandCount; ++i) {
        const runtime::CommandEntry& e = runtime::commandTable[i];
        SCOPED_TRACE(e.name);
        EXPECT_TRUE(names.insert(e.name).second) << "duplicate name";
        std::string sig = e.signature;
        ASSERT_FALSE(sig.empty());
        EXPECT_LE(sig.size(), 9u);  // the longest, G@CHRCOPYC2, has 8 arguments
        EXPECT_EQ(sig.find_first_not_of("NSMF"), std::string::npos);
        EXPECT_EQ(sig.find('N', 1), std::string::npos) << "N only as the result letter";
        EXPECT_LE(e.resultKind, 5);
        EXPECT_EQ(rows[i].handlerNumber, uint32_t(i));
        // The count takes in the leading result letter: "NSSSSFSFF" gives 9, although the command
        // has 8 arguments.
        EXPECT_EQ(rows[i].argumentCount, int16_t(sig.size()));
        EXPECT_EQ(rows[i].nameLength, std::string(e.name).size());
        EXPECT_EQ(runtime::findCommand(e.name), i);
    }
}

TEST(CommandTable, RowsThatDispatchDependsOn)
{
    struct Row {
        int number;
        const char* name;
        const char* signature;
        bool setup;
        int kind;
    };
    const Row expected[] = {
        {0, "XYZ@NOP", "N", false, 0},          {1, "G@SETUP", "SSSSSS", false, 1},
        {2, "G@DISPMODEGET", "SSS", true, 0},   {19, "G@CHRCOPYC2", "NSSSSFSFF", true, 2},
        {85, "G3@FRMGETANINUM", "SSM", true, 4}, {88, "G3@FRMGETRAYDATA", "FSS", true, 5},
        {106, "I@JOYBTN", "SSS", false, 3},      {114, "STR", "MSS", false, 1},
        {147, "ASC", "SM", false, 4},            {155, "S@MSG", "SMMSSS", false, 0},
        {216, "F@READS", "MSS", false, 0},       {246, "P@INETCLOSE", "SS", false, 4},
    };
    // The number is used as a subscript without a check, so an expected row must stay below
    // commandCount.
    for (const Row& r : expected) {
        const runtime::CommandEntry& e = runtime::commandTable[r.number];
        EXPECT_STREQ(e.name, r.name);
        EXPECT_STREQ(e.signature, r.signature) << r.name;
        EXPECT_EQ(e.needsSetup, r.setup) << r.name;
        EXPECT_EQ(e.resultKind, r.kind) << r.name;
    }
    EXPECT_EQ(runtime::findCommand("g@setup"), -1);  // names are exact
    EXPECT_EQ(runtime::findCommand("NOPE"), -1);
}

TEST(CommandTable, ResultKindsEndTheProgramOnTheirFailureValue)
{
    using runtime::ResultKind;
    struct Case {
        ResultKind kind;
        uint32_t value;
        bool ends;
    };
    // Values are unsigned 32-bit, so a result of -1 is written 0xFFFFFFFF. Zero ends the program
    // for ZeroFails and FlagZeroFails but passes for HundredFails and MinusOneFails.
    const Case cases[] = {
        {ResultKind::Never, 0, false},          {ResultKind::Never, 0xFFFFFFFF, false},
        {ResultKind::ZeroFails, 0, true},       {ResultKind::ZeroFails, 1, false},
        {ResultKind::FlagZeroFails, 0, true},   {ResultKind::HundredFails, 100, true},
        {ResultKind::HundredFails, 0, false},   {ResultKind::MinusOneFails, 0xFFFFFFFF, true},
        {ResultKind::MinusOneFails, 0, false},  {ResultKind::Fails32767, 32767, true},
        {ResultKind::Fails32767, 32766, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runtime::resultEndsProgram(c.kind, c.value), c.ends) << int(c.kind) << " " << c.value;
}
