/*
 * Joins the track files of a disc range into one stereo decoder whose positions are samples from
 * the start of the disc. decode() works track by track: enterTrack opens the file that holds the
 * position, and readTrack fetches its frames, through a resampler if the rate differs. A track_ of
 * 0 means that no track is entered; seek() and the end of a track set it, and the next decode()
 * looks the track up again. The position starts at 0, so a seek has to come first for playback to
 * begin at the range's start.
 */
#include "audio/cd_stream.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/resampler.h"

namespace audio {

namespace {

class CdStream final : public formats::SoundDecoder {
public:
    CdStream(const CdDisc& disc, int64_t from, int64_t to)
        : disc_(disc), from_(from * samplesPerSector), to_(to * samplesPerSector)
    {
    }
    int channels() const override { return 2; }
    double rate() const override { return cdRate; }
    // The end position on the disc, not the duration of the range: sectors 150 to 900 give 529
    // 200.
    int64_t length() const override { return to_; }

    bool seek(int64_t sample) override
    {
        // Clamping needs from_ <= to_, which playRange ensures by refusing empty ranges. No file
        // is opened here; that waits for the next decode().
        position_ = std::clamp(sample, from_, to_);
        track_ = 0;
        file_.reset();
        return true;
    }

    long decode(float* out, size_t n) override
    {
        size_t done = 0;
        while (done < n && position_ < to_) {
            if (track_ == 0 && !enterTrack())
                break;
            const CdTrack& t = disc_.tracks[size_t(track_ - 1)];
            int64_t trackEnd = std::min((t.startSector + t.sectors) * samplesPerSector, to_);
            // Limited to the current track, so one read never spans two files.
            size_t want = size_t(std::min<int64_t>(int64_t(n - done), trackEnd - position_));
            size_t got = readTrack(out + done * 2, want);
            // Past the file's own end the track is silent up to its last sector.
            if (got < want) {
                std::fill(out + (done + got) * 2, out + (done + want) * 2, 0.0f);
                fileEnded_ = true;
            }
            // Counts the padding too, which keeps the position true to the disc. A file of 441 044
            // frames takes 751 sectors, or 441 588 samples, so its last 544 are silent.
            done += want;
            position_ += int64_t(want);
            if (position_ >= trackEnd) {
                track_ = 0;
                file_.reset();
            }
        }
        return long(done);
    }

private:
    // Opens the track that holds the position and moves into it.
    bool enterTrack()
    {
        int64_t sector = position_ / samplesPerSector;
        for (int i = 0; i < disc_.trackCount(); ++i) {
            const CdTrack& t = disc_.tracks[size_t(i)];
            if (t.sectors > 0 && sector >= t.startSector && sector < t.startSector + t.sectors) {
                track_ = i + 1;
                break;
            }
        }
        if (track_ == 0) {
            // Before the first track (the lead-in): skip to it.
            for (int i = 0; i < disc_.trackCount() && track_ == 0; ++i)
                if (disc_.tracks[size_t(i)].sectors > 0 && disc_.tracks[size_t(i)].startSector * samplesPerSector > position_) {
                    position_ = disc_.tracks[size_t(i)].startSector * samplesPerSector;
                    track_ = i + 1;
                }
            if (track_ == 0)
                return false;
        }
        const CdTrack& t = disc_.tracks[size_t(track_ - 1)];
        file_ = formats::openSampledDecoder(t.path);
        // A file that no longer opens still takes up its sectors, as silence.
        fileEnded_ = file_ == nullptr;
        // Leftovers of the previous track must go, or its pending frames would be heard at the
        // start of this one.
        converter_.reset();
        inputDone_ = false;
        pending_ = pendingAt_ = 0;
        if (file_) {
            int64_t into = position_ - t.startSector * samplesPerSector;
            // From disc samples to the file's own frames: 44 100 samples into a 48 000 Hz file is
            // frame 48 000.
            int64_t fileFrame = int64_t(std::floor(double(into) * file_->rate() / cdRate));
            if (into > 0 && !file_->seek(fileFrame))
                fileEnded_ = true;
            // At the disc's own rate there is no converter, and readTrack passes the frames
            // straight on.
            if (file_->rate() != cdRate)
                converter_ = Resampler::create(file_->rate(), cdRate, file_->channels());
        }
        return true;
    }

    // Frames of the current file at the disc's rate, as stereo.
    size_t readTrack(float* out, size_t n)
    {
        if (fileEnded_ || !file_)
            return 0;
        int ch = file_->channels();
        size_t got = 0;
        if (!converter_) {
            raw_.resize(n * size_t(ch));
            long k = file_->decode(raw_.data(), n);
            // A negative result counts as no frames, so decode() fills the rest with silence.
            got = k > 0 ? size_t(k) : 0;
            toStereo(raw_.data(), got, ch, out);
            return got;
        }
        // Converted: feed the file, and zeros once it has ended so that the
        // converter gives up what it holds.
        converted_.resize(n * size_t(ch));
        // Three rounds in a row that neither take nor give a frame end the loop, so it cannot spin
        // forever.
        int idle = 0;
        while (got < n && idle < 3) {
            // Reads more only when the last block is used up, since the converter may take just
            // part of it; the rest waits in raw_, even across calls.
            if (pending_ == 0 && !inputDone_) {
                raw_.resize(1024 * size_t(ch));
                long k = file_->decode(raw_.data(), 1024);
                if (k <= 0) {
                    inputDone_ = true;
                    std::fill(raw_.begin(), raw_.end(), 0.0f);
                    pending_ = 1024;
                } else {
                    pending_ = size_t(k);
                }
                pendingAt_ = 0;
            } else if (pending_ == 0) {
                std::fill(raw_.begin(), raw_.end(), 0.0f);
                pending_ = 1024;
                pendingAt_ = 0;
            }
            size_t used = 0;
            size_t made = converter_->process(raw_.data() + pendingAt_ * size_t(ch), pending_, used,
                                              converted_.data() + got * size_t(ch), n - got);
            // Both counts are in frames, hence the factor ch wherever they index raw_.
            pending_ -= used;
            pendingAt_ += used;
            got += made;
            idle = made == 0 && used == 0 ? idle + 1 : 0;
        }
        toStereo(converted_.data(), got, ch, out);
        return got;
    }

    static void toStereo(const float* in, size_t frames, int channels, float* out)
    {
        for (size_t i = 0; i < frames; ++i) {
            // Mono goes to both sides; of more than two channels only the first two are kept.
            out[i * 2] = in[i * size_t(channels)];
            out[i * 2 + 1] = in[i * size_t(channels) + (channels > 1 ? 1 : 0)];
        }
    }

    // A copy, so the stream stays valid when opening the door resets the device's disc.
    CdDisc disc_;
    int64_t from_, to_;
    int64_t position_ = 0;
    int track_ = 0;
    std::unique_ptr<formats::SoundDecoder> file_;
    std::unique_ptr<Resampler> converter_;
    bool fileEnded_ = false, inputDone_ = false;
    std::vector<float> raw_, converted_;
    size_t pending_ = 0, pendingAt_ = 0;
};

}  // namespace

std::unique_ptr<formats::SoundDecoder> openCdStream(const CdDisc& disc, int64_t fromSector, int64_t toSector)
{
    return std::make_unique<CdStream>(disc, fromSector, toSector);
}

}  // namespace audio
