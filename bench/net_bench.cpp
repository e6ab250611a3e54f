// Network costs, measured in one run with their baselines:
// - packets between two players on loopback, as round trips (one packet each
//   way), with one integer per packet and with 1 KiB of strings, against a
//   plain non-blocking socket echo in C++ moving packets of the same sizes;
// - the handshake: connect, hellos both ways, until both ends are established;
// - P@INETRECV reading a large body from a local HTTP server, against the
//   curl command fetching the same URL.
// Prints a table; the player's times are taken inside the programs (SYSTIME).
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "net/http_test_server.h"
#include "net/net_programs.h"

namespace {

using namespace nettest;
using Clock = std::chrono::steady_clock;

constexpr int intRoundTrips = 20000;
constexpr int stringRoundTrips = 10000;
constexpr int handshakes = 200;
constexpr size_t httpBodyBytes = 64u << 20;

// Runs `body` again, without sleeping, while slot `slot` equals `value`.
std::string spinWhile(const std::string& name, const std::string& body, int slot, int32_t value)
{
    return name + ":\n" + body + "native\n    cmp " + slotAt(slot) + ", " + std::to_string(value) + "\n    jne " +
           name +
           "_out\n    vmgoto " + name + "\n" + name + "_out:\n    vmgoto " + name + "_done\nendnative\n" + name +
           "_done:\n";
}

// Slot 46 = slot 45 - slot 44, then shown.
std::string showElapsed()
{
    return "native\n    mov eax, " + slotAt(45) + "\n    sub eax, " + slotAt(44) + "\n    mov " + slotAt(46) +
           ", eax\n    vmgoto elapsed\nendnative\nelapsed:\n" + show(46);
}

// Milliseconds the client player reported for `rounds` round trips.
int playerRoundTrips(int rounds, bool strings)
{
    uint16_t port = freePort();
    std::string echo = strings ? "command P@POPSTR 31 21\ncommand P@PUSHSTR 0 21 31\n"
                               : "command P@POPINT 31 21\ncommand P@PUSHINT 0 21 31\n";
    std::string push = strings ? "command P@PUSHSTR 0 20 27\n" : "command P@PUSHINT 0 20 23\n";
    std::string pop = strings ? "command P@POPSTR 31 20\n" : "command P@POPINT 31 20\n";
    int values = strings ? 4 : 1;
    std::string echoes, pushes, pops;
    for (int i = 0; i < values; ++i) {
        echoes += echo;
        pushes += push;
        pops += pop;
    }
    // Four strings of 256 bytes: 1028 payload bytes with their zero bytes.
    std::string makeText = ".set 26 256\ncommand LSET 27 13 26\n";
    std::string server = serverProgram(port, "pw",
                                       repeat("echo", spinWhile("wait", "command P@RECV 30 21\n", 30, 0) + echoes +
                                                          "command P@SEND 0 21\n",
                                              24, rounds),
                                       5000, ".const 13 \"x\"\n");
    std::string client = clientProgram(port, "pw",
                                       makeText + "command SYSTIME 44\n" +
                                           repeat("ping",
                                                  pushes + "command P@SEND 0 20\n" +
                                                      spinWhile("wait", "command P@RECV 30 20\n", 30, 0) + pops,
                                                  23, rounds) +
                                           "command SYSTIME 45\n" + showElapsed(),
                                       ".const 13 \"x\"\n");
    Player s, c;
    if (!s.start(server) || !waitForListener(port) || !c.start(client))
        return -1;
    std::vector<std::string> shown = c.finish(300);
    s.finish(30);
    return shown.size() == 2 && shown[0] == "1" ? std::stoi(shown[1]) : -1;
}

// The same round trips over plain non-blocking sockets polled with a zero
// time-out, an echo thread on the other end: milliseconds.
double plainRoundTrips(int rounds, size_t packetBytes)
{
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(listener, 1);
    socklen_t length = sizeof sa;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &length);
    auto setUp = [](int fd) {
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        fcntl(fd, F_SETFL, O_NONBLOCK);
    };
    // Receives exactly `n` bytes, spinning on zero-time-out polls.
    auto receive = [](int fd, char* buffer, size_t n) {
        size_t got = 0;
        while (got < n) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) != 1)
                continue;
            ssize_t r = ::recv(fd, buffer + got, n - got, 0);
            if (r > 0)
                got += size_t(r);
            else if (r == 0)
                return false;
        }
        return true;
    };
    auto sendAll = [](int fd, const char* buffer, size_t n) {
        size_t sent = 0;
        while (sent < n) {
            ssize_t r = ::send(fd, buffer + sent, n - sent, MSG_NOSIGNAL);
            if (r > 0)
                sent += size_t(r);
        }
    };
    std::thread echo([&] {
        int fd = ::accept(listener, nullptr, nullptr);
        setUp(fd);
        std::vector<char> buffer(packetBytes);
        for (int i = 0; i < rounds && receive(fd, buffer.data(), packetBytes); ++i)
            sendAll(fd, buffer.data(), packetBytes);
        ::close(fd);
    });
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    setUp(fd);
    std::vector<char> buffer(packetBytes, 'x');
    auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        sendAll(fd, buffer.data(), packetBytes);
        receive(fd, buffer.data(), packetBytes);
    }
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    echo.join();
    ::close(fd);
    ::close(listener);
    return ms;
}

// Milliseconds for `count` handshakes, as the client player saw them.
int playerHandshakes(int count)
{
    uint16_t port = freePort();
    std::string server = opening(port, "pw") + "command P@SRVMAKE 20 10 12 11\n" +
                         repeat("users", spinWhile("accept", "command P@SRVGETUSER 21 20\n", 21, 0) +
                                             "command P@CLOSE 0 21\n",
                                24, count) +
                         "return\n";
    std::string client = opening(port, "pw") + "command SYSTIME 44\n" +
                         repeat("users",
                                "command P@USERMAKE 20 9 10 12 11\n" +
                                    spinWhile("connect", "command P@USERGETSTATE 21 20\n", 21, 0) +
                                    "command P@CLOSE 0 20\n",
                                23, count) +
                         "command SYSTIME 45\n" + showElapsed() + "return\n";
    Player s, c;
    if (!s.start(server) || !waitForListener(port) || !c.start(client))
        return -1;
    std::vector<std::string> shown = c.finish(120);
    s.finish(30);
    return shown.size() == 1 ? std::stoi(shown[0]) : -1;
}

// Milliseconds the player took to read the whole body with P@INETRECV of
// 65536 bytes, and the bytes it counted.
std::pair<int, long long> playerDownload(const std::string& url)
{
    Player p;
    // Reads until an empty piece, adding up the lengths in slot 47.
    std::string source = ".func main frame=64\n.const 9 \"" + url +
             "\"\n.set 11 65536\n.set 47 0\n"
             "command SYSTIME 44\n"
             "command P@INETOPEN 20 9\n"
             "read:\n"
             "command P@INETRECV 21 20 11\n"
             "command LENG 22 21\n"
             "native\n    mov eax, " +
             slotAt(22) + "\n    add " + slotAt(47) +
             ", eax\n    test eax, eax\n    jz read_out\n    vmgoto read\nread_out:\n"
             "    vmgoto read_done\nendnative\nread_done:\n"
             "command SYSTIME 45\n" +
             showElapsed() + show(47) + "return\n";
    if (!p.start(source))
        return {-1, 0};
    std::vector<std::string> shown = p.finish(300);
    if (shown.size() != 2)
        return {-1, 0};
    return {std::stoi(shown[0]), std::stoll(shown[1])};
}

// The curl command on PATH; empty when there is none.
std::string curlPath()
{
    const char* path = std::getenv("PATH");
    std::string rest = path != nullptr ? path : "/usr/bin";
    for (size_t start = 0; start <= rest.size();) {
        size_t end = rest.find(':', start);
        std::string candidate = rest.substr(start, end - start) + "/curl";
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return {};
}

// The curl command's own time for the whole transfer, in milliseconds.
double curlDownloadMs(const std::string& url)
{
    std::string curl = curlPath();
    if (curl.empty())
        return -1;
    testsupport::RunResult r =
        testsupport::runProcess({curl, "-s", "-o", "/dev/null", "-w", "%{time_total}", url}, {}, 300);
    return r.exitCode == 0 ? std::stod(r.out) * 1000 : -1;
}

}  // namespace

int main()
{
    std::printf("%-44s %12s %12s %8s\n", "measure", "player", "baseline", "ratio");
    struct Traffic {
        const char* what;
        int rounds;
        bool strings;
        size_t wireBytes;  // one packet on the wire
    };
    for (const Traffic& t : {Traffic{"round trips/s, one integer (16 B packets)", intRoundTrips, false, 16},
                             Traffic{"round trips/s, 1 KiB of strings (1040 B)", stringRoundTrips, true, 1040}}) {
        int playerMs = playerRoundTrips(t.rounds, t.strings);
        double plainMs = plainRoundTrips(t.rounds, t.wireBytes);
        double player = playerMs > 0 ? t.rounds * 1000.0 / playerMs : 0;
        double plain = t.rounds * 1000.0 / plainMs;
        std::printf("%-44s %12.0f %12.0f %8.2f\n", t.what, player, plain, plain > 0 ? player / plain : 0);
    }
    int handshakeMs = playerHandshakes(handshakes);
    std::printf("%-44s %12.3f %12s %8s\n", "handshake, ms each (connect to established)",
                handshakeMs > 0 ? double(handshakeMs) / handshakes : -1.0, "-", "-");

    HttpTestServer server;
    server.add("/big", HttpTestServer::text(200, std::string(httpBodyBytes, 'v')));
    std::string url = server.url("/big");
    auto [playerMs, bytes] = playerDownload(url);
    double curlMs = curlDownloadMs(url);
    double playerRate = playerMs > 0 ? double(bytes) / (1 << 20) / (playerMs / 1000.0) : 0;
    double curlRate = curlMs > 0 ? double(httpBodyBytes) / (1 << 20) / (curlMs / 1000.0) : 0;
    std::printf("%-44s %12.0f %12.0f %8.2f\n", "P@INETRECV MiB/s vs curl (64 MiB body)", playerRate, curlRate,
                curlRate > 0 ? playerRate / curlRate : 0);
    if (bytes != (long long)httpBodyBytes)
        std::printf("warning: the player read %lld of %zu bytes\n", bytes, httpBodyBytes);
    return 0;
}
