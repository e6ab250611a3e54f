// An IBus daemon for tests: ibus-daemon on a session bus of its own, its
// IBus bus on a socket in a fresh home.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "platform/window/ime_ibus.h"
#include "support/test_support.h"

namespace testsupport {

// Started when made (when the daemon is installed), told to exit when it
// goes.
class IbusSession {
public:
    IbusSession()
    {
        address_ = "unix:path=" + (dir_ / "ibus.sock").string();
        env_ = {{"HOME", dir_.path().string()},
                {"XDG_CONFIG_HOME", (dir_ / "config").string()},
                {"PATH", "/usr/bin:/bin"},  // the engines' interpreter, not a user's own
                {"GSETTINGS_BACKEND", "memory"},
                {"IBUS_ADDRESS", address_}};
        if (!std::filesystem::exists("/usr/bin/ibus-daemon") || !std::filesystem::exists("/usr/bin/dbus-run-session"))
            return;
        daemon_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/dbus-run-session", "--", "/usr/bin/ibus-daemon", "--panel=disable",
                                     "--emoji-extension=disable", "--xim=false", "--address=" + address_},
            env_);
    }
    ~IbusSession()
    {
        if (daemon_) {
            runProcess({"/usr/bin/ibus", "exit"}, env_, 10);
            daemon_->finish(10);
        }
    }

    // IBUS_ADDRESS for a player that is to use the daemon.
    const std::string& address() const { return address_; }

    // The player's input method on the daemon's bus, once the daemon answers
    // (within 15 s); null when it never does.
    std::unique_ptr<platform::InputMethod> connect()
    {
        if (!daemon_)
            return nullptr;
        for (int tries = 0; tries < 150; ++tries) {
            if (std::filesystem::exists(dir_ / "ibus.sock"))
                if (auto ime = platform::createIbusInputMethod(address_))
                    return ime;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return nullptr;
    }

private:
    TempDir dir_;
    std::string address_;
    std::map<std::string, std::string> env_;
    std::unique_ptr<ChildProcess> daemon_;
};

}  // namespace testsupport
