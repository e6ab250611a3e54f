// Model files that lie: indexes past their counts, counts past the bytes
// left, tokens where others belong, nesting without end, compressed blocks
// that do not hold what they declare. Each is refused with its fault.
#include <gtest/gtest.h>

#include <cstring>

#include "x_file_support.h"

namespace {

using formats::XReadStatus;

// Builds small model files in memory, reads them and compares the returned status with the fault
// planted in each. Text cases hang a faulty child object on this sound triangle through mesh(),
// while binary cases are assembled token by token with BinaryWriter. Compressed cases overwrite a
// few bytes of a real fixture. The binary and compressed tests first read an undamaged file
// successfully, so that a refusal afterwards can be put down to the fault.
const char* triangle = "3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0, 1, 2;; ";

// Children follow the completed vertex and face lists. The mesh has 3 vertices and 1 face with
// corners 0, 1, 2, so a child fits only with a face count of 1, corner counts of 3 and vertex
// indexes up to 2.
std::string mesh(const std::string& children) { return std::string("Mesh M { ") + triangle + children + " }"; }

TEST(XFileMalformed, TextFilesAreRefusedWithTheirFault)
{
    struct BadText {
        const char* what;
        std::string body;
        XReadStatus status;
    };
    // A complete identity matrix, so that the skin weight case using it has only its vertex index
    // at fault.
    const std::string matrix = "1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;;";
    // An index past its list gives OutOfRange, input that ends before a declared count or closing
    // mark gives Truncated, and contradictions or wrong tokens give Malformed. The indexes are one
    // past the end, such as corner 3 with vertices 0 to 2, to catch a comparison that is off by
    // one. The huge counts, 4000000000 among them, still fit in 32 bits, so they must fail for
    // want of bytes and not as unreadable numbers.
    const BadText cases[] = {
        {"face index past the vertices", "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0, 1, 3;; }", XReadStatus::OutOfRange},
        {"normal index past the normals", mesh("MeshNormals { 1; 0;0;1;; 1; 3; 0, 0, 1;; }"), XReadStatus::OutOfRange},
        {"normals for another face count", mesh("MeshNormals { 1; 0;0;1;; 2; 3; 0,0,0;, 3; 0,0,0;; }"),
         XReadStatus::Malformed},
        {"normal face of another size", mesh("MeshNormals { 1; 0;0;1;; 1; 4; 0,0,0,0;; }"), XReadStatus::Malformed},
        {"face material past the materials", mesh("MeshMaterialList { 1; 1; 1;; Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } }"),
         XReadStatus::OutOfRange},
        {"fewer materials than declared", mesh("MeshMaterialList { 2; 1; 0;; Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } }"),
         XReadStatus::Malformed},
        {"reference to a material never defined", mesh("MeshMaterialList { 1; 1; 0;; { Nowhere } }"),
         XReadStatus::Malformed},
        {"vertex colour past the vertices", mesh("MeshVertexColors { 1; 3; 1;1;1;1;;; }"), XReadStatus::OutOfRange},
        {"skin weight past the vertices", mesh("SkinWeights { \"B\"; 1; 3; 1.0; " + matrix + " }"),
         XReadStatus::OutOfRange},
        {"vertex count past the bytes left", "Mesh { 4000000000; 0;0;0;; }", XReadStatus::Truncated},
        {"corner count past the bytes left", "Mesh { 1; 0;0;0;; 1; 4294967295; 0; }", XReadStatus::Truncated},
        {"weight count past the bytes left", mesh("SkinWeights { \"B\"; 2000000000; 0; }"), XReadStatus::Truncated},
        {"key count past the bytes left", "AnimationSet { Animation { AnimationKey { 0; 99999999; 0; 4; 1,0,0,0;;; } } }",
         XReadStatus::Truncated},
        {"animation key of unknown type", "AnimationSet { Animation { AnimationKey { 7; 1; 0; 3; 1,2,3;;; } } }",
         XReadStatus::Malformed},
        {"rotation key with three values", "AnimationSet { Animation { AnimationKey { 0; 1; 0; 3; 1,2,3;;; } } }",
         XReadStatus::Malformed},
        {"word where a count belongs", "Mesh { three; }", XReadStatus::Malformed},
        {"negative count", "Mesh { -3; }", XReadStatus::Malformed},
        {"fraction where a count belongs", "Mesh { 2.5; }", XReadStatus::Malformed},
        {"object never closed", "Frame A { Frame B { }", XReadStatus::Truncated},
        {"string never closed", mesh("SkinWeights { \"B; 1; 0; 1.0; }"), XReadStatus::Truncated},
        {"closing brace without an object", "Frame A { } }", XReadStatus::Malformed},
        {"object without its brace", "Frame A B C", XReadStatus::Malformed},
        {"template inside an object", "Frame A { template T { <1> } }", XReadStatus::Malformed},
        {"values cut short", "Frame A { FrameTransformMatrix { 1, 0, 0", XReadStatus::Truncated},
    };
    for (const BadText& c : cases) {
        SCOPED_TRACE(c.what);
        formats::XReadResult result = xtest::readText(c.body);
        EXPECT_EQ(result.status, c.status) << result.message;
        EXPECT_FALSE(result.message.empty());
    }
}

TEST(XFileMalformed, NestingIsBoundedAndSkippingIsNot)
{
    // Frames nested past the limit are refused rather than followed down.
    std::string frames;
    for (int i = 0; i < formats::maxXNestingDepth + 1; ++i)
        frames += "Frame F" + std::to_string(i) + " { ";
    // As many closing braces as frames, so the file is balanced and its depth is the only fault.
    frames += std::string(size_t(formats::maxXNestingDepth + 1), '}');
    EXPECT_EQ(xtest::readText(frames).status, XReadStatus::TooDeep);

    // Exactly the limit must still be accepted, which together with the case above fixes the
    // boundary to a single level.
    std::string atLimit;
    for (int i = 0; i < formats::maxXNestingDepth; ++i)
        atLimit += "Frame { ";
    atLimit += std::string(size_t(formats::maxXNestingDepth), '}');
    formats::XReadResult limit = xtest::readText(atLimit);
    ASSERT_TRUE(limit.ok()) << limit.message;
    EXPECT_EQ(xtest::frameDepth(limit.file), formats::maxXNestingDepth);

    // An object of another template is skipped however deep it goes.
    std::string deep = "Unknown { " + std::string(200000, '{') + std::string(200001, '}');
    // 200001 braces open and 200001 close. A skip that called itself for each level would need
    // that many nested calls, so passing this calls for counting braces instead.
    EXPECT_TRUE(xtest::readText(deep).ok());
}

// Binary tokens, little-endian.
struct BinaryWriter {
    // Every new writer begins with this 16-byte header, so a case adds only the tokens after it.
    std::string bytes = "xof 0303bin 0032";
    // Appends the two bytes as the host stores them, which gives the order the format needs on a
    // little-endian machine. Returning the writer lets calls be chained.
    BinaryWriter& token(uint16_t t)
    {
        bytes.append(reinterpret_cast<const char*>(&t), 2);
        return *this;
    }
    // A bare value without a token in front: it serves as the count or an element of whatever
    // token was written before it.
    BinaryWriter& dword(uint32_t v)
    {
        bytes.append(reinterpret_cast<const char*>(&v), 4);
        return *this;
    }
    // The token, the length, then the letters with no terminator: "Mesh" becomes 01 00, 04 00 00
    // 00 and four letters, 10 bytes in all. The length written is always the true one, so a case
    // that lies about it has to use token and dword directly.
    BinaryWriter& name(const std::string& s)
    {
        token(1).dword(uint32_t(s.size()));
        bytes += s;
        return *this;
    }
    // One token and one count cover the whole list, so {1, 3, 0, 1, 2} takes 2 + 4 + 20 = 26
    // bytes.
    BinaryWriter& integers(std::initializer_list<uint32_t> values)
    {
        token(6).dword(uint32_t(values.size()));
        for (uint32_t v : values)
            dword(v);
        return *this;
    }
    BinaryWriter& floats(std::initializer_list<float> values)
    {
        token(7).dword(uint32_t(values.size()));
        for (float v : values)
            bytes.append(reinterpret_cast<const char*>(&v), 4);
        return *this;
    }
};

TEST(XFileMalformed, BinaryFilesAreRefusedWithTheirFault)
{
    constexpr uint16_t open = 0x0A, close = 0x0B;
    // A good triangle first, so the cases below differ from it in one fault.
    BinaryWriter good;
    // The same triangle as in text. The reader has to take values across list borders: 3 is the
    // vertex count, nine floats are the positions, and the next list holds the face count 1, the
    // corner count 3 and the corners.
    good.name("Mesh").token(open).integers({3}).floats({0, 0, 0, 1, 0, 0, 0, 1, 0}).integers({1, 3, 0, 1, 2}).token(close);
    formats::XReadResult goodResult = xtest::readBytes(good.bytes);
    ASSERT_TRUE(goodResult.ok()) << goodResult.message;
    EXPECT_EQ(goodResult.file.meshes.at(0).indices, (std::vector<uint32_t>{0, 1, 2}));

    struct BadBinary {
        const char* what;
        BinaryWriter file;
        XReadStatus status;
    };
    std::vector<BadBinary> cases;
    // The empty braces create a writer with its header already in place; the next line then fills
    // it through back(). The later cases follow the same two steps.
    cases.push_back({"list longer than the bytes left", {}, XReadStatus::Truncated});
    cases.back().file.name("Mesh").token(open).token(6).dword(0xFFFFFFF0u).dword(3);
    cases.push_back({"float list longer than the bytes left", {}, XReadStatus::Truncated});
    // 0x40000000 floats of 4 bytes are 2^32 bytes, which is 0 in 32-bit arithmetic. A size check
    // that multiplied in 32 bits would let this list through.
    cases.back().file.name("Mesh").token(open).integers({1}).token(7).dword(0x40000000u);
    cases.push_back({"name longer than the bytes left", {}, XReadStatus::Truncated});
    cases.back().file.token(1).dword(1000).bytes += "Frame";
    cases.push_back({"token of no kind", {}, XReadStatus::Malformed});
    cases.back().file.name("Frame").token(open).token(0x99).token(close);
    cases.push_back({"floats where a count belongs", {}, XReadStatus::Malformed});
    // The value is a whole number and would make a valid count; only the kind of list is wrong.
    cases.back().file.name("Mesh").token(open).floats({3.0f}).token(close);
    cases.push_back({"face index past the vertices", {}, XReadStatus::OutOfRange});
    cases.back().file.name("Mesh").token(open).integers({3}).floats({0, 0, 0, 1, 0, 0, 0, 1, 0}).integers({1, 3, 0, 1, 9})
        .token(close);
    cases.push_back({"token cut in half", {}, XReadStatus::Truncated});
    // A closing token is the two bytes 0B 00, and only the first is there.
    cases.back().file.name("Frame").token(open).bytes += "\x0b";
    for (const BadBinary& c : cases) {
        SCOPED_TRACE(c.what);
        formats::XReadResult result = xtest::readBytes(c.file.bytes);
        EXPECT_EQ(result.status, c.status) << result.message;
    }
}

TEST(XFileMalformed, CompressedBlocksMustHoldWhatTheyDeclare)
{
    const std::string cube = testsupport::readFile(xtest::fixturePath("cube_bzip.x"));
    // Proves that the unpatched file reads, so each refusal below comes from its patch.
    ASSERT_TRUE(xtest::readBytes(cube).ok());
    // Offsets after the header: 16 total size, 20 block size, 22 packed size, 24 "CK".
    struct Patch {
        const char* what;
        size_t offset;
        std::string bytes;
        XReadStatus status;
    };
    // The sizes are stored low byte first: EF 0A is 2799 and F1 0A is 2801, one to either side of
    // the true 2800. Explicit lengths matter where a patch contains zeros, since the total size
    // would otherwise lose its last two bytes.
    const Patch patches[] = {
        {"another total size", 16, std::string("\x01\x0b\x00\x00", 4), XReadStatus::Compression},
        {"block declared one byte short", 20, std::string("\xef\x0a", 2), XReadStatus::Compression},
        {"block declared one byte long", 20, std::string("\xf1\x0a", 2), XReadStatus::Compression},
        {"packed size past the end", 22, std::string("\xff\xff", 2), XReadStatus::Compression},
        {"no block signature", 24, "QK", XReadStatus::Compression},
        {"another format word", 8, "zzip", XReadStatus::NotXFile},
        {"another float size", 12, "0016", XReadStatus::NotXFile},
    };
    for (const Patch& p : patches) {
        SCOPED_TRACE(p.what);
        std::string bytes = cube;
        // Replaces as many bytes as it writes, so the file keeps its length and everything after
        // the patch stays at its offset.
        bytes.replace(p.offset, p.bytes.size(), p.bytes);
        formats::XReadResult result = xtest::readBytes(bytes);
        EXPECT_EQ(result.status, p.status) << result.message;
    }
    // Twelve bytes end inside the 16-byte header, and such a file counts as not being a model file
    // rather than as a truncated one.
    EXPECT_EQ(xtest::readBytes(cube.substr(0, 12)).status, XReadStatus::NotXFile);
    // A block that inflates to its size, then bytes that are no block.
    EXPECT_EQ(xtest::readBytes(cube + "xy").status, XReadStatus::Compression);
}

}  // namespace
