// vxdump on files cut short, hostile records and random bytes: it lists what
// it can, prints an error line and exits 1; it never crashes or hangs.
#include "image_file.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using testsupport::RunResult;
using testsupport::TempDir;

// Must stay as long as toolstest::magicBytes (22): the mutation test adds positions below
// imageSize(), computed with that constant, to magic.size().
const std::string magic = "KVX 040105(C) KORIMETA";

// Offsets among `words` count from the end of the magic. The words are copied in the host's byte
// order, so 4 becomes 04 00 00 00 on a little-endian machine.
std::string wordsFile(const std::vector<uint32_t>& words)
{
    std::string bytes = magic;
    for (uint32_t w : words)
        bytes.append(reinterpret_cast<const char*>(&w), 4);
    return bytes;
}

// Overwrites the same input.bin on each call, so one folder serves a whole test.
RunResult dumpBytes(const TempDir& dir, const std::string& bytes)
{
    testsupport::writeFile(dir / "input.bin", bytes);
    return toolstest::dump(dir / "input.bin");
}

TEST(DumpBadInput, EveryTruncationIsReportedNotCrashed)
{
    TempDir dir;
    // Ends with an external record, so that any cut loses part of a record.
    toolstest::AssembledImage image = toolstest::assembleImage(dir, R"(
.func main frame=20 globals=3
.const 9 "title"
    command G@SETUP 10 11 12 13 14 15
native
    mov eax, [ebx+40]
    vmgoto done
endnative
done: call helper 8 9
    return
.func helper frame=12 params=9
.const 10 "x"
    str_concat 9 10 8
    end_function
.exfunc ext dll="libvxtest.so" symbol="vx_sum" result=int params=int,string
)");
    ASSERT_TRUE(image.ok()) << image.run.err;
    // The uncut image must list without error first, or exit status 1 below would say nothing
    // about the cut.
    RunResult whole = dumpBytes(dir, image.file);
    ASSERT_EQ(whole.exitCode, 0) << whole.out;
    // A stride of 3 meets every byte position within the 4-byte fields.
    for (size_t length = 0; length < image.file.size(); length += 3) {
        SCOPED_TRACE(length);
        // Lengths below 22 cut into the magic itself, and length 0 is an empty file.
        RunResult run = dumpBytes(dir, image.file.substr(0, length));
        ASSERT_EQ(run.exitCode, 1) << run.out;
        ASSERT_NE(run.out.find("error: "), std::string::npos) << run.out;
    }
}

TEST(DumpBadInput, HostileRecordsAndCode)
{
    struct Case { const char* what; std::string file; const char* message; };
    // A one-function image: table {4}, main record at 4, code at 28.
    auto mainWith = [](std::vector<uint32_t> code) {
        // The first word is both the table's size and the offset of main's record. The record's
        // six words end at 4 + 24 = 28; the last is the constant count, 0 here, so the code
        // follows at once.
        std::vector<uint32_t> words = {4, 0, 0, 9, 0, 0, 0};
        words.insert(words.end(), code.begin(), code.end());
        return wordsFile(words);
    };
    // In "instruction cut by the image end", command 1 needs nine words (opcode, number, next
    // offset, result, five arguments) and gets five. The huge counts and offsets also catch sums
    // that wrap: 0x40000000 items of 4 bytes make 2^32, which is 0 in 32-bit arithmetic.
    const Case cases[] = {
        {"no magic", "just some bytes, no image here", "no image magic"},
        {"table size not a multiple of 4", wordsFile({6, 0, 0}), "not a table size"},
        {"table larger than the image", wordsFile({400, 0}), "not a table size"},
        {"record offset past the end", wordsFile({8, 0xFFFFFF00, 0, 0, 9, 0, 0, 0, 0}), "does not fit"},
        {"constant count too large", wordsFile({4, 0, 0, 9, 0, 0, 0xFFFFFFFF, 9, 0}), "does not fit"},
        {"constant length too large", wordsFile({4, 0, 0, 9, 0, 0, 1, 9, 0, 0xFFFFFFF0, 0, 0, 0}), "does not fit"},
        {"parameter count too large", wordsFile({8, 36, 0, 0, 9, 0, 0, 0, 0, 0, 0, 9, 0, 0x40000000}),
         "does not fit"},
        {"command number outside the table", mainWith({3, 9999, 0, 0}), "not in the command table"},
        {"call to a function without a record", mainWith({1, 55, 0}), "no readable record"},
        {"opcode 5", mainWith({5}), "no instruction here"},
        {"instruction cut by the image end", mainWith({3, 1, 0, 0, 0}), "runs past the image end"},
        {"undecodable native code", mainWith({2, 0xFFFFFFFF, 0xFFFFFFFF}), "cannot decode native code"},
        {"stray bytes", mainWith({}) + "\x01\x02", "stray bytes"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunResult run = dumpBytes(dir, c.file);
        EXPECT_EQ(run.exitCode, 1) << run.out;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    }
}

TEST(DumpBadInput, RandomBytesAndMutatedImages)
{
    TempDir dir;
    toolstest::AssembledImage image = toolstest::assembleImage(dir, R"(
.func main frame=20
    command ABS 8 9
native
    add dword ptr [ebx+36], 2
    vmgoto next
endnative
next: call f 0 9
    return
.func f frame=10 params=9
    return
)");
    ASSERT_TRUE(image.ok()) << image.run.err;
    // The fixed seed gives the same files on every run, so a failing `i` can be repeated. Adding
    // or removing a draw changes the files after it.
    std::mt19937 random(20240501);
    for (int i = 0; i < 100; ++i) {
        std::string bytes;
        if (i % 2 == 0) {
            bytes = magic + std::string(random() % 300, '\0');
            for (size_t at = magic.size(); at < bytes.size(); ++at)
                bytes[at] = char(random() % 4 == 0 ? random() : random() % 16);  // small values look like offsets
        } else {
            // The three writes spare the magic, but may hit one byte twice or store the value
            // already there.
            bytes = image.file;
            for (int n = 0; n < 3; ++n)
                bytes[magic.size() + random() % image.imageSize()] = char(random());
        }
        SCOPED_TRACE(i);
        RunResult run = dumpBytes(dir, bytes);
        // A changed image can still be valid, so 0 is accepted too. A crash, or a hang past
        // runProcess's 60 seconds, gives -1 and fails.
        ASSERT_TRUE(run.exitCode == 0 || run.exitCode == 1) << "exit " << run.exitCode;
    }
}

}  // namespace
