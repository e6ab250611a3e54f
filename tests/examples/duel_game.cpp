// The two-player example: a server and a client, each steered by its own
// input script, end with the same two positions seen from both sides.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::TempDir;

struct Side {
    TempDir dir;
    std::unique_ptr<ChildProcess> process;

    void start(const std::string& argument, const std::string& script)
    {
        for (const char* name : {"duel.vxi", "ship.bmp"})
            fs::copy_file(fs::path(VINDARA_BINARY_DIR) / "examples" / name, dir / name);
        testsupport::writeFile(dir / "input.txt", script);
        process = std::make_unique<ChildProcess>(
            std::vector<std::string>{VINDARA_PLAYER, (dir / "duel.vxi").string(), argument},
            std::map<std::string, std::string>{{"VINDARA_HEADLESS", "1"},
                                               {"VINDARA_MSGBOX_LOG", (dir / "boxes.jsonl").string()},
                                               {"VINDARA_INPUT_SCRIPT", (dir / "input.txt").string()},
                                               {"VINDARA_MAX_FRAMES", "100000"}});
    }
    std::vector<std::string> finish()
    {
        testsupport::RunResult r = process->finish(60);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::vector<std::string> texts;
        for (const std::string& box : testsupport::readBoxes(dir / "duel.vxi"))
            texts.push_back(testsupport::boxField(box, "text"));
        return texts;
    }
};

TEST(DuelGame, EachSideSeesTheOthersShipWhereItWasSteered)
{
    // The server's ship starts at (160, 240) and goes right for 30 frames;
    // the client's starts at (480, 240) and goes up for 20.
    Side server, client;
    server.start("server", "10 key down Right\n40 key up Right\n50 key down Q\n");
    // Started before the server listens, the client tries again after two
    // seconds; started after it, it meets the server at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    client.start("127.0.0.1", "10 key down Up\n30 key up Up\n50 key down Q\n");
    EXPECT_EQ(client.finish(), std::vector<std::string>{"ME 480 160 OTHER 280 240"});
    EXPECT_EQ(server.finish(), std::vector<std::string>{"ME 280 240 OTHER 480 160"});
}

}  // namespace
