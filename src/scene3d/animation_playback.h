// Playing a model's animation sets on its controller: starting a set,
// cross-fading to another, stopping, the time step, and the advance that
// drawing runs before each of an object's two main passes.
#pragma once

#include <cstdint>
#include <string_view>

#include "scene3d/frame_object.h"

namespace scene3d {

// Starts set `setIndex` of the object's animSets from its beginning on track
// 0, with no fade, writing its first pose. `loop` is 0 (play once) or 1.
// False, changing nothing, for an object without a controller, an index
// outside the sets or another loop value. A fade time of exactly 0 is kept
// as 0.1 s.
bool startAnimation(FrameObject& object, int32_t setIndex, int32_t loop, double fadeSeconds);

// Switches to set `setIndex` on the other track, freezing the previous pose
// there and fading it out over `fadeSeconds` (exactly 0 becomes 0.1 s).
// Refuses what startAnimation refuses.
bool changeAnimation(FrameObject& object, int32_t setIndex, int32_t loop, double fadeSeconds);

// Disables both tracks; the frames keep their pose. Nothing for an object
// without a controller.
void stopAnimation(FrameObject& object);

// The index of the first set named exactly `name` (bytes, case included), or -1.
int32_t findAnimationSet(const FrameObject& object, std::string_view name);

// Moves the object's animation on by its step (animStep; exactly -1 takes
// `frameTimeSeconds`), counting wraps of a looping set in animPasses and
// resting a one-shot set just short of its end. A step of 0 or less does
// nothing, and so does an object without a controller.
void advanceAnimation(FrameObject& object, double frameTimeSeconds);

}  // namespace scene3d
