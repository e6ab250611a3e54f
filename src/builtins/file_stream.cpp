#include "builtins/file_stream.h"

#include <algorithm>
#include <cstring>

namespace builtins {

namespace {

constexpr size_t bufferBytes = 32 * 1024;
// Stream positions were signed 32-bit values; a seek past them has always failed.
constexpr int64_t maxPosition = 0x7FFFFFFF;

}  // namespace

FileStream::FileStream(platform::HostFile file, bool canRead, bool canWrite, bool text)
    : file_(std::move(file)), canRead_(canRead), canWrite_(canWrite), text_(text), buffer_(bufferBytes)
{
}

bool FileStream::prepareRead()
{
    if (!canRead_ || !file_.isOpen())
        return false;
    if (state_ == State::Writing)
        flush();
    if (state_ == State::Idle) {
        state_ = State::Reading;
        pos_ = end_ = 0;
    }
    return true;
}

// Called with the buffer used up: reads the next piece after it.
bool FileStream::refill()
{
    bufferStart_ += int64_t(end_);
    pos_ = end_ = 0;
    int64_t got = file_.readAt(bufferStart_, buffer_.data(), buffer_.size());
    if (got <= 0)
        return false;
    end_ = size_t(got);
    return true;
}

int FileStream::readByteSlow()
{
    if (textEnded_ || !prepareRead())
        return -1;
    if (pos_ == end_ && !refill())
        return -1;
    uint8_t b = buffer_[pos_++];
    if (!text_)
        return b;
    if (b == ctrlZ) {
        // Text ends at a Ctrl-Z, and stays ended until the program seeks.
        --pos_;
        textEnded_ = true;
        return -1;
    }
    if (b == '\r') {
        if (pos_ == end_ && !refill())
            return '\r';
        if (buffer_[pos_] == '\n') {
            ++pos_;
            return '\n';
        }
    }
    return b;  // a CR without a LF after it stays a CR
}

void FileStream::readLine(size_t maxBytes, std::string& line)
{
    line.clear();
    if (maxBytes == 0 || textEnded_ || !prepareRead())
        return;
    while (line.size() < maxBytes) {
        if (pos_ == end_ && !refill())
            return;
        const uint8_t* p = buffer_.data() + pos_;
        size_t avail = std::min(end_ - pos_, maxBytes - line.size());
        const void* lf = std::memchr(p, '\n', avail);
        size_t span = lf != nullptr ? size_t(static_cast<const uint8_t*>(lf) - p) + 1 : avail;
        size_t plain = span;
        if (text_) {
            // Bytes up to the first CR or Ctrl-Z need no translation.
            if (const void* cr = std::memchr(p, '\r', span))
                plain = size_t(static_cast<const uint8_t*>(cr) - p);
            if (const void* z = std::memchr(p, ctrlZ, plain))
                plain = size_t(static_cast<const uint8_t*>(z) - p);
        }
        line.append(reinterpret_cast<const char*>(p), plain);
        pos_ += plain;
        if (plain == span) {
            if (lf != nullptr)
                return;
            continue;
        }
        int c = readByteSlow();
        if (c < 0)
            return;
        line += char(c);
        if (c == '\n')
            return;
    }
}

void FileStream::putRaw(uint8_t byte)
{
    if (pos_ == buffer_.size()) {
        flush();
        state_ = State::Writing;
    }
    buffer_[pos_++] = byte;
}

bool FileStream::writeByte(uint8_t byte)
{
    if (!canWrite_ || !file_.isOpen())
        return false;
    if (state_ != State::Writing) {
        flush();  // leaves the position where reading got to
        state_ = State::Writing;
    }
    if (text_ && byte == '\n')
        putRaw('\r');
    putRaw(byte);
    return true;
}

bool FileStream::writeBytes(std::string_view bytes)
{
    for (char c : bytes)
        if (!writeByte(static_cast<uint8_t>(c)))
            return false;
    return true;
}

bool FileStream::flush()
{
    bool ok = true;
    if (state_ == State::Writing && pos_ > 0)
        ok = file_.writeAt(bufferStart_, buffer_.data(), pos_);
    bufferStart_ += int64_t(pos_);
    pos_ = end_ = 0;
    state_ = State::Idle;
    return ok;
}

bool FileStream::seek(int64_t offset, int origin)
{
    if (!file_.isOpen())
        return false;
    int64_t base = 0;
    if (origin == 1) {
        base = position();
    } else if (origin == 2) {
        if (state_ == State::Writing)
            flush();  // the end includes what is still buffered
        base = file_.size();
        if (base < 0)
            return false;
    }
    int64_t target = base + offset;
    if (target < 0 || target > maxPosition)
        return false;
    textEnded_ = false;
    // Programs often seek and read a few bytes; a target inside what is
    // buffered needs no new read.
    if (state_ == State::Reading && target >= bufferStart_ && target <= bufferStart_ + int64_t(end_)) {
        pos_ = size_t(target - bufferStart_);
        return true;
    }
    flush();
    bufferStart_ = target;
    return true;
}

void FileStream::close()
{
    if (!file_.isOpen())
        return;
    flush();
    file_.close();
}

}  // namespace builtins
