/*
 * Fills rt.subsystems and the typed pointers of Runtime, then empties both at teardown. The list
 * owns the objects and the pointers only refer to them, so both functions must keep the two in
 * step. A subsystem whose creation gives null leaves its pointer null and adds nothing to the
 * list.
 */
#include "runtime/subsystems.h"

#include "builtins/file_table.h"
#include "builtins/value_state.h"
#include "graphics2d/graphics_system.h"
#include "audio/cd_audio.h"
#include "audio/music_list.h"
#include "audio/sound_device.h"
#include "audio/sound_system.h"
#include "input/input_system.h"
#include "net/net_system.h"
#include "scene3d/scene.h"

namespace runtime {

namespace {

// Keeps the subsystem in creation order and returns its typed pointer.
template <class T>
T* adopt(Runtime& rt, std::unique_ptr<T> subsystem)
{
    // Taken before the move, which leaves the unique_ptr empty.
    T* raw = subsystem.get();
    if (subsystem)
        rt.subsystems.push_back(std::move(subsystem));
    return raw;
}

}  // namespace

void createSubsystems(Runtime& rt)
{
    rt.graphics = adopt(rt, graphics2d::createGraphicsSystem(rt));
    // The scene hangs on the graphics system, so without graphics there is none.
    if (rt.graphics != nullptr)
        rt.graphics->scene = scene3d::createScene(rt.handles);
    rt.files = adopt(rt, builtins::createFileTable(rt));
    rt.values = adopt(rt, builtins::createValueState(rt));
    rt.input = adopt(rt, input::createInputSystem(rt));
    // Music, CD audio and wave sounds share one output, which closes with
    // the last of them.
    std::shared_ptr<audio::SoundDevice> sound = audio::createSoundDevice(rt);
    rt.music = adopt(rt, audio::createMusicList(rt, sound));
    rt.net = adopt(rt, net::createNetSystem(rt));
    rt.cdAudio = adopt(rt, audio::createCdAudio(rt, sound));
    rt.sounds = adopt(rt, audio::createSoundSystem(rt, sound));
}

void destroySubsystems(Runtime& rt)
{
    // Reset one by one because clear() alone promises no order. A pointer in rt stays set until
    // the loop is done, so a destructor must not follow it to a subsystem created earlier.
    for (std::unique_ptr<Subsystem>& s : rt.subsystems)
        s.reset();
    rt.subsystems.clear();
    rt.graphics = nullptr;
    rt.files = nullptr;
    rt.values = nullptr;
    rt.input = nullptr;
    rt.music = nullptr;
    rt.net = nullptr;
    rt.cdAudio = nullptr;
    rt.sounds = nullptr;
}

}  // namespace runtime
