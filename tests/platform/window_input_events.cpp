// The window turns the toolkit's controller, mouse, key, text and window
// events into the player's window events: controllers by instance number,
// hats as angles, mouse buttons in the player's numbering, keys with their
// virtual-key codes. A virtual controller stands in for a real one.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstring>
#include <vector>

#include "platform/window/window.h"
#include "support/ibus_session.h"

namespace {

using platform::WindowEvent;
using platform::WindowEventType;

std::vector<WindowEvent> drain(platform::Window& window)
{
    std::vector<WindowEvent> events;
    WindowEvent ev;
    while (window.pollEvent(ev))
        events.push_back(ev);
    return events;
}

// The last event of a kind (the toolkit may report a control's first state
// before the change).
const WindowEvent* find(const std::vector<WindowEvent>& events, WindowEventType type, int index = -1)
{
    const WindowEvent* found = nullptr;
    for (const WindowEvent& ev : events)
        if (ev.type == type && (index < 0 || ev.index == index))
            found = &ev;
    return found;
}

TEST(WindowInputEvents, AControllerArrivesMovesAndLeaves)
{
    auto window = platform::createSdlWindow({true});
    ASSERT_NE(window, nullptr);
    drain(*window);

    int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 4, 1);
    ASSERT_GE(device, 0) << SDL_GetError();
    SDL_JoystickUpdate();
    std::vector<WindowEvent> added = drain(*window);
    const WindowEvent* arrival = find(added, WindowEventType::JoyAdded);
    ASSERT_NE(arrival, nullptr);
    EXPECT_EQ(arrival->value, 6);
    int32_t instance = arrival->device;

    SDL_Joystick* joystick = SDL_JoystickFromInstanceID(instance);
    ASSERT_NE(joystick, nullptr);
    SDL_JoystickSetVirtualAxis(joystick, 1, -32768);
    SDL_JoystickSetVirtualButton(joystick, 3, SDL_PRESSED);
    SDL_JoystickSetVirtualHat(joystick, 0, SDL_HAT_LEFTUP);
    SDL_JoystickUpdate();
    std::vector<WindowEvent> moved = drain(*window);
    const WindowEvent* axis = find(moved, WindowEventType::JoyAxis, 1);
    const WindowEvent* button = find(moved, WindowEventType::JoyButton, 3);
    const WindowEvent* hat = find(moved, WindowEventType::JoyHat, 0);
    ASSERT_NE(axis, nullptr);
    ASSERT_NE(button, nullptr);
    ASSERT_NE(hat, nullptr);
    EXPECT_EQ(axis->device, instance);
    EXPECT_EQ(axis->value, -32768);
    EXPECT_EQ(button->value, 1);
    EXPECT_EQ(hat->value, 31500);

    SDL_JoystickSetVirtualHat(joystick, 0, SDL_HAT_CENTERED);
    SDL_JoystickUpdate();
    std::vector<WindowEvent> centred = drain(*window);
    const WindowEvent* back = find(centred, WindowEventType::JoyHat, 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->value, -1);

    ASSERT_EQ(SDL_JoystickDetachVirtual(device), 0);
    SDL_JoystickUpdate();
    std::vector<WindowEvent> removed = drain(*window);
    const WindowEvent* departure = find(removed, WindowEventType::JoyRemoved);
    ASSERT_NE(departure, nullptr);
    EXPECT_EQ(departure->device, instance);
}

TEST(WindowInputEvents, MouseButtonsAndTheWheelInThePlayersTerms)
{
    auto window = platform::createSdlWindow({true});
    ASSERT_NE(window, nullptr);
    drain(*window);
    const struct {
        Uint8 sdlButton;
        int button;
    } buttons[] = {{SDL_BUTTON_LEFT, 0}, {SDL_BUTTON_RIGHT, 1}, {SDL_BUTTON_MIDDLE, 2}, {SDL_BUTTON_X1, 3},
                   {SDL_BUTTON_X2, 4}};
    for (const auto& b : buttons) {
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = b.sdlButton;
        e.button.state = SDL_PRESSED;
        e.button.x = 7, e.button.y = 9;
        SDL_PushEvent(&e);
        std::vector<WindowEvent> got = drain(*window);
        const WindowEvent* down = find(got, WindowEventType::MouseButtonDown);
        ASSERT_NE(down, nullptr);
        EXPECT_EQ(down->button, b.button);
        EXPECT_EQ(down->x, 7);
    }
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = -2;
    wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    SDL_PushEvent(&wheel);
    std::vector<WindowEvent> got = drain(*window);
    const WindowEvent* turned = find(got, WindowEventType::MouseWheel);
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(turned->value, 240);  // flipped: the user turned it away from them
}

TEST(WindowInputEvents, KeysTextAndFocusReachThePlayerAndUselessEventsDoNot)
{
    auto window = platform::createSdlWindow({true});
    ASSERT_NE(window, nullptr);
    drain(*window);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_A;
    key.key.repeat = 1;
    SDL_PushEvent(&key);
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "\xC3\xA9");
    SDL_PushEvent(&text);
    SDL_Event farButton{};
    farButton.type = SDL_MOUSEBUTTONDOWN;
    farButton.button.button = 10;  // past the eighth button the player counts
    SDL_PushEvent(&farButton);
    SDL_Event stillWheel{};
    stillWheel.type = SDL_MOUSEWHEEL;  // no notch turned
    SDL_PushEvent(&stillWheel);
    SDL_Event focusLost{};
    focusLost.type = SDL_WINDOWEVENT;
    focusLost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    SDL_PushEvent(&focusLost);

    std::vector<WindowEvent> got = drain(*window);
    const WindowEvent* down = find(got, WindowEventType::KeyDown);
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(down->scancode, uint32_t(SDL_SCANCODE_A));
    EXPECT_EQ(down->virtualKey, 0x41u);
    EXPECT_TRUE(down->repeat);
    const WindowEvent* typed = find(got, WindowEventType::TextInput);
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->text, "\xC3\xA9");
    EXPECT_EQ(find(got, WindowEventType::MouseButtonDown), nullptr);
    EXPECT_EQ(find(got, WindowEventType::MouseWheel), nullptr);
    EXPECT_NE(find(got, WindowEventType::Deactivated), nullptr);
    EXPECT_FALSE(window->isActive());
}

}  // namespace

// Without a desktop input method the player drives, the toolkit's text
// editing is the composition: one clause being typed, no candidates, and the
// text that ends it is committed rather than typed; text typed outside a
// composition stays typed text.
TEST(WindowInputEvents, TheToolkitsCompositionAsInputMethodMessages)
{
    unsetenv("IBUS_ADDRESS");
    auto window = platform::createSdlWindow({true});
    ASSERT_NE(window, nullptr);
    drain(*window);
    auto push = [](Uint32 type, const char* text) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_TEXTEDITING)
            std::strncpy(e.edit.text, text, sizeof e.edit.text - 1);
        else
            std::strncpy(e.text.text, text, sizeof e.text.text - 1);
        SDL_PushEvent(&e);
    };
    push(SDL_TEXTEDITING, "にほ");
    push(SDL_TEXTEDITING, "にほんご");
    push(SDL_TEXTINPUT, "日本語");
    push(SDL_TEXTEDITING, "");
    push(SDL_TEXTINPUT, "a");
    std::vector<WindowEvent> events = drain(*window);
    ASSERT_EQ(events.size(), 5u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(events[size_t(i)].type, WindowEventType::InputMethodMessage);
    EXPECT_EQ(events[1].ime.clauses, std::vector<std::string>{"にほんご"});
    EXPECT_EQ(events[1].ime.attributes, std::vector<platform::ImeClauseAttribute>{platform::ImeClauseAttribute::Input});
    EXPECT_TRUE(events[2].ime.hasResult);
    EXPECT_EQ(events[2].ime.result, "日本語");
    EXPECT_TRUE(events[2].ime.clauses.empty());
    EXPECT_TRUE(events[3].ime.clauses.empty());
    EXPECT_FALSE(events[3].ime.hasResult);
    EXPECT_EQ(events[4].type, WindowEventType::TextInput);
    EXPECT_EQ(events[4].text, "a");
}

// With the desktop's input method open, the keys go to it: a key it takes
// reaches the program as the processed key and makes no text, its preedit
// comes as a composition; a printable key it passes over (in its
// half-width letters mode) is typed text.
TEST(WindowInputEvents, KeysGoToTheDesktopInputMethodWhileItIsOpen)
{
    testsupport::IbusSession session;
    if (!session.connect())
        GTEST_SKIP() << "no IBus daemon could be started (ibus-daemon and dbus-run-session are needed)";
    setenv("IBUS_ADDRESS", session.address().c_str(), 1);
    auto window = platform::createSdlWindow({true});
    unsetenv("IBUS_ADDRESS");
    ASSERT_NE(window, nullptr);
    platform::InputMethod* ime = window->inputMethod();
    ASSERT_NE(ime, nullptr);
    drain(*window);
    auto press = [&](SDL_Scancode scancode) {
        for (Uint32 type : {Uint32(SDL_KEYDOWN), Uint32(SDL_KEYUP)}) {
            SDL_Event e{};
            e.type = type;
            e.key.keysym.scancode = scancode;
            e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
            SDL_PushEvent(&e);
        }
        std::vector<WindowEvent> events = drain(*window);
        // The engine's preedit may follow its answer by a moment.
        for (int wait = 0; wait < 50 && find(events, WindowEventType::InputMethodMessage) == nullptr; ++wait) {
            SDL_Delay(10);
            for (const WindowEvent& ev : drain(*window))
                events.push_back(ev);
        }
        return events;
    };

    ime->setMode(platform::ImeMode::Hiragana);
    std::vector<WindowEvent> events;
    for (int tries = 0; tries < 100; ++tries) {  // the engine starts on first use
        events = press(SDL_SCANCODE_N);
        const WindowEvent* down = find(events, WindowEventType::KeyDown);
        if (down != nullptr && down->virtualKey == 0xE5)
            break;
        SDL_Delay(200);
    }
    const WindowEvent* down = find(events, WindowEventType::KeyDown);
    if (down == nullptr || down->virtualKey != 0xE5)
        GTEST_SKIP() << "the daemon has no Japanese engine that takes keys (ibus-anthy or ibus-mozc)";
    EXPECT_EQ(down->scancode, uint32_t(SDL_SCANCODE_N));  // the keyboard itself still sees the key
    EXPECT_EQ(find(events, WindowEventType::TextInput), nullptr);
    const WindowEvent* composition = find(events, WindowEventType::InputMethodMessage);
    ASSERT_NE(composition, nullptr);
    EXPECT_EQ(composition->ime.clauses, std::vector<std::string>{"n"});

    press(SDL_SCANCODE_ESCAPE);  // the composition given up
    ime->setMode(platform::ImeMode::HalfWidthAlphanumeric);
    events = press(SDL_SCANCODE_A);
    down = find(events, WindowEventType::KeyDown);
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(down->virtualKey, 0x41u);
    const WindowEvent* typed = find(events, WindowEventType::TextInput);
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->text, "a");
}
