// Downloads from a local HTTP server, through whole programs: statuses that
// come back instead of a handle, redirects, the body in pieces, URLs that
// cannot be opened, a stalled server, and handles after close.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "http_test_server.h"
#include "net_programs.h"

namespace {

using namespace nettest;
using namespace testsupport;
using Texts = std::vector<std::string>;
namespace fs = std::filesystem;

// Each test writes a small program as text, points it at a server on loopback and runs it to the
// end with runSource. The program shows its results in boxes, and the test compares those texts in
// the order they were shown. A result of P@INETOPEN is either a handle, 1000 or more, or a smaller
// status such as 404, and isHandle tells the two apart. Handle values are not fixed, so tests
// check only that one was given. The server object is made before the program text, which needs
// its port in the URLs.
bool isHandle(const std::string& text) { return !text.empty() && std::stoll(text) >= 1000; }

TEST(DownloadPrograms, TenBytesInPiecesOfFourThenEmptyAndTheClosedHandleIsRefused)
{
    // The server must outlive the run, as runSource returns only with the finished program's
    // result; its destructor then joins the threads.
    HttpTestServer server;
    server.add("/ten.txt", HttpTestServer::text(200, "0123456789"));
    // Ten bytes in fours need three reads, "0123", "4567" and "89"; the fourth read finds the end
    // of the body and gives an empty string.
    std::string reads;
    for (int i = 0; i < 4; ++i)
        reads += "command P@INETRECV 21 20 11\n" + showText(21);
    // Slots 12 and 13 hold the piece sizes 0 and -5. Both reads come before the real ones, so the
    // later "0123" proves that they gave an empty string and used up no byte of the body.
    auto p = runSource(".func main frame=64\n.const 9 \"" + server.url("/ten.txt") +
                       "\"\n.set 11 4\n.set 12 0\n.set 13 -5\n"
                       "command P@INETOPEN 20 9\n" +
                       show(20) +
                       "command P@INETRECV 22 20 12\n"
                       "command P@INETRECV 23 20 13\n" +
                       showText(22) + showText(23) + reads +
                       "command P@INETCLOSE 24 20\n" + show(24) + "command P@INETRECV 21 20 11\nreturn\n");
    // The last P@INETRECV uses the handle after P@INETCLOSE, which ends the run with exit code 2.
    EXPECT_EQ(p->run.result.exitCode, 2);
    Texts shown = boxTexts(p->run);
    // One handle, two empty reads, four pieces, the result of the close and the error text make
    // nine boxes. The count is asserted first because the lines below index into the list.
    ASSERT_EQ(shown.size(), 9u);
    EXPECT_TRUE(isHandle(shown[0])) << shown[0];
    EXPECT_EQ(Texts(shown.begin() + 1, shown.begin() + 8), (Texts{"", "", "0123", "4567", "89", "", "0"}));
    EXPECT_EQ(shown[8].rfind("KV0660\n\nP@INETRECV", 0), 0u) << shown[8];
}

TEST(DownloadPrograms, StatusesRedirectsAndUrlsThatCannotBeOpened)
{
    HttpTestServer server;
    server.add("/ten.txt", HttpTestServer::text(200, "0123456789"));
    server.add("/gone", HttpTestServer::text(404, "missing"));
    server.add("/broken", HttpTestServer::text(500, "oops"));
    server.add("/moved", HttpTestServer::redirect(302, "/ten.txt"));
    // The first hop has an absolute URL and the second, at /moved, a bare path, so this one case
    // covers both forms of Location and a chain of two redirects.
    server.add("/moved-twice", HttpTestServer::redirect(301, server.url("/moved")));
    server.add("/not-modified", HttpTestServer::text(304, ""));
    server.add("/agent", HttpTestServer::userAgentEcho());
    // Nothing is started on this port, so a connection to it is expected to be refused.
    uint16_t closedPort = freePort();
    struct Case {
        std::string url;
        std::string expected;  // "handle:" followed by the first piece of 100 bytes, or the status
    };
    // Where no HTTP status can be had, because the URL has another scheme, no scheme or no valid
    // host, or the connection fails, the expected result is 400. The upper-case HTTP scheme must
    // still open.
    const std::vector<Case> cases = {
        {server.url("/gone"), "404"},
        {server.url("/broken"), "500"},
        {server.url("/moved"), "handle:0123456789"},
        {server.url("/moved-twice"), "handle:0123456789"},
        {server.url("/not-modified"), "handle:"},  // a 3xx that is not followed counts as success
        {server.url("/agent"), "handle:Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0; .NET CLR 1.0.3705)"},
        {"HTTP://127.0.0.1:" + std::to_string(server.port()) + "/ten.txt", "handle:0123456789"},
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/", "400"},
        {"http://no-such-host.invalid/", "400"},
        {"ftp://127.0.0.1:" + std::to_string(server.port()) + "/ten.txt", "400"},
        {"file:///etc/hostname", "400"},
        {"127.0.0.1:" + std::to_string(server.port()) + "/ten.txt", "400"},
        {"http://[broken", "400"},
        {"", "400"},
    };
    // Declarations and commands are gathered in two strings, so that every .const stands ahead of
    // the first command. Case i keeps its URL in slot 22 + i, clear of slots 11, 20 and 21, which
    // all cases share.
    std::string source = ".func main frame=64\n";
    std::string body = ".set 11 100\n";
    for (size_t i = 0; i < cases.size(); ++i) {
        source += ".const " + std::to_string(22 + i) + " \"" + cases[i].url + "\"\n";
        // Open, show the result, and for a handle the first piece of 100 bytes.
        std::string n = std::to_string(22 + i);
        // The native part compares the result with 1000 and leaves through vmgoto either way: 404
        // is below and goes to the skip label, a handle goes on to read and close. The number n in
        // each label keeps the labels of the cases apart.
        body += "command P@INETOPEN 20 " + n + "\n" + show(20) +
                "native\n    cmp " + slotAt(20) + ", 1000\n    jb skip" + n + "_n\n    vmgoto read" + n +
                "\nskip" + n + "_n:\n    vmgoto skip" + n + "\nendnative\nread" + n +
                ":\ncommand P@INETRECV 21 20 11\n" + showText(21) + "command P@INETCLOSE 0 20\nskip" + n + ":\n";
    }
    auto p = runSource(source + body + "return\n");
    ASSERT_EQ(p->run.result.exitCode, 0) << p->run.result.err;
    Texts shown = boxTexts(p->run);
    // A status fills one box, a handle two, so the boxes are folded back into one entry per case.
    // The ++i steps over the piece just joined; otherwise the body "0123456789" would itself be
    // taken for a handle.
    Texts got;
    for (size_t i = 0; i < shown.size(); ++i) {
        if (isHandle(shown[i]) && i + 1 < shown.size())
            got.push_back("handle:" + shown[++i]);
        else
            got.push_back(shown[i]);
    }
    // A case that showed too many or too few boxes would shift all later ones, so the counts must
    // agree before the entries are compared.
    ASSERT_EQ(got.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(got[i], cases[i].expected) << cases[i].url;
}

TEST(DownloadPrograms, AStalledServerEndsTheBodyAfterTheTimeOut)
{
    HttpTestServer server;
    server.add("/stall", HttpTestServer::stalling("abc"));
    server.add("/silent", HttpTestServer::silent());
    // The two SYSTIME commands enclose only the second read, the one that finds no more data after
    // "abc". The native part then stores slot 31 minus slot 30 in slot 32, and vmgoto leads back
    // to the commands that show it.
    auto p = runSource(".func main frame=64\n.const 9 \"" + server.url("/stall") + "\"\n.const 10 \"" +
                           server.url("/silent") +
                           "\"\n.set 11 100\n"
                           "command P@INETOPEN 20 9\n"
                           "command P@INETRECV 21 20 11\n"
                           "command SYSTIME 30\n"
                           "command P@INETRECV 22 20 11\n"
                           "command SYSTIME 31\n"
                           "command P@INETRECV 23 20 11\n"
                           "command P@INETOPEN 24 10\n" +
                           showText(21) + showText(22) + showText(23) + show(24) + "native\n    mov eax, " +
                           slotAt(31) + "\n    sub eax, " + slotAt(30) + "\n    mov " + slotAt(32) +
                           ", eax\n    vmgoto timed\nendnative\ntimed:\n" + show(32) + "return\n",
                       {{"VINDARA_NET_TIMEOUT_MS", "500"}});
    ASSERT_EQ(p->run.result.exitCode, 0) << p->run.result.err;
    Texts shown = boxTexts(p->run);
    ASSERT_EQ(shown.size(), 5u);
    // The stall ends the body quietly: "abc" is kept and later reads are empty. A server that
    // never sends a status line makes the open itself fail with 400.
    EXPECT_EQ((Texts{shown[0], shown[1], shown[2], shown[3]}), (Texts{"abc", "", "", "400"}));
    int waited = std::stoi(shown[4]);
    // The time-out is set to 500 ms. The lower bound allows 50 ms of tolerance and still proves
    // that the read waited; the upper one leaves room for a slow machine.
    EXPECT_GE(waited, 450);
    EXPECT_LT(waited, 5000);
}

TEST(DownloadPrograms, HttpsRefusesACertificateNoAuthoritySigned)
{
    // A TLS server with a certificate of its own making: the download must
    // not open, as the certificate cannot be verified.
    const char* openssl = "/usr/bin/openssl";
    // Without the tool there is no TLS server to test against, so the test is skipped and does not
    // fail.
    if (!fs::exists(openssl))
        GTEST_SKIP() << "no openssl command";
    TempDir dir;
    // The -nodes option leaves the key without a passphrase, so s_server can start with nobody to
    // type one.
    RunResult made = runProcess({openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                                 "/CN=127.0.0.1", "-keyout", (dir / "key.pem").string(), "-out",
                                 (dir / "cert.pem").string()});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    uint16_t port = freePort();
    // Declared after dir, the server process object is destroyed before the directory that holds
    // its key and certificate.
    ChildProcess tls({openssl, "s_server", "-quiet", "-www", "-accept", std::to_string(port), "-cert",
                      (dir / "cert.pem").string(), "-key", (dir / "key.pem").string()});
    ASSERT_TRUE(waitForListener(port));
    std::string base = "://127.0.0.1:" + std::to_string(port) + "/";
    // The same port is tried with both schemes. A plain request is no TLS handshake, so the http
    // URL must give 400 as well.
    auto p = runSource(".func main frame=64\n.const 9 \"https" + base + "\"\n.const 10 \"http" + base +
                       "\"\ncommand P@INETOPEN 20 9\ncommand P@INETOPEN 21 10\n" + show(20) + show(21) + "return\n");
    // The signal is sent before the first assertion on the run, which would leave the test at once
    // if it failed.
    tls.sendSignal(SIGTERM);
    ASSERT_EQ(p->run.result.exitCode, 0) << p->run.result.err;
    EXPECT_EQ(boxTexts(p->run), (Texts{"400", "400"}));
}

}  // namespace
