// The stream under an open file: text-mode translation both ways, Ctrl-Z,
// lines across the buffer and the size limit, seeks, switching between
// reading and writing, and streams that only go one way.
#include "builtins/file_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace {

using builtins::FileStream;
using platform::HostOpen;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// Each test puts known bytes in a temporary file, opens one or more streams on it through
// StreamFile, and checks what the stream hands back or what the file ends up holding. The file
// itself is read back only after the writing stream has gone out of scope or been closed, since
// written bytes may sit in the buffer until then. Seek origins are 0 for the start, 1 for the
// current place and 2 for the end.
struct StreamFile {
    TempDir dir;
    std::string path = (dir / "f").string();
    explicit StreamFile(const std::string& bytes) { writeFile(path, bytes); }
    // Opens the path afresh on each call, so streams from one StreamFile keep separate positions.
    // The host access and the two flags are set separately, so a caller wanting a one-way stream
    // must pass a matching set.
    FileStream open(bool text, HostOpen how = HostOpen::ReadWrite, bool canRead = true, bool canWrite = true)
    {
        std::optional<platform::HostFile> file = platform::HostFile::open(path, how);
        EXPECT_TRUE(file.has_value());
        return FileStream(std::move(*file), canRead, canWrite, text);
    }
};

std::string readAllBytes(FileStream& s)
{
    std::string out;
    for (int c; (c = s.readByte()) >= 0;)
        out += char(c);
    return out;
}

TEST(FileStream, TextModeWritesLineFeedsAsCrLfAndBinaryModeWritesBytesAsGiven)
{
    for (bool text : {true, false}) {
        StreamFile f("");
        {
            FileStream s = f.open(text);
            EXPECT_TRUE(s.writeBytes("a\nb\r\n"));
            EXPECT_TRUE(s.writeByte('\n'));
        }  // closing writes what is buffered
        // Text mode puts a CR before each LF without looking at the byte before it, so a CR LF
        // given by the caller becomes CR CR LF.
        EXPECT_EQ(readFile(f.path), text ? "a\r\nb\r\r\n\r\n" : "a\nb\r\n\n");
    }
}

TEST(FileStream, TextModeReadsCrLfAsLineFeedAndEndsAtCtrlZ)
{
    // The literal is split because a hex escape takes every hex digit that follows, and the d
    // would become part of it.
    const std::string bytes = "a\r\nb\rc\r\n\x1A"
                              "d";
    StreamFile f(bytes);
    FileStream text = f.open(true);
    EXPECT_EQ(readAllBytes(text), "a\nb\rc\n");
    EXPECT_EQ(text.readByte(), -1);  // stays ended
    // Reading stops on the Ctrl-Z at offset 8 without passing it, so one byte forward from there
    // is the d at offset 9.
    EXPECT_TRUE(text.seek(1, 1));    // past the Ctrl-Z
    EXPECT_EQ(readAllBytes(text), "d");

    FileStream binary = f.open(false);
    EXPECT_EQ(readAllBytes(binary), bytes);

    FileStream lines = f.open(true);
    std::string line;
    for (const char* expected : {"a\n", "b\rc\n", "", ""}) {
        lines.readLine(65535, line);
        EXPECT_EQ(line, expected);
    }
}

TEST(FileStream, LinesCrossTheBufferAndStopAtTheSizeLimit)
{
    // The CR LF straddles the first buffer's end.
    std::string longLine(32 * 1024 - 1, 'x');
    StreamFile f(longLine + "\r\ntail");
    FileStream s = f.open(true);
    std::string line;
    s.readLine(65535, line);
    EXPECT_EQ(line, longLine + "\n");
    s.readLine(65535, line);
    EXPECT_EQ(line, "tail");

    StreamFile g("abcdef\r\ngh");
    FileStream t = g.open(true);
    // The limit of 3 is used up just before the line end, so the CR LF comes back as a line of its
    // own.
    for (const char* expected : {"abc", "def", "\n", "gh", ""}) {
        t.readLine(3, line);
        EXPECT_EQ(line, expected);
    }
    t.seek(0, 0);
    t.readLine(0, line);  // no room: nothing read
    EXPECT_EQ(line, "");
    EXPECT_EQ(t.readByte(), 'a');
}

TEST(FileStream, SeeksRefuseNegativeAndOversizedPositionsAndKeepTheirPlace)
{
    StreamFile f("0123456789");
    FileStream s = f.open(false);
    EXPECT_EQ(s.readByte(), '0');
    EXPECT_EQ(s.readByte(), '1');
    EXPECT_FALSE(s.seek(-5, 1));
    EXPECT_EQ(s.readByte(), '2');
    EXPECT_TRUE(s.seek(-1, 2));
    EXPECT_EQ(s.readByte(), '9');
    EXPECT_EQ(s.readByte(), -1);
    EXPECT_TRUE(s.seek(0x7FFFFFFF, 0));
    // One past 0x7FFFFFFF no longer fits a signed 32-bit position.
    EXPECT_FALSE(s.seek(1, 1));
    EXPECT_FALSE(s.seek(-0x7FFFFFFF - 1, 0));
    EXPECT_TRUE(s.seek(3, 0));
    EXPECT_EQ(s.readByte(), '3');
}

TEST(FileStream, WritingAfterReadingLandsWhereReadingGot)
{
    StreamFile f("0123456789");
    {
        FileStream s = f.open(false);
        s.readByte();
        s.readByte();
        // The position is 2 after two reads, however much was buffered, so X replaces the '2' and
        // reading goes on at '3'.
        s.writeByte('X');
        EXPECT_EQ(s.readByte(), '3');
        s.seek(12, 0);  // past the end: the gap is filled with zeros
        s.writeByte('E');
    }
    // The length is given because the text holds zero bytes, at offsets 10 and 11.
    EXPECT_EQ(readFile(f.path), std::string("01X3456789\0\0E", 13));
}

TEST(FileStream, OneWayStreamsRefuseTheOtherWay)
{
    StreamFile f("abc");
    {
        FileStream readOnly = f.open(false, HostOpen::Read, true, false);
        EXPECT_FALSE(readOnly.writeByte('x'));
        EXPECT_EQ(readOnly.readByte(), 'a');
        FileStream writeOnly = f.open(false, HostOpen::Write, false, true);
        EXPECT_EQ(writeOnly.readByte(), -1);
        // Filled beforehand to show that a refused read still empties the line.
        std::string line = "stale";
        writeOnly.readLine(100, line);
        EXPECT_EQ(line, "");
        EXPECT_TRUE(writeOnly.writeByte('Z'));
        writeOnly.close();
        EXPECT_FALSE(writeOnly.writeByte('Y'));
        EXPECT_EQ(writeOnly.readByte(), -1);
        EXPECT_FALSE(writeOnly.seek(0, 0));
    }
    // Only the first byte changed, so opening for writing does not cut the file short.
    EXPECT_EQ(readFile(f.path), "Zbc");
}

}  // namespace
