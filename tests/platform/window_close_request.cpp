// The watchdog's look at the window from its own thread: a close request
// waiting among the desktop's events is seen, and every event stays queued
// for the window's thread.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <thread>
#include <vector>

#include "platform/window/window_sdl2.h"

namespace {

using platform::WindowEvent;
using platform::WindowEventType;

bool closeSeenFromAnotherThread(platform::Window& window)
{
    bool seen = false;
    std::thread watchdog([&] { seen = window.closeRequestWaiting(); });
    watchdog.join();
    return seen;
}

std::vector<WindowEventType> drain(platform::Window& window)
{
    std::vector<WindowEventType> types;
    WindowEvent ev;
    while (window.pollEvent(ev))
        types.push_back(ev.type);
    return types;
}

// What the desktop queues when the user closes the window.
void pushDesktopClose(SDL_Window* window)
{
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = SDL_GetWindowID(window);
    SDL_PushEvent(&close);
}

void pushKey(SDL_Scancode scancode)
{
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = scancode;
    SDL_PushEvent(&key);
}

}  // namespace

TEST(WindowCloseRequest, SeenFromAnotherThreadAndLeftForTheWindowsThread)
{
    auto window = platform::createSdlWindow({true});
    ASSERT_NE(window, nullptr);
    auto* sdlWindow = platform::sdlWindowOf(*window);
    drain(*window);

    pushKey(SDL_SCANCODE_A);
    EXPECT_FALSE(closeSeenFromAnotherThread(*window));
    EXPECT_EQ(drain(*window), std::vector<WindowEventType>{WindowEventType::KeyDown});

    pushKey(SDL_SCANCODE_B);
    pushDesktopClose(sdlWindow);
    EXPECT_TRUE(closeSeenFromAnotherThread(*window));
    EXPECT_TRUE(closeSeenFromAnotherThread(*window));  // looking takes nothing away
    EXPECT_EQ(drain(*window),
              (std::vector<WindowEventType>{WindowEventType::KeyDown, WindowEventType::CloseRequested}));
    EXPECT_FALSE(closeSeenFromAnotherThread(*window));
}
