#include "scene3d/animation_playback.h"

#include <algorithm>

namespace scene3d {

namespace {

constexpr double zeroFadeSeconds = 0.1;
constexpr double oneShotRestBeforeEnd = 0.001;  // seconds

bool acceptsSet(const FrameObject& object, int32_t setIndex, int32_t loop)
{
    return object.animController != nullptr && setIndex >= 0 && size_t(setIndex) < object.animSets.size() &&
           (loop == 0 || loop == 1);
}

void countPass(FrameObject& object) { object.animPasses = int32_t(uint32_t(object.animPasses) + 1u); }

}  // namespace

bool startAnimation(FrameObject& object, int32_t setIndex, int32_t loop, double fadeSeconds)
{
    if (!acceptsSet(object, setIndex, loop))
        return false;
    object.animLoop = loop == 1;
    if (fadeSeconds == 0.0)
        fadeSeconds = zeroFadeSeconds;
    object.animTrack = 0;
    object.animPrevTrack = 1;
    AnimationController& c = *object.animController;
    const auto& set = object.animSets[size_t(setIndex)];
    c.setTrackSet(0, set);
    c.setTrackEnable(0, true);
    c.setTrackSpeed(0, 1.0f);
    c.setTrackWeight(0, 1.0f);
    c.setTrackPosition(0, 0.0);
    c.setTrackEnable(1, false);
    c.setTrackSpeed(1, 0.0f);
    c.setTrackWeight(1, 0.0f);
    c.setTrackPosition(1, 0.0);
    c.resetTime();
    c.advanceTime(0.0);
    object.animEnd = animationPeriod(*set);
    object.animPasses = 0;
    object.animFadeWeight = 0.0;  // so the fade time shows nowhere until the next change
    object.animFadeTime = fadeSeconds;
    return true;
}

bool changeAnimation(FrameObject& object, int32_t setIndex, int32_t loop, double fadeSeconds)
{
    if (!acceptsSet(object, setIndex, loop))
        return false;
    object.animLoop = loop == 1;
    if (fadeSeconds == 0.0)
        fadeSeconds = zeroFadeSeconds;
    int32_t previous = object.animTrack;
    int32_t next = 1 - previous;
    object.animPrevTrack = previous;
    object.animTrack = next;
    AnimationController& c = *object.animController;
    const auto& set = object.animSets[size_t(setIndex)];
    c.setTrackSet(next, set);
    c.setTrackEnable(next, true);
    c.setTrackEnable(previous, true);
    c.setTrackSpeed(next, 1.0f);
    c.setTrackSpeed(previous, 0.0f);  // the previous pose freezes where it is
    c.setTrackWeight(next, 1.0f);
    c.setTrackWeight(previous, 1.0f);
    c.resetTime();
    c.setTrackPosition(next, 0.0);
    c.advanceTime(0.0);
    object.animEnd = c.time() + animationPeriod(*set);
    object.animPasses = 0;
    object.animFadeWeight = 1.0;
    object.animFadeTime = fadeSeconds;
    return true;
}

void stopAnimation(FrameObject& object)
{
    if (object.animController == nullptr)
        return;
    object.animController->setTrackEnable(0, false);
    object.animController->setTrackEnable(1, false);
}

int32_t findAnimationSet(const FrameObject& object, std::string_view name)
{
    for (size_t i = 0; i < object.animSets.size(); ++i)
        if (object.animSets[i]->name == name)
            return int32_t(i);
    return -1;
}

// The wrap of a looping set puts the track at the overshoot and then advances
// it by the overshoot again, so the new pose lies twice the overshoot into
// the set while the controller's time is the overshoot. A one-shot set's rest
// is reached the same way: its track lands nearly two periods in, which the
// set's looping brings back to 0.002 s before its end. Both follow from the
// order of the calls and are kept: programs see the poses this order gives.
void advanceAnimation(FrameObject& object, double frameTimeSeconds)
{
    AnimationController* c = object.animController.get();
    if (c == nullptr)
        return;
    double dt = object.animStep == -1.0 ? frameTimeSeconds : object.animStep;
    if (!(dt > 0.0))
        return;
    object.animFadeWeight = std::max(0.0, object.animFadeWeight - dt / object.animFadeTime);
    float fadeWeight = float(object.animFadeWeight);
    if (object.animLoop) {
        double t = c->time() + dt;
        if (t < object.animEnd) {
            c->setTrackWeight(object.animPrevTrack, fadeWeight);
            c->advanceTime(dt);
            return;
        }
        double overshoot = t - object.animEnd;
        c->resetTime();
        c->setTrackPosition(object.animTrack, overshoot);
        c->setTrackWeight(object.animPrevTrack, fadeWeight);
        c->advanceTime(overshoot);
        countPass(object);
        return;
    }
    if (object.animPasses != 0)
        return;  // a one-shot set rests at its end
    double t = c->time() + dt;
    if (t < object.animEnd) {
        c->setTrackWeight(object.animPrevTrack, fadeWeight);
        c->advanceTime(dt);
        return;
    }
    double rest = std::max(0.0, object.animEnd - oneShotRestBeforeEnd);
    c->setTrackPosition(object.animTrack, rest);
    c->advanceTime(rest);
    object.animPasses = 1;
}

}  // namespace scene3d
