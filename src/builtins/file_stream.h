// The stream under a file a program opened: a host file behind one buffer,
// with the text mode programs were written for (CR LF read as LF, LF written
// as CR LF, Ctrl-Z ends the text).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/host_files.h"

namespace builtins {

class FileStream {
public:
    // `text` selects the translations; a stream that cannot read or write
    // fails those operations as a stream opened for the other direction does.
    FileStream(platform::HostFile file, bool canRead, bool canWrite, bool text);
    ~FileStream() { close(); }
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // The next byte 0..255, or -1 at the end of the file or on an error.
    int readByte()
    {
        if (state_ == State::Reading && pos_ < end_) {
            uint8_t b = buffer_[pos_];
            if (!text_ || (b != '\r' && b != ctrlZ)) {
                ++pos_;
                return b;
            }
        }
        return readByteSlow();
    }
    // Writes one byte (a line feed becomes CR LF in text mode); false when the
    // stream cannot write.
    bool writeByte(uint8_t byte);
    // Writes bytes, translated as writeByte does.
    bool writeBytes(std::string_view bytes);
    // Reads one line into `line`: at most maxBytes bytes, up to and including
    // the first line feed. Empty at the end of the file.
    void readLine(size_t maxBytes, std::string& line);
    // Moves to offset from the start (origin 0), the current position (1) or
    // the end (2). Positions outside 0..2^31-1 are refused and leave the
    // position where it was.
    bool seek(int64_t offset, int origin);
    // Writes what is buffered; false when the host refused some of it.
    bool flush();
    // Flushes and closes the host file; every operation fails afterwards.
    void close();

private:
    enum class State { Idle, Reading, Writing };
    static constexpr uint8_t ctrlZ = 0x1A;

    int readByteSlow();
    bool prepareRead();
    bool refill();
    void putRaw(uint8_t byte);
    int64_t position() const { return bufferStart_ + int64_t(pos_); }

    platform::HostFile file_;
    bool canRead_, canWrite_, text_;
    State state_ = State::Idle;
    std::vector<uint8_t> buffer_;
    int64_t bufferStart_ = 0;  // file offset of buffer_[0]
    size_t pos_ = 0;           // reading: next byte; writing: bytes waiting
    size_t end_ = 0;           // reading: bytes in the buffer
    bool textEnded_ = false;   // a Ctrl-Z was met in text mode; cleared by seek
};

}  // namespace builtins
