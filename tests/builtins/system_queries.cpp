// The answers of the system queries, the frame-rate window, second-copy lock
// names and the session requests, with S@WINEXIT run against a fake session
// manager so nothing is ever really shut down.
#include <gtest/gtest.h>

#include <climits>

#include "builtins/system_queries.h"
#include "command_harness.h"

using namespace builtins;

TEST(SystemQueries, VersionFieldsOfARecentWindows)
{
    const std::optional<int32_t> expected[] = {std::nullopt, 10, 0, 19045, 2, std::nullopt};
    for (int32_t item = -1; item <= 4; ++item)
        EXPECT_EQ(windowsVersionField(item), expected[item + 1]) << "item " << item;
    EXPECT_EQ(windowsVersionField(INT_MIN), std::nullopt);
}

TEST(SystemQueries, NamesFitTheirBuffersWithoutHalfCharacters)
{
    struct Case {
        const char* what;
        std::string result, expected;
    };
    const Case cases[] = {
        {"host with domain", computerNameForPrograms("my-host.example.com"), "MY-HOST"},
        {"long host", computerNameForPrograms("averyveryverylonghostname"), "AVERYVERYVERYLO"},
        {"Japanese host", computerNameForPrograms("ホスト"), "\x83\x7A\x83\x58\x83\x67"},
        {"empty host", computerNameForPrograms(""), ""},
        {"user", userNameForPrograms("alice"), "alice"},
        {"long user", userNameForPrograms(std::string(600, 'u')), std::string(511, 'u')},
        // 7 double-byte characters are 14 bytes; the 8th would end at byte 16, past the 15 allowed.
        {"double-byte at the limit", cutToBuffer(std::string(8 * 2, '\x82'), 16), std::string(14, '\x82')},
        {"single byte after double", cutToBuffer("\x82\xA0" "abcdefghijklmno", 16), "\x82\xA0" "abcdefghijklm"},
        {"cut lead byte at the end", cutToBuffer("ab\x82", 16), "ab"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what;
}

TEST(SystemQueries, FrameRateIsTakenOncePerSecond)
{
    FrameRateRecord record;
    EXPECT_EQ(readFrameRate(record, 5, 100), 5u);     // first call: frames since start-up
    EXPECT_EQ(readFrameRate(record, 50, 600), 5u);    // same window: same value
    EXPECT_EQ(readFrameRate(record, 70, 1099), 5u);
    EXPECT_EQ(readFrameRate(record, 70, 1100), 65u);  // window closed: frames since the last one
    EXPECT_EQ(readFrameRate(record, 130, 2100), 60u);
    // The 32-bit counter wraps: the update due past the wrap comes at once.
    record = {7, 0xFFFFFF00u, 0};
    EXPECT_EQ(readFrameRate(record, 30, 0xFFFFFFF0u), 30u);
    EXPECT_EQ(record.nextUpdateMs, 0x3D8u);
    EXPECT_EQ(readFrameRate(record, 40, 0xFFFFFFF5u), 10u);
}

TEST(SystemQueries, SecondCopyLockNamesFollowMutexNaming)
{
    struct Case {
        std::string name;
        std::optional<std::string> lock;
    };
    const Case cases[] = {
        {"MyGame", "mutex:MyGame"},
        {"Local\\MyGame", "mutex:MyGame"},  // the session namespace is the default one
        {"Global\\MyGame", "mutex:global:MyGame"},
        {"mygame", "mutex:mygame"},         // names are case-sensitive
        {"a\\b", std::nullopt},             // a backslash outside the namespace prefix
        {"Global\\a\\b", std::nullopt},
        {"\x95\x5C", "mutex:\x95\x5C"},     // 0x5C as a trail byte is no backslash
        {std::string(260, 'n'), "mutex:" + std::string(260, 'n')},
        {std::string(261, 'n'), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(secondCopyLockName(c.name), c.lock) << c.name.substr(0, 20);
}

TEST(SessionRequests, ModesAndForceMapToLogind)
{
    using platform::SessionAction;
    struct Case {
        int32_t mode, force;
        bool accepted;
        SessionAction action;
        bool interactive;
        const char* method;
    };
    const Case cases[] = {
        {0, 0, true, SessionAction::LogOff, true, "TerminateSession"},
        {0, 1, true, SessionAction::LogOff, false, "TerminateSession"},
        {1, 0, true, SessionAction::PowerOff, true, "PowerOff"},
        {2, 1, true, SessionAction::Reboot, false, "Reboot"},
        {3, 0, true, SessionAction::PowerOff, true, "PowerOff"},
        {4, 0, false, SessionAction::LogOff, false, ""},
        {-1, 0, false, SessionAction::LogOff, false, ""},
        {1, 2, false, SessionAction::LogOff, false, ""},
        {1, -1, false, SessionAction::LogOff, false, ""},
    };
    for (const Case& c : cases) {
        auto request = sessionRequestFor(c.mode, c.force);
        ASSERT_EQ(request.has_value(), c.accepted) << c.mode << "," << c.force;
        if (!request)
            continue;
        EXPECT_EQ(request->action, c.action);
        EXPECT_EQ(request->interactive, c.interactive);
        platform::LogindCall call = platform::logindCallFor(*request, true);
        EXPECT_EQ(call.method, c.method);
        EXPECT_EQ(call.sendsInteractive, c.action != SessionAction::LogOff);
    }
    // Outside a login session, logging off ends the user's sessions.
    EXPECT_EQ(platform::logindCallFor({SessionAction::LogOff, true}, false).method, "TerminateUser");
}

TEST(SessionRequests, WinExitAsksOnceForValidArgumentsAndEndsTheProgramOtherwise)
{
    builtinstest::CommandHarness h;
    constexpr int winExit = 158;
    auto ok = h.run(winExit, {2, 1});
    EXPECT_EQ(ok.end, vm::EndReason::Finished);
    ASSERT_EQ(h.session->requests.size(), 1u);
    EXPECT_EQ(h.session->requests[0].action, platform::SessionAction::Reboot);
    EXPECT_FALSE(h.session->requests[0].interactive);
    for (std::vector<uint32_t> bad : {std::vector<uint32_t>{4, 0}, {1, 2}, {uint32_t(-1), 0}}) {
        EXPECT_EQ(h.run(winExit, bad).end, vm::EndReason::Error);
    }
    EXPECT_EQ(h.session->requests.size(), 1u);
}
