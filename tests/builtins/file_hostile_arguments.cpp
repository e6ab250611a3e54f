// Every file command, CHDIR and CHDRIVE called with hostile argument words in
// each position: extreme integers, huge counts, foreign, released and made-up
// handles, absent strings, stray addresses, a 100000-byte name. None may
// crash or damage the guest heap; a bad handle gives the command's documented
// value; nothing is made outside the test's folder.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <optional>

#include "builtins/file_commands.h"
#include "builtins/file_table.h"
#include "command_harness.h"

namespace {

namespace fs = std::filesystem;
using builtinstest::CommandHarness;

constexpr uint32_t minusOne = 0xFFFFFFFFu;

// What a command gives for a handle that names none of its records.
struct HandleRule {
    const char* name;
    std::optional<uint32_t> result;  // null: a string result, not checked here
    bool ends = false;               // the program ends (error 660)
};
const HandleRule handleRules[] = {
    {"F@CLOSE", 0}, {"F@READ", 0},          {"F@WRITE", 0},       {"F@LENG", 0},
    {"F@WRITES", 0}, {"F@READS", std::nullopt}, {"F@SEEK", minusOne}, {"F@FINDNEXT", minusOne, true},
};

const HandleRule* handleRuleFor(std::string_view name)
{
    for (const HandleRule& r : handleRules)
        if (name == r.name)
            return &r;
    return nullptr;
}

}  // namespace

TEST(FileHostileArguments, NoFileCommandCrashesDamagesMemoryOrLeavesItsFolder)
{
    fs::path startFolder = fs::current_path();  // CHDIR moves the process
    CommandHarness h;
    fs::path game = h.dir / "game";
    fs::create_directory(game);
    testsupport::writeFile(game / "fz.txt", "line1\r\nline2\r\n");
    h.rt.paths = std::make_unique<platform::ProgramPaths>(game.string(), game.string());
    builtins::FileTable& table =
        *h.rt.subsystems.add(std::make_unique<builtins::FileTable>(h.rt.handles, *h.rt.paths));

    std::string longName(100000, 'n');
    longName[50000] = '\x82';
    uint32_t longRecord = h.makeString(longName);
    uint32_t name = h.makeString("fz.txt"), otherName = h.makeString("fz2.txt");
    uint32_t released = builtins::openFile(table, "fz.txt", 0, false);
    builtins::closeFile(table, released);
    uint32_t search = builtins::startSearch(table, "*");
    ASSERT_NE(search, minusOne);
    uint32_t live = 0;
    auto liveHandle = [&] {
        if (builtins::findFile(table, live) == nullptr)
            live = builtins::openFile(table, "fz.txt", 3, false);
        return live;
    };

    // The harness reaches the handlers with this table behind them.
    ASSERT_EQ(h.run(vm::findCommand("F@LENG"), {liveHandle()}).result, 14u);

    const uint32_t texts[] = {0, 0x10, 100, minusOne, 0xFFFFFFF0u, 0x10000, longRecord,
                              h.makeString(""), h.makeString("*?<>|"), h.makeString("C:\\"),
                              h.makeString("D:\\x"), h.makeString("\\\\\\"), h.makeString("."),
                              h.makeString("*"), h.makeString(std::string(300, '\\'))};
    const uint32_t integers[] = {0, 1, 2, 3, 4, minusOne, uint32_t(INT_MIN), uint32_t(INT_MAX), 1000, 65536,
                                 0x00100000, released, search};

    for (const vm::CommandBinding& command : builtins::fileCommands()) {
        const vm::CommandRow& row = h.rt.state.commandRows[command.number];
        SCOPED_TRACE(row.name);
        const HandleRule* rule = handleRuleFor(row.name);
        auto benign = [&](int i) -> uint32_t {
            if (row.typeCodes[i + 1] == vm::TypeCode::String)
                return i == 0 ? name : otherName;
            if (i == 0 && rule != nullptr)
                return row.name == std::string_view("F@FINDNEXT") ? search : liveHandle();
            return 0;
        };
        int count = row.argumentCount - 1;
        for (int position = 0; position < count; ++position) {
            bool text = row.typeCodes[position + 1] == vm::TypeCode::String;
            std::vector<uint32_t> hostile = text ? std::vector<uint32_t>(std::begin(texts), std::end(texts))
                                                 : std::vector<uint32_t>(std::begin(integers), std::end(integers));
            for (uint32_t value : hostile) {
                SCOPED_TRACE(testing::Message() << "argument " << position << " = " << value);
                std::vector<uint32_t> args;
                for (int i = 0; i < count; ++i)
                    args.push_back(i == position ? value : benign(i));
                builtinstest::Outcome out = h.run(command.number, args);
                ASSERT_TRUE(out.tempsIntact);
                ASSERT_FALSE(h.rt.memory->damaged());
                bool badHandle = rule != nullptr && position == 0 && value != search;
                if (badHandle && rule->ends) {
                    EXPECT_EQ(out.end, vm::EndReason::Error);
                } else if (badHandle && rule->result) {
                    EXPECT_EQ(out.result, *rule->result);
                    EXPECT_NE(out.end, vm::EndReason::Error);
                }
                // A seek far out must not turn the next write into a huge file.
                if (builtins::FileHandleRecord* file = builtins::findFile(table, live))
                    file->stream.seek(0, 0);
            }
        }
    }
    // Names the commands were given were made inside the game's folder, not beside it.
    for (const auto& e : fs::directory_iterator(h.dir.path()))
        EXPECT_NE(e.path().filename().string().rfind("fz", 0), 0u) << e.path();
    // The arguments were read, never written.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(h.rt.memory->hostPointer(longRecord + 16, 100000)), 100000),
              longName);
    fs::current_path(startFolder);
}
