#include "audio/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace audio {

namespace {

constexpr int blockFrames = 512;   // the mixer works in blocks of at most this many frames
constexpr size_t feedFrames = 256; // source frames handed to a resampler at a time
constexpr int silenceLevel = -10000;
constexpr int64_t historyFrames = 8192;  // a stream keeps this much behind its position for restarts

// One resampler reading a voice's source from a position. Outputs before
// `audibleOut` are dropped: they carry the zeros that clear the converter's
// history, so a track starts cleanly at its first frame without remaking
// the converter.
struct Track {
    Resampler* rs = nullptr;
    int64_t cursor = 0;       // next source frame to feed
    int64_t zeros = 0;        // zero frames to feed before the cursor
    uint64_t audibleOut = 0;  // converter output index of the track's first frame
    int64_t startPos = 0;     // source frame at audibleOut
    bool loop = false;
    bool zerosOnly = false;   // feeds no more source (an old stream epoch fading out)
    int fadeDir = 0;          // +1 fading in, -1 fading out, 0 steady
    int fadeAt = 0;           // frames of the fade done
};

float fadeGain(const Track& t, int frame)
{
    if (t.fadeDir == 0)
        return 1.0f;
    float x = std::min(1.0f, float(t.fadeAt + frame) / float(rampFrames));
    return t.fadeDir > 0 ? x : 1.0f - x;
}

float attenuation(int hundredthsDb) { return hundredthsDb <= silenceLevel ? 0.0f : std::pow(10.0f, float(hundredthsDb) / 2000.0f); }

}  // namespace

StereoGain gainForVolumePan(int volume, int pan)
{
    volume = std::clamp(volume, silenceLevel, 0);
    pan = std::clamp(pan, -10000, 10000);
    return {attenuation(volume + std::min(0, -pan)), attenuation(volume + std::min(0, pan))};
}

enum class Op { Add, Remove, Play, Resume, Pause, Stop, Rate, Gain };

struct Mixer::Message {
    Message(Op op, Voice* voice, int64_t position = 0, bool loop = false, uint32_t epoch = 0)
        : op(op), voice(voice), position(position), loop(loop), epoch(epoch)
    {
    }
    Op op;
    Voice* voice;
    int64_t position;
    bool loop;
    uint32_t epoch;
    Resampler* fresh[2] = {nullptr, nullptr};
    StereoGain gain;
};

struct Mixer::Voice {
    VoiceId id = 0;
    std::shared_ptr<const SoundData> sound;
    std::shared_ptr<StreamBuffer> stream;
    int channels = 1;
    double rate = 0;  // the rate the spare converters are made for

    // Mixer side.
    std::vector<Resampler*> spare;
    Track active, ghost;
    bool hasActive = false, hasGhost = false;
    VoiceState state = VoiceState::Stopped;
    int64_t kept = 0;
    uint32_t epoch = 0;
    StereoGain gain, target;
    bool removed = false;

    // Published by the mixer for the command side.
    std::atomic<int> publishedState{0};
    std::atomic<int64_t> publishedPos{0};
    std::atomic<uint32_t> applied{0};
    // Command side: what was last posted, until the mixer has applied it.
    uint32_t posted = 0;
    int64_t postedPos = 0;
    VoiceState postedState = VoiceState::Stopped;

    ~Voice()
    {
        for (Resampler* r : spare)
            delete r;
        if (hasActive)
            delete active.rs;
        if (hasGhost)
            delete ghost.rs;
    }

    int64_t length() const { return sound ? sound->frameCount() : stream->endPosition(); }
};

Mixer::Mixer()
{
    pending_.reserve(256);
    taking_.reserve(256);
    live_.reserve(256);
    doneVoices_.reserve(256);
    doneResamplers_.reserve(1024);
    scratch_.resize(size_t(blockFrames) * 2 * 3);
    feed_.resize(feedFrames * 2);
    discard_.resize(size_t(blockFrames) * 2);
}

Mixer::~Mixer()
{
    // The output has stopped pulling by now: everything is ours to free,
    // each voice once, wherever it was on its way.
    collect();
    std::vector<Voice*> all(live_.begin(), live_.end());
    all.insert(all.end(), doneVoices_.begin(), doneVoices_.end());
    for (auto& [id, voice] : voices_)
        all.push_back(voice);
    for (const Message& m : pending_) {
        delete m.fresh[0];
        delete m.fresh[1];
        all.push_back(m.voice);
    }
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    for (Voice* v : all)
        delete v;
    for (Resampler* r : doneResamplers_)
        delete r;
}

// --- Command side ---

Mixer::Voice* Mixer::find(VoiceId id) const
{
    auto it = voices_.find(id);
    return it == voices_.end() ? nullptr : it->second;
}

void Mixer::post(const Message& message)
{
    ++message.voice->posted;
    std::lock_guard<std::mutex> guard(lock_);
    pending_.push_back(message);
}

void Mixer::collect()
{
    std::vector<Voice*> voices;
    std::vector<Resampler*> resamplers;
    {
        std::lock_guard<std::mutex> guard(lock_);
        voices.swap(retiredVoices_);
        resamplers.swap(retiredResamplers_);
    }
    for (Voice* v : voices)
        delete v;
    for (Resampler* r : resamplers)
        delete r;
}

namespace {
bool makePair(double rate, int channels, Resampler* out[2])
{
    auto a = Resampler::create(rate, mixRate, channels);
    auto b = a ? Resampler::create(rate, mixRate, channels) : nullptr;
    if (!b)
        return false;
    out[0] = a.release();
    out[1] = b.release();
    return true;
}
}  // namespace

VoiceId Mixer::addSoundVoice(std::shared_ptr<const SoundData> data, double rate)
{
    collect();
    Message m(Op::Add, nullptr);
    if (!data || !makePair(rate, data->channels, m.fresh))
        return 0;
    Voice* v = new Voice;
    v->id = nextId_++;
    v->channels = data->channels;
    v->sound = std::move(data);
    v->rate = rate;
    m.voice = v;
    voices_[v->id] = v;
    post(m);
    return v->id;
}

VoiceId Mixer::addStreamVoice(std::shared_ptr<StreamBuffer> stream, double rate)
{
    collect();
    Message m(Op::Add, nullptr);
    if (!stream || !makePair(rate, stream->channels(), m.fresh))
        return 0;
    Voice* v = new Voice;
    v->id = nextId_++;
    v->channels = stream->channels();
    v->stream = std::move(stream);
    v->rate = rate;
    m.voice = v;
    voices_[v->id] = v;
    post(m);
    return v->id;
}

void Mixer::removeVoice(VoiceId id)
{
    collect();
    Voice* v = find(id);
    if (v == nullptr)
        return;
    voices_.erase(id);
    post(Message(Op::Remove, v));
}

void Mixer::play(VoiceId id, int64_t position, bool loop, uint32_t epoch)
{
    collect();
    if (Voice* v = find(id)) {
        Message m(Op::Play, v, position, loop, epoch);
        v->postedPos = position;
        v->postedState = VoiceState::Playing;
        post(m);
    }
}

void Mixer::resume(VoiceId id, bool loop)
{
    collect();
    if (Voice* v = find(id)) {
        v->postedPos = position(id);
        v->postedState = VoiceState::Playing;
        post(Message(Op::Resume, v, 0, loop));
    }
}

void Mixer::pause(VoiceId id)
{
    collect();
    if (Voice* v = find(id)) {
        v->postedPos = position(id);
        v->postedState = VoiceState::Paused;
        post(Message(Op::Pause, v));
    }
}

void Mixer::stop(VoiceId id, uint32_t epoch)
{
    collect();
    if (Voice* v = find(id)) {
        v->postedPos = 0;
        v->postedState = VoiceState::Stopped;
        post(Message(Op::Stop, v, 0, false, epoch));
    }
}

bool Mixer::setRate(VoiceId id, double rate)
{
    collect();
    Voice* v = find(id);
    if (v == nullptr)
        return false;
    Message m(Op::Rate, v);
    if (!makePair(rate, v->channels, m.fresh))
        return false;
    post(m);
    return true;
}

void Mixer::setGain(VoiceId id, int volume, int pan)
{
    collect();
    if (Voice* v = find(id)) {
        Message m(Op::Gain, v);
        m.gain = gainForVolumePan(volume, pan);
        post(m);
    }
}

VoiceState Mixer::state(VoiceId id) const
{
    Voice* v = find(id);
    if (v == nullptr)
        return VoiceState::Stopped;
    if (v->applied.load(std::memory_order_acquire) != v->posted)
        return v->postedState;
    return VoiceState(v->publishedState.load(std::memory_order_acquire));
}

int64_t Mixer::position(VoiceId id) const
{
    Voice* v = find(id);
    if (v == nullptr)
        return 0;
    if (v->applied.load(std::memory_order_acquire) != v->posted)
        return v->postedPos;
    return v->publishedPos.load(std::memory_order_acquire);
}

// --- Mixer side ---

namespace {

// Source frames from `pos` for a track: a sound wraps when looping and is
// silent past its end; a stream gives what is decoded (0 frames: not yet),
// silence past its end.
size_t readSource(const Mixer::Voice& v, const Track& t, int64_t pos, size_t n, float* out);

}  // namespace

namespace {

size_t readSource(const Mixer::Voice& v, const Track& t, int64_t pos, size_t n, float* out)
{
    size_t ch = size_t(v.channels);
    if (t.zerosOnly) {
        std::fill(out, out + n * ch, 0.0f);
        return n;
    }
    if (v.sound) {
        const SoundData& s = *v.sound;
        int64_t len = s.frameCount();
        size_t done = 0;
        while (done < n) {
            int64_t at = pos + int64_t(done);
            if (t.loop)
                at %= len;
            if (at >= len) {
                std::fill(out + done * ch, out + n * ch, 0.0f);
                return n;
            }
            size_t k = size_t(std::min<int64_t>(int64_t(n - done), len - at));
            std::memcpy(out + done * ch, &s.frames[size_t(at) * ch], k * ch * sizeof(float));
            done += k;
        }
        return n;
    }
    const StreamBuffer& st = *v.stream;
    if (!st.serving(v.epoch))
        return 0;
    int64_t end = st.endPosition();
    int64_t base = st.basePosition();
    if (pos < base) {
        // Before the point the stream was sought to there is only silence.
        size_t k = size_t(std::min<int64_t>(int64_t(n), base - pos));
        std::fill(out, out + k * ch, 0.0f);
        return k;
    }
    if (end >= 0 && pos >= end) {
        std::fill(out, out + n * ch, 0.0f);
        return n;
    }
    return st.read(pos, n, out);
}

}  // namespace

namespace {

// Converter output for `n` frames of the track, into `out` (the source's
// channels); fewer when a stream has not decoded far enough.
size_t renderTrack(const Mixer::Voice& v, Track& t, float* out, size_t n, float* feed, float* discard)
{
    size_t ch = size_t(v.channels);
    size_t got = 0;
    int idle = 0;
    while (got < n && idle < 3) {
        size_t avail;
        if (t.zeros > 0) {
            avail = size_t(std::min<int64_t>(t.zeros, int64_t(feedFrames)));
            std::fill(feed, feed + avail * ch, 0.0f);
        } else {
            avail = readSource(v, t, t.cursor, feedFrames, feed);
        }
        uint64_t made = t.rs->framesOut();
        float* dst = out + got * ch;
        size_t room = n - got;
        bool dropping = made < t.audibleOut;
        if (dropping) {
            dst = discard;
            room = size_t(std::min<uint64_t>(t.audibleOut - made, uint64_t(blockFrames)));
        }
        size_t used = 0;
        size_t produced = t.rs->process(feed, avail, used, dst, room);
        if (t.zeros > 0)
            t.zeros -= int64_t(used);
        else
            t.cursor += int64_t(used);
        if (!dropping)
            got += produced;
        idle = produced == 0 && used == 0 ? idle + 1 : 0;
    }
    return got;
}

// The source frame the track is playing now.
int64_t audiblePosition(const Mixer::Voice& v, const Track& t)
{
    uint64_t out = t.rs->framesOut();
    double since = out > t.audibleOut ? double(out - t.audibleOut) * t.rs->inRate() / t.rs->outRate() : 0.0;
    int64_t pos = t.startPos + int64_t(since);
    if (t.loop && v.sound)
        pos %= v.sound->frameCount();
    return pos;
}

}  // namespace

namespace {

void startTrack(Mixer::Voice& v, Track& t, Resampler* rs, int64_t position, bool loop, bool fadeIn)
{
    t = Track{};
    t.rs = rs;
    t.cursor = position;
    t.startPos = position;
    t.loop = loop;
    // The converter's history is refilled before the track's first frame:
    // with the frames that really precede it where there are any (a resumed
    // or re-pitched sound goes on without the ringing of a sudden start),
    // with zeros before the start of the source.
    int64_t history = int64_t(std::ceil(rs->delayInputFrames())) + 16;
    int64_t before = std::min(history, position);
    t.zeros = history - before;
    t.cursor = position - before;
    double startIn = double(rs->framesIn() + uint64_t(history));
    t.audibleOut = uint64_t(std::ceil(startIn * rs->outRate() / rs->inRate()));
    t.fadeDir = fadeIn ? 1 : 0;
}

}  // namespace

namespace {

struct MixerSide {
    std::vector<Resampler*>& done;

    // A converter goes back to the voice when made for its rate, else it is freed.
    void giveBack(Mixer::Voice& v, Resampler* rs)
    {
        if (rs->inRate() == v.rate && v.spare.size() < 2)
            v.spare.push_back(rs);
        else
            done.push_back(rs);
    }
    void dropGhost(Mixer::Voice& v)
    {
        if (v.hasGhost)
            giveBack(v, v.ghost.rs);
        v.hasGhost = false;
    }
    // The playing track fades out as the ghost; an older ghost is cut.
    void fadeOutActive(Mixer::Voice& v)
    {
        if (!v.hasActive)
            return;
        dropGhost(v);
        v.ghost = v.active;
        v.ghost.fadeDir = -1;
        v.ghost.fadeAt = 0;
        // A stream's old frames may be overwritten once the voice has moved
        // on; its ghost lives on what the converter already holds.
        if (v.stream)
            v.ghost.zerosOnly = true;
        v.hasGhost = true;
        v.hasActive = false;
    }
    Resampler* takeSpare(Mixer::Voice& v)
    {
        if (v.spare.empty())
            dropGhost(v);
        if (v.spare.empty())
            return nullptr;
        Resampler* rs = v.spare.back();
        v.spare.pop_back();
        return rs;
    }
    void start(Mixer::Voice& v, int64_t position, bool loop)
    {
        fadeOutActive(v);
        Resampler* rs = takeSpare(v);
        if (rs == nullptr)
            return;
        startTrack(v, v.active, rs, position, loop, position > 0);
        v.hasActive = true;
        v.state = VoiceState::Playing;
    }
};

}  // namespace

void Mixer::takeMessages()
{
    std::unique_lock<std::mutex> guard(lock_, std::try_to_lock);
    if (!guard.owns_lock())
        return;  // the command side is posting; its changes come next block
    taking_.swap(pending_);
    for (Voice* v : doneVoices_)
        retiredVoices_.push_back(v);
    for (Resampler* r : doneResamplers_)
        retiredResamplers_.push_back(r);
    doneVoices_.clear();
    doneResamplers_.clear();
    guard.unlock();
    for (const Message& m : taking_)
        apply(m);
    taking_.clear();
}

void Mixer::apply(const Message& m)
{
    Voice& v = *m.voice;
    MixerSide side{doneResamplers_};
    switch (m.op) {
    case Op::Add:
        v.spare = {m.fresh[0], m.fresh[1]};
        live_.push_back(&v);
        break;
    case Op::Remove:
        side.fadeOutActive(v);
        v.state = VoiceState::Stopped;
        v.removed = true;
        break;
    case Op::Play:
        if (v.stream) {
            v.epoch = m.epoch;
            v.stream->enterEpoch(m.epoch);
        }
        side.start(v, m.position, m.loop);
        break;
    case Op::Resume:
        if (v.hasActive)
            v.active.loop = m.loop;  // already playing: only the loop flag changes
        else
            side.start(v, v.kept, m.loop);
        break;
    case Op::Pause:
        if (v.hasActive)
            v.kept = audiblePosition(v, v.active);
        side.fadeOutActive(v);
        if (v.state == VoiceState::Playing)
            v.state = VoiceState::Paused;
        break;
    case Op::Stop:
        side.fadeOutActive(v);
        v.kept = 0;
        v.state = VoiceState::Stopped;
        if (v.stream) {
            v.epoch = m.epoch;
            v.stream->enterEpoch(m.epoch);
        }
        break;
    case Op::Rate: {
        for (Resampler* r : v.spare)
            doneResamplers_.push_back(r);
        v.spare.clear();
        v.rate = m.fresh[0]->inRate();
        if (v.hasActive) {
            int64_t at = audiblePosition(v, v.active);
            bool loop = v.active.loop;
            v.spare = {m.fresh[0], m.fresh[1]};
            side.fadeOutActive(v);
            Resampler* rs = side.takeSpare(v);
            startTrack(v, v.active, rs, at, loop, true);
            v.hasActive = true;
        } else {
            v.spare = {m.fresh[0], m.fresh[1]};
        }
        break;
    }
    case Op::Gain:
        v.target = m.gain;
        break;
    }
    v.applied.fetch_add(1, std::memory_order_release);
}

void Mixer::mixVoice(Voice& v, float* out, int frames)
{
    MixerSide side{doneResamplers_};
    size_t ch = size_t(v.channels);
    float* trackOut = scratch_.data();
    float* gainL = trackOut + size_t(blockFrames) * 2;
    float* gainR = gainL + blockFrames;
    // Gains glide to their target over the ramp.
    float stepL = (v.target.left - v.gain.left) / float(rampFrames);
    float stepR = (v.target.right - v.gain.right) / float(rampFrames);
    for (int i = 0; i < frames; ++i) {
        if (std::fabs(v.target.left - v.gain.left) <= std::fabs(stepL))
            v.gain.left = v.target.left;
        else
            v.gain.left += stepL;
        if (std::fabs(v.target.right - v.gain.right) <= std::fabs(stepR))
            v.gain.right = v.target.right;
        else
            v.gain.right += stepR;
        gainL[i] = v.gain.left;
        gainR[i] = v.gain.right;
    }
    auto addTrack = [&](Track& t, size_t n) {
        size_t got = renderTrack(v, t, trackOut, n, feed_.data(), discard_.data());
        for (size_t i = 0; i < got; ++i) {
            float f = fadeGain(t, int(i));
            float l = trackOut[i * ch], r = ch > 1 ? trackOut[i * ch + 1] : l;
            out[i * 2] += l * f * gainL[i];
            out[i * 2 + 1] += r * f * gainR[i];
        }
        if (t.fadeDir != 0) {
            t.fadeAt += int(got);
            if (t.fadeAt >= rampFrames && t.fadeDir > 0)
                t.fadeDir = 0;
        }
        return got;
    };
    if (v.hasGhost) {
        size_t n = size_t(std::min(frames, rampFrames - v.ghost.fadeAt));
        addTrack(v.ghost, n);
        if (v.ghost.fadeAt >= rampFrames)
            side.dropGhost(v);
    }
    if (v.hasActive) {
        addTrack(v.active, size_t(frames));
        int64_t at = audiblePosition(v, v.active);
        int64_t len = v.length();
        if (!v.active.loop && len >= 0 && at >= len) {
            // Played to its end: a sound is ready to start over, a stream
            // stays at its end until it is rewound.
            side.giveBack(v, v.active.rs);
            v.hasActive = false;
            v.state = VoiceState::Stopped;
            v.kept = v.stream ? len : 0;
        }
    }
    int64_t pos = v.hasActive ? audiblePosition(v, v.active) : v.kept;
    if (v.stream)
        v.stream->keepFrom(std::max<int64_t>(0, (v.hasActive ? pos : v.kept) - historyFrames));
    v.publishedPos.store(pos, std::memory_order_release);
    v.publishedState.store(int(v.state), std::memory_order_release);
}

void Mixer::render(float* interleaved, int frames)
{
    takeMessages();
    for (int done = 0; done < frames;) {
        int n = std::min(blockFrames, frames - done);
        float* out = interleaved + size_t(done) * 2;
        std::fill(out, out + size_t(n) * 2, 0.0f);
        for (Voice* v : live_)
            mixVoice(*v, out, n);
        done += n;
    }
    // Removed voices leave once their last fade is heard.
    for (size_t i = 0; i < live_.size();) {
        Voice* v = live_[i];
        if (v->removed && !v->hasGhost && !v->hasActive) {
            doneVoices_.push_back(v);
            live_[i] = live_.back();
            live_.pop_back();
        } else {
            ++i;
        }
    }
    rendered_.fetch_add(uint64_t(frames), std::memory_order_release);
}

}  // namespace audio
