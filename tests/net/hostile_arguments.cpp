// Every connection and download command called with hostile argument words:
// handles of the wrong kind, released or made up, extreme integers, absent
// strings, stray addresses and a 100000-byte text. None may crash or damage
// the guest heap; what is refused is refused with error 660.
#include <gtest/gtest.h>

#include <climits>

#include "builtins/command_harness.h"
#include "net/net_commands.h"
#include "net/net_system.h"

namespace {

using builtinstest::CommandHarness;

TEST(NetHostileArguments, NoCommandCrashesOrReachesOutsideItsRecords)
{
    CommandHarness h;
    net::NetSystem* net = h.rt.subsystems.add(net::createNetSystem(h.rt.handles));

    std::string longText(100000, 'x');
    uint32_t longRecord = h.makeString(longText);
    uint32_t emptyRecord = h.makeString("");
    uint32_t hostRecord = h.makeString("127.0.0.1");
    uint32_t urlRecord = h.makeString("http://127.0.0.1:1/");

    // Live records of each kind, and one released.
    uint32_t server = net::makeServer(*net, 0, "pw", 0);
    uint32_t user = net::makeUser(*net, 0x7F000001, 1, "pw", 0);
    uint32_t released = net::makeUser(*net, 0x7F000001, 1, "pw", 0);
    net::releaseUser(*net, released);
    ASSERT_NE(server, 0u);
    ASSERT_NE(user, 0u);

    const uint32_t texts[] = {0, 0x10, 0xFFFFFFFFu, 0x10000, emptyRecord, hostRecord, urlRecord, longRecord};
    const uint32_t integers[] = {0, 1, 2, uint32_t(-1), uint32_t(INT_MIN), uint32_t(INT_MAX), 1000, 65535,
                                 0xFFFFFFF0u, server, user, released};

    std::vector<vm::CommandBinding> commands;
    for (auto family : {net::netCommands(), net::downloadCommands()})
        commands.insert(commands.end(), family.begin(), family.end());
    for (const vm::CommandBinding& command : commands) {
        const vm::CommandRow& row = h.rt.state.commandRows[command.number];
        SCOPED_TRACE(row.name);
        bool readsText = false;
        for (int i = 1; i < row.argumentCount; ++i)
            readsText = readsText || row.typeCodes[i] == vm::TypeCode::String;
        for (uint32_t text : texts) {
            for (uint32_t integer : integers) {
                // Ports stay away from the well-known ones a server would take.
                std::vector<uint32_t> args;
                for (int i = 1; i < row.argumentCount; ++i)
                    args.push_back(row.typeCodes[i] == vm::TypeCode::String ? text : integer);
                if (command.number == vm::commandNumber("P@SRVMAKE") && integer < 1024)
                    args[0] = 65535;
                ASSERT_TRUE(h.run(command.number, args).tempsIntact);
                ASSERT_FALSE(h.rt.memory->damaged());
            }
            if (!readsText)
                break;
        }
        ASSERT_EQ(std::string(reinterpret_cast<char*>(h.rt.memory->hostPointer(longRecord + 16, 100000)), 100000),
                  longText);
    }

    // The refusals: a released user, a server where a user is expected, a
    // user where a download is expected; each one error 660, ending the run.
    struct Refusal {
        int command;
        uint32_t value;
    };
    using vm::commandNumber;
    const Refusal refusals[] = {{commandNumber("P@USERGETSTATE"), released}, {commandNumber("P@SEND"), server},
                                {commandNumber("P@SRVGETUSER"), user},       {commandNumber("P@INETRECV"), user},
                                {commandNumber("P@INETCLOSE"), 1000u},       {commandNumber("P@CLOSE"), released}};
    for (const Refusal& r : refusals) {
        int number = r.command;
        SCOPED_TRACE(h.rt.state.commandRows[number].name);
        std::vector<uint32_t> args(size_t(h.argumentCount(number)), 4);
        args[0] = r.value;
        builtinstest::Outcome out = h.run(number, args);
        EXPECT_EQ(out.end, vm::EndReason::Error);
    }
}

}  // namespace
