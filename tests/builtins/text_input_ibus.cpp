// The desktop's input method for real: an IBus daemon with a Japanese engine
// on a private session bus, keys typed into the player's input context, and
// what it says captured as a program reads it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "builtins/text_input.h"
#include "platform/os/text_codec.h"
#include "platform/window/ime_ibus.h"
#include "support/ibus_session.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::ImeKey;
using platform::ImeMessage;

constexpr uint32_t keyReturn = 0xFF0D;

// Presses and releases a key; true when the input method took the press.
bool press(platform::InputMethod& ime, uint32_t keysym)
{
    bool taken = ime.processKey({keysym, 0, 0, false});
    ime.processKey({keysym, 0, 0, true});
    return taken;
}

// Takes every message into `state` as a program arming before each one
// would, until the input method has said nothing for 300 ms after its first
// message (engines update the preedit a little after they take a key; a first
// conversion loads the dictionary), or for 5 s. Returns the milliseconds
// from the call to the first message, -1 when none came.
int settle(platform::InputMethod& ime, builtins::TextInputState& state)
{
    using Clock = std::chrono::steady_clock;
    auto start = Clock::now(), last = start;
    int firstMs = -1;
    platform::WindowEvent ev;
    ev.type = platform::WindowEventType::InputMethodMessage;
    auto quiet = [&] { return firstMs >= 0 && Clock::now() - last >= std::chrono::milliseconds(300); };
    while (!quiet() && Clock::now() - start < std::chrono::seconds(5)) {
        if (!ime.takeMessage(ev.ime)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        last = Clock::now();
        if (firstMs < 0)
            firstMs = int(std::chrono::duration_cast<std::chrono::milliseconds>(last - start).count());
        builtins::armCapture(state);
        builtins::handleTextInputEvent(state, ev);
        builtins::refreshSnapshot(state);
    }
    return firstMs;
}

}  // namespace

TEST(TextInputIbus, RomajiConvertedWithCandidatesAndCommitted)
{
    testsupport::IbusSession session;
    auto ime = session.connect();
    if (!ime)
        GTEST_SKIP() << "no IBus daemon could be started (ibus-daemon and dbus-run-session are needed)";
    builtins::TextInputState state(ime.get());
    ASSERT_TRUE(builtins::setMode(state, 1));

    // The engine starts on its first use: the first key waits for it.
    bool started = false;
    for (int tries = 0; tries < 100 && !started; ++tries) {
        started = press(*ime, 'n');
        if (!started)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (!started)
        GTEST_SKIP() << "the daemon has no Japanese engine that takes keys (ibus-anthy or ibus-mozc)";
    for (char c : std::string("ihongo")) {
        EXPECT_TRUE(press(*ime, uint32_t(c)));
        int ms = settle(*ime, state);
        EXPECT_GE(ms, 0) << "no preedit after " << c;
        std::printf("preedit %d ms after '%c'\n", ms, c);
    }
    ASSERT_EQ(state.snapshot.clauseCount, 1u);
    EXPECT_EQ(builtins::clauseText(state, 1), platform::utf8ToSjis("にほんご"));
    EXPECT_EQ(state.snapshot.targetClause, 0u);

    // Converting: the first Space converts, the candidate window opens on the
    // first or second.
    for (int spaces = 0; spaces < 2 && !state.candidatesHeld; ++spaces) {
        EXPECT_TRUE(press(*ime, ' '));
        settle(*ime, state);
        std::printf("after Space %d: %s, %u candidates\n", spaces + 1,
                    platform::sjisToUtf8(state.snapshot.text).c_str(), unsigned(state.candidates.candidates.size()));
    }
    ASSERT_TRUE(state.candidatesHeld);
    EXPECT_GE(state.candidates.candidates.size(), 2u);
    EXPECT_NE(builtins::candidateText(state, 1), "");
    EXPECT_GE(state.snapshot.clauseCount, 1u);
    EXPECT_GE(state.snapshot.targetClause, 1u);

    std::string shown = state.snapshot.text;
    EXPECT_TRUE(press(*ime, keyReturn));
    settle(*ime, state);
    ASSERT_FALSE(state.result.empty());
    std::printf("committed %s\n", platform::sjisToUtf8(state.result).c_str());
    EXPECT_EQ(state.result, shown);  // what the composition showed
    EXPECT_GE(uint8_t(state.result[0]), 0x80);  // Japanese, in Shift-JIS
    EXPECT_EQ(platform::sjisToUtf8(state.result).find("?"), std::string::npos);
    EXPECT_EQ(state.snapshot.clauseCount, 0u);
    EXPECT_FALSE(state.candidatesHeld);
}
