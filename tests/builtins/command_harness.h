// Runs one command at a time inside the test process, with any argument
// words: a tiny program per argument count, assembled once, whose .set lines
// load the words and whose command number is patched in per run. The
// integer result comes back through SYSEXITKEY, which stores its argument.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "builtins/value_state.h"
#include "platform/os/session_manager.h"
#include "app/player.h"
#include "vm/vm_context.h"
#include "support/test_support.h"

namespace builtinstest {

constexpr uint32_t commandPlaceholder = 0x7EEDC0DE;
constexpr uint32_t argumentPlaceholder = 0x7EED0000;  // + argument index
constexpr uint32_t noResult = 0xA5A5A5A5;             // exit key before each run

// Records what S@WINEXIT asks for instead of asking the host.
struct FakeSession : platform::SessionManager {
    std::vector<platform::SessionRequest> requests;
    bool request(const platform::SessionRequest& r) override
    {
        requests.push_back(r);
        return true;
    }
};

struct Outcome {
    vm::EndReason end = vm::EndReason::None;
    uint32_t result = noResult;  // the command's result word, if the program got past it
    bool tempsIntact = true;     // every temporary's block header still checks out
};

class CommandHarness {
public:
    CommandHarness()
    {
        // Second-copy locks and the registry stay inside this test's folder.
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        if (old != nullptr)
            oldRuntimeDir_ = old;
        setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
        rt.config.headless = true;
        rt.boxes = std::make_unique<vm::MessageBoxes>(rt.config, nullptr);
        rt.memory = std::make_unique<platform::GuestMemory>();
        rt.engine = platform::createUnicornEngine(*rt.memory);
        vm::buildCommandRows(rt.state.commandRows);
        auto values = builtins::createValueState(true);
        values->system.registryPath = (dir / "registry").string();
        auto fake = std::make_unique<FakeSession>();
        session = fake.get();
        values->system.session = std::move(fake);
        values->system.sleep = [this](uint32_t ms) { sleeps.push_back(ms); };
        rt.subsystems.add(std::move(values));
    }

    ~CommandHarness()
    {
        rt.vm.reset();
        rt.subsystems.clear();
        if (oldRuntimeDir_)
            setenv("XDG_RUNTIME_DIR", oldRuntimeDir_->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
    CommandHarness(const CommandHarness&) = delete;
    CommandHarness& operator=(const CommandHarness&) = delete;

    // A string record in guest memory holding `text`, for string arguments.
    uint32_t makeString(const std::string& text)
    {
        uint32_t size = uint32_t(text.size());
        uint32_t record = rt.memory->allocateZeroed(16 + size + 1);
        uint32_t header[4] = {size, size, 0, vm::tempLink};
        std::memcpy(rt.memory->hostPointer(record, 16), header, 16);
        std::memcpy(rt.memory->hostPointer(record + 16, size), text.data(), size);
        return record;
    }

    int argumentCount(int command) const { return rt.state.commandRows[command].argumentCount - 1; }

    Outcome run(int command, const std::vector<uint32_t>& args)
    {
        std::string image = patched(templateFor(int(args.size())), uint32_t(command), args);
        uint32_t size = uint32_t(image.size());
        uint32_t buffer = rt.memory->allocateZeroed(size + 1);
        std::memcpy(rt.memory->hostPointer(buffer, size), image.data(), size);
        if (rt.engine)
            rt.engine->forgetCode(buffer, size + 1);
        rt.state.exitKey = noResult;
        rt.makeVm();
        rt.vm->install(buffer + magicLength, size - magicLength);
        for (int turn = 0; turn < 10 && rt.vm->runTurn(); ++turn) {
        }
        Outcome out{rt.vm->endReason(), rt.state.exitKey};
        for (int i = 0; i < vm::tempRingSize; ++i)
            if (rt.vm->tempEntry(i) != 0 && rt.memory->blockSize(rt.vm->tempEntry(i)) == 0)
                out.tempsIntact = false;
        rt.vm.reset();
        rt.memory->release(buffer);
        return out;
    }

    testsupport::TempDir dir;
    app::Player rt;
    FakeSession* session = nullptr;
    std::vector<uint32_t> sleeps;

private:
    static constexpr uint32_t magicLength = 22;

    // The bare image for `count` arguments, assembled on first use.
    const std::string& templateFor(int count)
    {
        std::string& image = templates_[count];
        if (!image.empty())
            return image;
        std::string source = ".func main frame=60\n";
        std::string operands;
        for (int i = 0; i < count; ++i) {
            source += ".set " + std::to_string(10 + i) + " " + std::to_string(argumentPlaceholder + uint32_t(i)) + "\n";
            operands += " " + std::to_string(10 + i);
        }
        source += "command #" + std::to_string(commandPlaceholder) + " 20" + operands +
                  "\ncommand SYSEXITKEY 0 20\nreturn\n";
        auto path = dir / ("template" + std::to_string(count) + ".vxi");
        EXPECT_EQ(testsupport::assemble(source, path).exitCode, 0);
        image = testsupport::readFile(path);
        return image;
    }

    static void replaceWord(std::string& image, uint32_t from, uint32_t to)
    {
        for (size_t i = 0; i + 4 <= image.size(); ++i) {
            uint32_t w;
            std::memcpy(&w, image.data() + i, 4);
            if (w == from) {
                std::memcpy(image.data() + i, &to, 4);
                return;
            }
        }
        ADD_FAILURE() << "placeholder not found";
    }

    static std::string patched(std::string image, uint32_t command, const std::vector<uint32_t>& args)
    {
        replaceWord(image, commandPlaceholder, command);
        for (size_t i = 0; i < args.size(); ++i)
            replaceWord(image, argumentPlaceholder + uint32_t(i), args[i]);
        return image;
    }

    std::map<int, std::string> templates_;
    std::optional<std::string> oldRuntimeDir_;
};

}  // namespace builtinstest
