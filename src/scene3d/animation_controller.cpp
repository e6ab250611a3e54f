/*
 * Turns keyframes into frame matrices: keys are sampled into scale, rotation and translation, the
 * poses of the active tracks are blended, and the result is written through the bound matrix
 * pointers. advanceTime drives this path, going through activeTracks and then blendActive for each
 * output. Each set has a binding that remembers which of its animations moves which output; it is
 * brought up to date when a set or an output name is added. Sampling searches by bisection, so the
 * keys must already be sorted, as sortAnimationKeys leaves them.
 */
#include "scene3d/animation_controller.h"

#include <algorithm>
#include <cmath>

namespace scene3d {

namespace {

template <class Value>
double lastTick(const std::vector<AnimationKey<Value>>& keys)
{
    // Relies on the sort order: the last key is the latest.
    return keys.empty() ? 0.0 : keys.back().tick;
}

// The key pair around `tick`: first == second before the first key, past the
// last, or exactly on a key; `fraction` is how far tick lies from first to second.
struct KeySpan {
    size_t first, second;
    float fraction;
};

// The list must not be empty, since the indices returned are used at once; callers test for that
// first.
template <class Value>
KeySpan findSpan(const std::vector<AnimationKey<Value>>& keys, double tick)
{
    // Finds the first key strictly after tick, so among keys with equal ticks the last one counts.
    auto after = std::upper_bound(keys.begin(), keys.end(), tick,
                                  [](double t, const AnimationKey<Value>& key) { return t < key.tick; });
    size_t i = size_t(after - keys.begin());
    if (i == 0)
        return {0, 0, 0.0f};
    // With keys at 0, 10 and 20, tick 15 gives i = 2 and the span {1, 2, 0.5}, while tick 10 also
    // gives i = 2 but stops here with {1, 1, 0}.
    if (i == keys.size() || keys[i - 1].tick == tick)
        return {i - 1, i - 1, 0.0f};
    double span = keys[i].tick - keys[i - 1].tick;  // positive: keys[i - 1].tick <= tick < keys[i].tick
    return {i - 1, i, float((tick - keys[i - 1].tick) / span)};
}

glm::vec3 sampleVector(const std::vector<AnimationKey<glm::vec3>>& keys, double tick, glm::vec3 rest)
{
    if (keys.empty())
        return rest;
    KeySpan s = findSpan(keys, tick);
    return glm::mix(keys[s.first].value, keys[s.second].value, s.fraction);
}

// Spherical interpolation along the shorter of the two arcs.
glm::quat slerpShortest(glm::quat a, glm::quat b, float fraction)
{
    // q and -q are the same rotation, but slerp between quaternions with a negative dot product
    // would go the long way round.
    if (glm::dot(a, b) < 0.0f)
        b = -b;
    return glm::normalize(glm::slerp(a, b, fraction));
}

glm::quat sampleRotation(const std::vector<AnimationKey<glm::quat>>& keys, double tick, glm::quat rest)
{
    if (keys.empty())
        return rest;
    KeySpan s = findSpan(keys, tick);
    return slerpShortest(keys[s.first].value, keys[s.second].value, s.fraction);
}

// The set's own time for a track position: looped by the period, NaN as 0.
double loopedSeconds(double position, double period)
{
    if (!std::isfinite(position))
        return 0.0;
    // A period of 0 would make fmod return NaN.
    if (period <= 0.0)
        return std::max(position, 0.0);
    // fmod keeps the sign of the position: with a period of 2, -0.5 stays -0.5 and becomes 1.5
    // below. A position of exactly 2 gives 0, the start of the set.
    double t = std::fmod(position, period);
    return t < 0.0 ? t + period : t;
}

// fraction is the share of pose in the result; sum keeps the rest.
void blendInto(FramePose& sum, const FramePose& pose, float fraction)
{
    sum.scale = glm::mix(sum.scale, pose.scale, fraction);
    sum.translation = glm::mix(sum.translation, pose.translation, fraction);
    sum.rotation = slerpShortest(sum.rotation, pose.rotation, fraction);
}

}  // namespace

double animationPeriod(const AnimationSet& set)
{
    // Written as a negated comparison so that a NaN rate is caught too.
    if (!(set.ticksPerSecond > 0.0) || !std::isfinite(set.ticksPerSecond))
        return 0.0;
    double last = 0.0;
    // The longest list of any frame sets the period for all of them: a last key at tick 9600 with
    // 4800 ticks per second gives 2 seconds.
    for (const FrameAnimation& a : set.animations)
        last = std::max({last, lastTick(a.rotationKeys), lastTick(a.scaleKeys), lastTick(a.positionKeys),
                         lastTick(a.matrixKeys)});
    return last / set.ticksPerSecond;
}

void sortAnimationKeys(AnimationSet& set)
{
    auto tidy = [](auto& keys) {
        // Must come before the sort, because NaN ticks would break the ordering the comparison has
        // to provide.
        std::erase_if(keys, [](const auto& key) { return !std::isfinite(key.tick); });
        std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; });
    };
    for (FrameAnimation& a : set.animations) {
        tidy(a.rotationKeys);
        tidy(a.scaleKeys);
        tidy(a.positionKeys);
        tidy(a.matrixKeys);
    }
}

FramePose decomposePose(const glm::mat4& m)
{
    FramePose pose;
    pose.translation = glm::vec3(m[3]);
    glm::mat3 basis(m);
    for (int i = 0; i < 3; ++i)
        pose.scale[i] = glm::length(basis[i]);
    // A rotation cannot hold a mirroring, so it goes into the sign of x whichever axis was
    // mirrored. A flip of y becomes scale (-1, 1, 1) with a half turn about z, which composes to
    // the same matrix.
    if (glm::determinant(basis) < 0.0f)
        pose.scale.x = -pose.scale.x;
    if (pose.scale.x == 0.0f || pose.scale.y == 0.0f || pose.scale.z == 0.0f || !std::isfinite(pose.scale.x) ||
        !std::isfinite(pose.scale.y) || !std::isfinite(pose.scale.z))
        return pose;  // no rotation can be told from a flattened basis: identity
    for (int i = 0; i < 3; ++i)
        basis[i] /= pose.scale[i];
    pose.rotation = glm::normalize(glm::quat_cast(basis));
    return pose;
}

glm::mat4 composePose(const FramePose& pose)
{
    glm::mat4 m = glm::mat4_cast(pose.rotation);
    // Scaling the columns applies the scale before the rotation, the order decomposePose assumes.
    for (int i = 0; i < 3; ++i)
        m[i] *= pose.scale[i];
    m[3] = glm::vec4(pose.translation, 1.0f);
    return m;
}

SampledPose sampleFrameAnimation(const FrameAnimation& animation, double ticksPerSecond, double seconds,
                                 const FramePose& rest)
{
    double tick = std::isfinite(seconds * ticksPerSecond) ? seconds * ticksPerSecond : 0.0;
    SampledPose out;
    if (!animation.matrixKeys.empty()) {
        const auto& keys = animation.matrixKeys;
        KeySpan s = findSpan(keys, tick);
        // One key alone decides the pose. Its matrix is passed on whole because the split into
        // parts would lose any shear; pose is still filled in for blending with another track.
        if (s.first == s.second) {
            out.exact = keys[s.first].value;
            out.pose = decomposePose(keys[s.first].value);
            return out;
        }
        FramePose a = decomposePose(keys[s.first].value);
        blendInto(a, decomposePose(keys[s.second].value), s.fraction);
        out.pose = a;
        return out;
    }
    // Each list is searched on its own, so the three need not share key times or lengths.
    out.pose.scale = sampleVector(animation.scaleKeys, tick, rest.scale);
    out.pose.rotation = sampleRotation(animation.rotationKeys, tick, rest.rotation);
    out.pose.translation = sampleVector(animation.positionKeys, tick, rest.translation);
    return out;
}

AnimationController::AnimationController(std::vector<std::shared_ptr<const AnimationSet>> sets)
    : sets_(std::move(sets))
{
    for (const auto& set : sets_)
        addBinding(set);
}

// Rebuilds the whole table, so it can be run again whenever outputs_ has grown.
void AnimationController::bindSet(SetBinding& binding) const
{
    binding.animationOfOutput.assign(outputs_.size(), -1);
    const auto& animations = binding.set->animations;
    for (size_t o = 0; o < outputs_.size(); ++o)
        for (size_t a = 0; a < animations.size(); ++a)
            if (animations[a].target == outputs_[o].name) {
                binding.animationOfOutput[o] = int32_t(a);
                break;  // the first animation of a frame wins, as in the file's order
            }
}

void AnimationController::addBinding(std::shared_ptr<const AnimationSet> set)
{
    // Bindings are unique by set address, so a set listed twice or given to both tracks shares
    // one.
    if (set == nullptr || bindingOf(set.get()) != nullptr)
        return;
    SetBinding binding;
    // Computed before set is moved from in the next statement.
    binding.periodSeconds = animationPeriod(*set);
    binding.set = std::move(set);
    bindSet(binding);
    bindings_.push_back(std::move(binding));
}

// The pointer leads into bindings_ and is invalid once addBinding appends, so it must not be kept
// across calls that set a track.
const AnimationController::SetBinding* AnimationController::bindingOf(const AnimationSet* set) const
{
    for (const SetBinding& b : bindings_)
        if (b.set.get() == set)
            return &b;
    return nullptr;
}

void AnimationController::bindOutput(std::string_view name, glm::mat4* matrix)
{
    if (matrix == nullptr)
        return;
    auto same = std::find_if(outputs_.begin(), outputs_.end(), [&](const Output& o) { return o.name == name; });
    if (same == outputs_.end()) {
        outputs_.push_back({std::string(name), matrix, decomposePose(*matrix)});
        // blendActive indexes these tables by output number, so each needs an entry for the new
        // output.
        for (SetBinding& b : bindings_)
            bindSet(b);
        return;
    }
    // The name and index are unchanged, so the bindings stay valid; only the target and its rest
    // pose are replaced.
    same->matrix = matrix;
    same->rest = decomposePose(*matrix);
}

bool AnimationController::setTrackSet(int track, std::shared_ptr<const AnimationSet> set)
{
    if (track < 0 || track >= trackCount)
        return false;
    // activeTracks skips a set without a binding, so one is made before the track takes the set. A
    // null set gets none and silences the track.
    addBinding(set);
    tracks_[size_t(track)].set = std::move(set);
    return true;
}

bool AnimationController::setTrackEnable(int track, bool enabled)
{
    if (track < 0 || track >= trackCount)
        return false;
    tracks_[size_t(track)].enabled = enabled;
    return true;
}

bool AnimationController::setTrackSpeed(int track, float speed)
{
    if (track < 0 || track >= trackCount)
        return false;
    // Speed 0 holds the track at its position, yet it still takes part in the blend.
    tracks_[size_t(track)].speed = speed;
    return true;
}

bool AnimationController::setTrackWeight(int track, float weight)
{
    if (track < 0 || track >= trackCount)
        return false;
    tracks_[size_t(track)].weight = weight;
    return true;
}

bool AnimationController::setTrackPosition(int track, double seconds)
{
    if (track < 0 || track >= trackCount)
        return false;
    // Stored unlooped; activeTracks folds it into the period when sampling.
    tracks_[size_t(track)].position = seconds;
    return true;
}

size_t AnimationController::activeTracks(ActiveTracks& active) const
{
    size_t count = 0;
    for (const AnimationTrack& track : tracks_) {
        // The negated test also drops a NaN weight, which would otherwise spread through the total
        // to the whole pose.
        if (!track.enabled || track.set == nullptr || !(track.weight > 0.0f) || !std::isfinite(track.weight))
            continue;
        const SetBinding* binding = bindingOf(track.set.get());
        if (binding != nullptr)
            active[count++] = {&track, binding, loopedSeconds(track.position, binding->periodSeconds)};
    }
    return count;
}

// Tracks are blended by a weighted mean: each track counts by its weight over
// the sum of the weights of the tracks that animate the frame. Weights that
// do not sum to 1 thus change the mix, never the size of the pose (two
// weights of 1 are an even mix, not a doubled one); a frame that only one
// track animates takes that track's pose whatever its weight.
bool AnimationController::blendActive(size_t output, const ActiveTracks& active, size_t count,
                                      glm::mat4& result) const
{
    FramePose sum;
    std::optional<glm::mat4> exact;
    float total = 0.0f;
    int used = 0;
    for (size_t i = 0; i < count; ++i) {
        const ActiveTrack& a = active[i];
        int32_t animation = a.binding->animationOfOutput[output];
        if (animation < 0)
            continue;
        const AnimationSet& set = *a.track->set;
        SampledPose p = sampleFrameAnimation(set.animations[size_t(animation)], set.ticksPerSecond, a.seconds,
                                             outputs_[output].rest);
        total += a.track->weight;
        if (used++ == 0) {
            sum = p.pose;
            exact = p.exact;
        } else {
            // Keeps a running weighted mean: with weights 1 and 3 the total is 4 here, so the
            // second pose gets 3/4 and the first keeps 1/4.
            blendInto(sum, p.pose, a.track->weight / total);
        }
    }
    if (used == 0)
        return false;
    // A key's own matrix is used only when a single track contributed; a blend has to be composed
    // from its parts.
    result = used == 1 && exact ? *exact : composePose(sum);
    return true;
}

bool AnimationController::blendOutput(size_t output, glm::mat4& result) const
{
    ActiveTracks active;
    // The array is passed by reference and filled by activeTracks before the call is entered,
    // whatever the order in which the arguments are evaluated.
    return blendActive(output, active, activeTracks(active), result);
}

void AnimationController::advanceTime(double dt)
{
    // Global time ignores track speeds and moves even when no track is enabled.
    time_ += dt;
    for (AnimationTrack& track : tracks_)
        if (track.enabled)
            track.position += dt * double(track.speed);
    ActiveTracks active;
    // Chosen once, after the positions have moved, so all outputs show the same moment.
    size_t count = activeTracks(active);
    for (size_t o = 0; o < outputs_.size(); ++o) {
        glm::mat4 pose;
        if (blendActive(o, active, count, pose))
            *outputs_[o].matrix = pose;
    }
}

std::unique_ptr<AnimationController> AnimationController::clone() const
{
    // The member-wise copy suffices because no member points into the controller itself; sets and
    // matrices are shared through their pointers.
    return std::make_unique<AnimationController>(*this);
}

}  // namespace scene3d
