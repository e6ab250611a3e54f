// The command table shared with the compiler: its shape and the rows that
// dispatch depends on.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "vm/command_table.h"

// Checks the command table from four sides: the form of each row, chosen rows in full, the family
// each name belongs to, and the result values that end a program. A row's position is its command
// number, so the same index has to come back from the built rows and from the lookup by name.
// Inserting or moving a row shifts the numbers after it and breaks the fixed rows listed here.
TEST(CommandTable, EveryRowIsWellFormed)
{
    vm::CommandRow rows[vm::commandCount];
    vm::buildCommandRows(rows);
    std::set<std::string> names;
    for (int i = 0; i < vm::commandCount; ++i) {
        const vm::CommandEntry& e = vm::commandTable[i];
        SCOPED_TRACE(e.name);
        EXPECT_TRUE(names.insert(e.name).second) << "duplicate name";
        std::string sig = e.signature;
        ASSERT_FALSE(sig.empty());
        // The first letter describes the result and the rest the arguments, so the limit is 1 + 8
        // = 9.
        EXPECT_LE(sig.size(), 9u);  // the longest, G@CHRCOPYC2, has 8 arguments
        EXPECT_EQ(sig.find_first_not_of("NSMF"), std::string::npos);
        EXPECT_EQ(sig.find('N', 1), std::string::npos) << "N only as the result letter";
        EXPECT_LE(e.resultKind, vm::ResultKind::Fails32767);
        EXPECT_EQ(rows[i].handlerNumber, uint32_t(i));
        // The count includes the result letter: a signature such as NSSSSFSFF gives 9, although
        // the command takes 8 arguments.
        EXPECT_EQ(rows[i].argumentCount, int16_t(sig.size()));
        EXPECT_EQ(rows[i].nameLength, std::string(e.name).size());
        // Looks the name up again. This also fails if an earlier row with the same name hides this
        // one.
        EXPECT_EQ(vm::findCommand(e.name), i);
    }
}

TEST(CommandTable, RowsThatDispatchDependsOn)
{
    using enum vm::ResultKind;
    struct Row {
        int number;
        const char* name;
        const char* signature;
        bool setup;
        vm::ResultKind kind;
    };
    // Numbers are written out rather than derived, so a shifted row shows up here even when the
    // table still agrees with itself.
    const Row expected[] = {
        {0, "XYZ@NOP", "N", false, Never},
        {1, "G@SETUP", "SSSSSS", false, ZeroFails},
        {2, "G@DISPMODEGET", "SSS", true, Never},
        {19, "G@CHRCOPYC2", "NSSSSFSFF", true, FlagZeroFails},
        {85, "G3@FRMGETANINUM", "SSM", true, MinusOneFails},
        {88, "G3@FRMGETRAYDATA", "FSS", true, Fails32767},
        {106, "I@JOYBTN", "SSS", false, HundredFails},
        {114, "STR", "MSS", false, ZeroFails},
        {147, "ASC", "SM", false, MinusOneFails},
        {155, "S@MSG", "SMMSSS", false, Never},
        {216, "F@READS", "MSS", false, Never},
        {246, "P@INETCLOSE", "SS", false, MinusOneFails},
    };
    for (const Row& r : expected) {
        const vm::CommandEntry& e = vm::commandTable[r.number];
        EXPECT_STREQ(e.name, r.name);
        EXPECT_STREQ(e.signature, r.signature) << r.name;
        EXPECT_EQ(e.needsSetup, r.setup) << r.name;
        EXPECT_EQ(e.resultKind, r.kind) << r.name;
    }
    // Evaluated at compile time, so a wrong number stops the build before any test runs.
    static_assert(vm::commandNumber("G@SETUP") == 1 && vm::commandNumber("P@INETCLOSE") == 246);
    EXPECT_EQ(vm::findCommand("g@setup"), -1);  // names are exact
    EXPECT_EQ(vm::findCommand("NOPE"), -1);
}

// Each command belongs to the family whose handler list binds it: by prefix,
// with the bare names and the text-input S@ commands placed by hand.
TEST(CommandTable, FamiliesFollowTheNamePrefixes)
{
    using enum vm::CommandFamily;
    struct Owner {
        const char* prefix;  // the longest matching prefix decides
        vm::CommandFamily family;
    };
    // Order does not matter, since length decides. P@INETCLOSE matches both P@ and P@INET and goes
    // to Download through the longer one, while G3@ names never match G@ because their second
    // character differs.
    const Owner owners[] = {
        {"XYZ@", None},      {"G@", Graphics2d},    {"G3@", Scene3d},     {"I@", Input},
        {"S@", System},      {"S@IME", TextInput},  {"S@KANJICHK", TextInput},
        {"SYSEXIT", System}, {"F@", Files},         {"CHDIR", Files},     {"CHDRIVE", Files},
        {"W@", Wave},        {"M@", Music},         {"MM@", CdAudio},     {"P@", Net},
        {"P@INET", Download},
    };
    for (const vm::CommandEntry& e : vm::commandTable) {
        SCOPED_TRACE(e.name);
        std::string name = e.name;
        const Owner* owner = nullptr;
        for (const Owner& o : owners) {
            // The null test comes first so that strlen is never given a missing owner.
            bool longer = owner == nullptr || std::strlen(o.prefix) > std::strlen(owner->prefix);
            if (name.rfind(o.prefix, 0) == 0 && longer)
                owner = &o;
        }
        // Every other bare name is a value, text or mathematics command.
        EXPECT_EQ(e.family, owner != nullptr ? owner->family : Values);
    }
}

TEST(CommandTable, ResultKindsEndTheProgramOnTheirFailureValue)
{
    using vm::ResultKind;
    struct Case {
        ResultKind kind;
        uint32_t value;
        bool ends;
    };
    // Failure values match exactly: 32767 ends the program and 32766 does not, and 0 is no failure
    // for the kinds that fail on 100 or -1. Values are unsigned words, so -1 is written
    // 0xFFFFFFFF.
    const Case cases[] = {
        {ResultKind::Never, 0, false},          {ResultKind::Never, 0xFFFFFFFF, false},
        {ResultKind::ZeroFails, 0, true},       {ResultKind::ZeroFails, 1, false},
        {ResultKind::FlagZeroFails, 0, true},   {ResultKind::HundredFails, 100, true},
        {ResultKind::HundredFails, 0, false},   {ResultKind::MinusOneFails, 0xFFFFFFFF, true},
        {ResultKind::MinusOneFails, 0, false},  {ResultKind::Fails32767, 32767, true},
        {ResultKind::Fails32767, 32766, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vm::resultEndsProgram(c.kind, c.value), c.ends) << int(c.kind) << " " << c.value;
}
