// Keyframed animation of a model's frames: immutable animation sets, and a
// controller that plays them on a few tracks, blends the tracks and writes
// the pose into the frames' matrices.
//
// Matrices follow the scene's convention (camera.h): glm column-vector
// matrices whose memory is the device's row-vector matrix. A frame's pose is
// scale, then rotation, then translation: T * R * S here.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace scene3d {

template <class Value>
struct AnimationKey {
    double tick = 0.0;  // in the set's ticks
    Value value{};
};

// The keys of one target frame. Each list is sorted by tick. Rotations turn
// column vectors (glm's sense); a reader of files converts to that.
struct FrameAnimation {
    std::string target;  // the name of the frame it moves
    std::vector<AnimationKey<glm::quat>> rotationKeys;
    std::vector<AnimationKey<glm::vec3>> scaleKeys;
    std::vector<AnimationKey<glm::vec3>> positionKeys;
    std::vector<AnimationKey<glm::mat4>> matrixKeys;  // when present, these alone set the frame
};

struct AnimationSet {
    std::string name;
    double ticksPerSecond = 4800.0;
    std::vector<FrameAnimation> animations;
};

// The last key time of every list, in seconds; 0 for a set without keys or a
// non-positive tick rate.
double animationPeriod(const AnimationSet& set);

// Sorts every key list by tick (stable, so equal ticks keep their order) and
// removes keys whose tick is not finite. Readers call this once.
void sortAnimationKeys(AnimationSet& set);

// A frame transform split into its parts.
struct FramePose {
    glm::vec3 scale{1.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 translation{0.0f};
};

FramePose decomposePose(const glm::mat4& matrix);
glm::mat4 composePose(const FramePose& pose);

// One animation sampled at `seconds` of its set's own time: before the first
// key each list holds its first key, between keys positions and scales are
// linear and rotations spherical along the shorter arc, past the last key the
// last. Lists without keys take `rest`'s part. Matrix keys are decomposed and
// interpolated the same way between keys, since a linear mix of matrices
// shrinks rotations; on a key (or outside the keys) `exact` is set to the
// key's matrix as given, so sheared or mirrored keys survive unchanged.
struct SampledPose {
    FramePose pose;
    std::optional<glm::mat4> exact;
};
SampledPose sampleFrameAnimation(const FrameAnimation& animation, double ticksPerSecond, double seconds,
                                 const FramePose& rest);

struct AnimationTrack {
    std::shared_ptr<const AnimationSet> set;
    bool enabled = false;
    float speed = 1.0f;
    float weight = 1.0f;
    double position = 0.0;  // the track's own time in seconds
};

// Plays animation sets on tracks and writes their blend into bound frame
// matrices. The sets are shared and never changed; a clone has its own tracks
// and time and writes to the same matrices (instances of one model share
// their frames, and each writes its pose just before it is drawn).
class AnimationController {
public:
    static constexpr int trackCount = 2;

    // The sets the controller can play, in the controller's order.
    explicit AnimationController(std::vector<std::shared_ptr<const AnimationSet>> sets);

    // The matrix the animations of frame `name` write. The matrix's value now
    // is the rest pose that parts without keys keep. The pointer must outlive
    // the controller and its clones. Binding a name again replaces it.
    void bindOutput(std::string_view name, glm::mat4* matrix);

    const std::vector<std::shared_ptr<const AnimationSet>>& sets() const { return sets_; }

    // Track calls; an index outside 0..trackCount-1 is ignored (false).
    bool setTrackSet(int track, std::shared_ptr<const AnimationSet> set);
    bool setTrackEnable(int track, bool enabled);
    bool setTrackSpeed(int track, float speed);
    bool setTrackWeight(int track, float weight);
    bool setTrackPosition(int track, double seconds);
    const AnimationTrack& track(int index) const { return tracks_.at(size_t(index)); }

    double time() const { return time_; }
    void resetTime() { time_ = 0.0; }

    // Moves global time and every enabled track's position (by dt x speed) on,
    // then writes the blended pose of the enabled tracks into the bound
    // matrices. dt = 0 just writes the pose.
    void advanceTime(double dt);

    // The blend of the enabled tracks for one bound output; false when no
    // enabled track with a positive weight animates it (the matrix is left
    // alone). Exposed for tests and the picking of a pose.
    bool blendOutput(size_t output, glm::mat4& result) const;

    std::unique_ptr<AnimationController> clone() const;

private:
    struct Output {
        std::string name;
        glm::mat4* matrix = nullptr;
        FramePose rest;
    };
    // For one set: its period and the animation (index into its list) each
    // output follows, or -1.
    struct SetBinding {
        std::shared_ptr<const AnimationSet> set;
        double periodSeconds = 0.0;
        std::vector<int32_t> animationOfOutput;
    };
    // An enabled track with a positive weight, its set's binding and the set time it samples.
    struct ActiveTrack {
        const AnimationTrack* track;
        const SetBinding* binding;
        double seconds;
    };
    using ActiveTracks = std::array<ActiveTrack, trackCount>;
    size_t activeTracks(ActiveTracks& active) const;
    bool blendActive(size_t output, const ActiveTracks& active, size_t count, glm::mat4& result) const;
    const SetBinding* bindingOf(const AnimationSet* set) const;
    void addBinding(std::shared_ptr<const AnimationSet> set);
    void bindSet(SetBinding& binding) const;

    std::vector<std::shared_ptr<const AnimationSet>> sets_;
    std::vector<Output> outputs_;
    std::vector<SetBinding> bindings_;  // the sets of sets_, then any other set given to a track
    std::array<AnimationTrack, trackCount> tracks_{};
    double time_ = 0.0;
};

}  // namespace scene3d
