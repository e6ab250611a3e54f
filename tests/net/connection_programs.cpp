// Two players on loopback, each a whole program run headless: the password
// handshake, packets at the size limits, time-outs, and a peer that leaves.
#include <gtest/gtest.h>

#include "net_programs.h"

namespace {

using namespace nettest;
using Texts = std::vector<std::string>;

bool isHandle(const std::string& text) { return !text.empty() && std::stoll(text) >= 1000; }

TEST(ConnectionPrograms, HandshakeAgreesOnTheFirstEightBytesOfThePassword)
{
    struct Case {
        const char* what;
        std::optional<std::string> server, client;
        bool agree;
    };
    const Case cases[] = {
        {"equal", "secret", "secret", true},
        {"different", "secret", "secreT", false},
        {"equal in the first 8 bytes", "abcdefgh-one", "abcdefgh-two", true},
        {"different in the 8th byte", "abcdefgX", "abcdefgZ", false},
        // The lowest bit of each key byte is DES's parity bit, which the
        // cipher never reads: such passwords are the same key.
        {"different only in a parity bit", "abcdefgX", "abcdefgY", true},
        {"empty and absent", "", std::nullopt, true},
        {"absent and a password", std::nullopt, "x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint16_t port = freePort();
        Player server, client;
        // A refused handshake leaves the server waiting: it gives up after
        // 3000 polls, three seconds or more.
        ASSERT_TRUE(server.start(serverProgram(port, c.server, "", 3000)));
        ASSERT_TRUE(waitForListener(port));
        ASSERT_TRUE(client.start(clientProgram(port, c.client, "")));
        Texts clientSaw = client.finish();
        Texts serverSaw = server.finish();
        EXPECT_EQ(client.result.exitCode, 0) << client.result.err;
        EXPECT_EQ(server.result.exitCode, 0) << server.result.err;
        ASSERT_EQ(clientSaw.size(), 1u);
        ASSERT_EQ(serverSaw.size(), 1u);
        EXPECT_EQ(clientSaw[0], c.agree ? "1" : "-1");
        EXPECT_EQ(isHandle(serverSaw[0]), c.agree) << serverSaw[0];
        if (!c.agree) {
            EXPECT_EQ(serverSaw[0], "0");
        }
    }
}

TEST(ConnectionPrograms, PacketsAtTheSizeLimitsArriveWhole)
{
    uint16_t port = freePort();
    // Pushing and popping 8192 values one command at a time is slow when
    // every native chunk runs on both engines: the receivers wait long.
    const int patient = 120000;
    // The client: 8192 integers (the 8193rd refused), then a string of 32767
    // bytes (nothing more fits), then an empty packet; then it waits for the
    // server's answer, pushed string first.
    std::string client = clientProgram(port, "pw",
                                       repeat("pushing", "command P@PUSHINT 22 20 23\n", 23, 8192) + show(22) +
                                           "command P@PUSHINT 24 20 23\n" + show(24) + "command P@SEND 25 20\n" +
                                           show(25) +
                                           ".set 26 32767\n"
                                           "command LSET 27 13 26\n"
                                           "command P@PUSHSTR 28 20 27\n" +
                                           show(28) + "command P@PUSHSTR 29 20 0\n" + show(29) +
                                           "command P@SEND 25 20\n"
                                           "command P@SEND 25 20\n" +
                                           pollWhile("answer", "command P@RECV 30 20\n", 30, 0, patient) + show(30) +
                                           "command P@POPINT 31 20\n"
                                           "command P@POPSTR 32 20\n"
                                           "command P@POPINT 33 20\n" +
                                           show(31) + showText(32) + show(33),
                                       ".const 13 \"ab\"\n");
    // The server closes its listener first: the user it accepted carries on.
    std::string server = serverProgram(
        port, "pw",
        "command P@CLOSE 0 20\n"
        "command P@SRVGETUSERIP 22 21\n" +
            show(22) + pollWhile("first", "command P@RECV 30 21\n", 30, 0, patient) + show(30) +
            "command P@RECVINT 31 21\n"
            "command P@RECVSTR 32 21\n" +
            show(31) + show(32) + repeat("popping", "command P@POPINT 33 21\n", 34, 8191) + show(33) +
            "command P@POPINT 33 21\n" + show(33) + "command P@POPINT 33 21\n" + show(33) +
            pollWhile("second", "command P@RECV 30 21\n", 30, 0, patient) + show(30) +
            "command P@RECVINT 31 21\n"
            "command P@POPSTR 35 21\n"
            "command LENG 36 35\n"
            ".set 37 1\n.set 38 3\n"
            "command MID 39 35 37 38\n" +
            show(31) + show(36) + showText(39) + pollWhile("third", "command P@RECV 30 21\n", 30, 0, patient) +
            show(30) +
            "command P@PUSHSTR 0 21 13\n"
            ".set 42 42\n"
            "command P@PUSHINT 0 21 42\n"
            "command P@SEND 0 21\n"
            "command S@SLEEP 0 43\n",
        5000, ".const 13 \"Z\"\n.set 43 500\n");
    Player s, c;
    ASSERT_TRUE(s.start(server));
    ASSERT_TRUE(waitForListener(port));
    ASSERT_TRUE(c.start(client));
    Texts clientSaw = c.finish(300);
    Texts serverSaw = s.finish(300);
    ASSERT_EQ(c.result.exitCode, 0) << c.result.err;
    ASSERT_EQ(s.result.exitCode, 0) << s.result.err;
    EXPECT_EQ(clientSaw, (Texts{"1", "0", "-1", "0", "0", "-1", "18", "42", "Z", "0"}));
    ASSERT_FALSE(serverSaw.empty());
    EXPECT_TRUE(isHandle(serverSaw[0]));
    serverSaw.erase(serverSaw.begin());
    EXPECT_EQ(serverSaw, (Texts{"2130706433",                         // 127.0.0.1
                                "32780", "8192", "0", "8190", "8191", "0",  // the last two integers, then none
                                "32780", "0", "32767", "ab ", "12"}));
}

TEST(ConnectionPrograms, WaitsEndAfterTheShortenedTimeOut)
{
    // Nothing listens: the connection attempt shows 0 until the time-out.
    uint16_t nowhere = freePort();
    Player lost;
    ASSERT_TRUE(lost.start(clientProgram(nowhere, "pw", "command P@USERGETSTATE 47 20\n" + show(47)),
                           {{"VINDARA_NET_TIMEOUT_MS", "300"}}));
    Texts lostSaw = lost.finish();
    EXPECT_EQ(lostSaw, (Texts{"-1", "-1"}));

    // An established connection on which nothing arrives: P@RECV gives up
    // after the time-out, long before the silent server leaves.
    uint16_t port = freePort();
    Player s, c;
    ASSERT_TRUE(s.start(serverProgram(port, "pw", "command S@SLEEP 0 43\n", 5000, ".set 43 4000\n")));
    ASSERT_TRUE(waitForListener(port));
    ASSERT_TRUE(c.start(clientProgram(port, "pw",
                                      "command SYSTIME 44\n" + pollWhile("silence", "command P@RECV 30 20\n", 30, 0) +
                                          "command SYSTIME 45\n"
                                          "command P@USERGETSTATE 47 20\n"
                                          "command P@SEND 48 20\n" +
                                          show(30) + show(47) + show(48) +
                                          "native\n    mov eax, " + slotAt(45) + "\n    sub eax, " + slotAt(44) +
                                          "\n    mov " + slotAt(46) + ", eax\n    vmgoto timed\nendnative\ntimed:\n" +
                                          show(46)),
                        {{"VINDARA_NET_TIMEOUT_MS", "300"}}));
    Texts clientSaw = c.finish();
    s.finish();
    ASSERT_EQ(clientSaw.size(), 5u);
    EXPECT_EQ(clientSaw[0], "1");
    EXPECT_EQ((Texts{clientSaw[1], clientSaw[2], clientSaw[3]}), (Texts{"-1", "-1", "-1"}));
    int elapsed = std::stoi(clientSaw[4]);
    EXPECT_GE(elapsed, 300);
    EXPECT_LT(elapsed, 3000);
}

TEST(ConnectionPrograms, APeerThatClosesIsMinusOneAndTheClosedHandleIsRefused)
{
    uint16_t port = freePort();
    Player s, c;
    ASSERT_TRUE(s.start(serverProgram(port, "pw", "command P@CLOSE 0 21\n")));
    ASSERT_TRUE(waitForListener(port));
    ASSERT_TRUE(c.start(clientProgram(port, "pw",
                                      pollWhile("gone", "command P@RECV 30 20\n", 30, 0) + show(30) +
                                          "command P@USERGETSTATE 31 20\n"
                                          "command P@SEND 32 20\n" +
                                          show(31) + show(32) +
                                          "command P@CLOSE 0 20\n"
                                          "command P@USERGETSTATE 33 20\n" +
                                          show(33))));
    Texts clientSaw = c.finish();
    s.finish();
    EXPECT_EQ(c.result.exitCode, 2);  // the closed handle ended the run
    ASSERT_EQ(clientSaw.size(), 5u);
    EXPECT_EQ((Texts{clientSaw[0], clientSaw[1], clientSaw[2], clientSaw[3]}), (Texts{"1", "-1", "-1", "-1"}));
    EXPECT_NE(clientSaw[4].find("0660"), std::string::npos) << clientSaw[4];
    EXPECT_NE(clientSaw[4].find("P@USERGETSTATE"), std::string::npos) << clientSaw[4];
}

TEST(ConnectionPrograms, APushLeaving32767BytesFreeEndsTheRun)
{
    // 32767 is the failure value of every connection command, so an empty
    // string pushed into an empty packet ends the program, as it always has.
    auto p = testsupport::runSource(opening(freePort(), "pw", ".const 13 \"\"\n.const 14 \"a\"\n") +
                                    "command P@USERMAKE 20 9 10 12 11\n"
                                    "command P@USERMAKE 22 9 10 12 11\n"
                                    "command P@PUSHSTR 21 20 14\n" +
                                    show(21) + "command P@PUSHSTR 21 22 13\n" + show(21) + "return\n");
    EXPECT_EQ(p->run.result.exitCode, 2);
    EXPECT_EQ(testsupport::boxTexts(p->run), Texts{"32766"});
}

}  // namespace
