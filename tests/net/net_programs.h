// Pieces of the player programs the network tests run: polling loops, a
// server and a client opening, free ports on loopback, and the boxes a run
// showed read back as numbers.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/tcp_socket.h"
#include "support/test_support.h"

namespace nettest {

constexpr uint32_t loopback = 0x7F000001;

// Program frames are 64 slots; slot 50 holds 1 (S@SLEEP's milliseconds), slot
// 59 counts the tries a loop has left, slots 40 and 41 belong to showSlot.
inline std::string slotAt(int slot) { return "dword ptr [ebx+" + std::to_string(4 * slot) + "]"; }

// Runs `body` (vxasm lines) again, a millisecond apart, while slot `slot`
// equals `value`, at most `tries` times.
inline std::string pollWhile(const std::string& name, const std::string& body, int slot, int32_t value,
                             int tries = 5000)
{
    return ".set 59 " + std::to_string(tries) + "\n" + name + ":\ncommand S@SLEEP 0 50\n" + body +
           "native\n    cmp " + slotAt(slot) + ", " + std::to_string(value) + "\n    jne " + name +
           "_out\n    dec " + slotAt(59) + "\n    jz " + name + "_out\n    vmgoto " + name + "\n" + name +
           "_out:\n    vmgoto " + name + "_done\nendnative\n" + name + "_done:\n";
}

// Runs `body` `count` times; slot `counter` counts from 0.
inline std::string repeat(const std::string& name, const std::string& body, int counter, int count)
{
    return ".set " + std::to_string(counter) + " 0\n" + name + ":\n" + body + "native\n    inc " + slotAt(counter) +
           "\n    cmp " + slotAt(counter) + ", " + std::to_string(count) + "\n    jl " + name + "_again\n    vmgoto " +
           name + "_done\n" + name + "_again:\n    vmgoto " + name + "\nendnative\n" + name + "_done:\n";
}

inline std::string show(int slot) { return testsupport::showSlot(slot); }
inline std::string showText(int slot) { return "command S@MSG 41 " + std::to_string(slot) + " 0 0 0 0\n"; }

// The opening of a program: frame, string constants (slot 9 the host, 12 the
// password when there is one, then `constants`), slot 50 = 1, slot 10 the
// port, slot 11 the mode 0.
inline std::string opening(uint16_t port, const std::optional<std::string>& password,
                           const std::string& constants = "")
{
    std::string text = ".func main frame=64\n.const 9 \"127.0.0.1\"\n";
    if (password)
        text += ".const 12 \"" + *password + "\"\n";
    text += constants;
    text += ".set 50 1\n.set 10 " + std::to_string(port) + "\n.set 11 0\n";
    return text;
}

// A server on `port` whose first established user ends up in slot 21 (shown:
// its handle, or 0 when none came within `tries` polls).
inline std::string serverProgram(uint16_t port, const std::optional<std::string>& password, const std::string& rest,
                                 int tries = 5000, const std::string& constants = "")
{
    return opening(port, password, constants) + "command P@SRVMAKE 20 10 " + (password ? "12" : "0") + " 11\n" +
           pollWhile("accept", "command P@SRVGETUSER 21 20\n", 21, 0, tries) + show(21) + rest + "return\n";
}

// A client connecting to `port` as user slot 20; its state is shown (1, or -1).
inline std::string clientProgram(uint16_t port, const std::optional<std::string>& password, const std::string& rest,
                                 const std::string& constants = "")
{
    return opening(port, password, constants) + "command P@USERMAKE 20 9 10 " + (password ? "12" : "0") + " 11\n" +
           pollWhile("connect", "command P@USERGETSTATE 21 20\n", 21, 0) + show(21) + rest + "return\n";
}

// A port nothing listens on just now.
inline uint16_t freePort()
{
    platform::TcpSocket probe = platform::TcpSocket::listenOn(0, 1);
    return probe.localPort();
}

// Waits (up to 10 s) until something listens on `port`; the probe connection
// is dropped at once, which a server takes as a user that left.
inline bool waitForListener(uint16_t port)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        platform::TcpSocket probe = platform::TcpSocket::startConnect(loopback, port);
        for (int i = 0; i < 50 && probe.valid(); ++i) {
            if (probe.writable() == platform::Readiness::Ready)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The texts of the boxes a game showed.
inline std::vector<std::string> shownTexts(const std::filesystem::path& game)
{
    std::vector<std::string> texts;
    for (const std::string& box : testsupport::readBoxes(game))
        texts.push_back(testsupport::boxField(box, "text"));
    return texts;
}

// A program assembled into its own folder, started in the background.
struct Player {
    testsupport::TempDir dir;
    std::filesystem::path game = dir / "game.vxi";
    std::unique_ptr<testsupport::ChildProcess> process;
    testsupport::RunResult result;

    bool start(const std::string& source, const std::map<std::string, std::string>& env = {})
    {
        if (testsupport::assemble(source, game).exitCode != 0)
            return false;
        process = testsupport::startPlayer(game, env);
        return true;
    }
    std::vector<std::string> finish(double seconds = 60)
    {
        result = process->finish(seconds);
        return shownTexts(game);
    }
};

}  // namespace nettest
