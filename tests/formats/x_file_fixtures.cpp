// Every model fixture read whole: frames, meshes, materials, textures, skins
// and animation sets against what the files hold, the cube and the
// character the same in every encoding, and the broken files refused.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "x_file_support.h"

namespace {

using formats::XFile;
using formats::XMesh;
using formats::XReadStatus;

// Checks what the model reader returns against tables of expected counts, and one encoding of a
// model against another. fixtureCases supplies a row per file; the first test checks frames and
// animation sets itself and passes each mesh to checkMesh. valuesOf flattens a file into one list
// of numbers, so two encodings can be compared position by position. The remaining tests expect a
// certain fault from broken files and read every shorter prefix of the cube files. Rows and
// results are paired by index, so meshes and sets must be listed in the order the reader returns
// them.
struct MeshCase {
    const char* name;
    const char* frame;
    // fileFaces counts polygons as the file stores them, triangles what they become after
    // splitting: cool_guy.x has 68 faces and 136 triangles, while a file of triangles has the same
    // number twice.
    size_t vertices, fileFaces, triangles, materials;
    std::vector<std::string> textures;  // one per material
    // True means one entry for each vertex, false means the array must be empty; nothing in
    // between passes.
    bool normals, texCoords, colours;
    size_t bones, weights;              // SkinWeights objects, entries over all of them
};

struct SetCase {
    const char* name;
    // Key counts are totals over all animations of the set, not counts for a single frame.
    size_t animations, rotationKeys, scaleKeys, positionKeys;
    uint32_t ticksPerSecond;
};

struct FixtureCase {
    const char* file;
    size_t frames;
    int depth;
    // First and last in the reader's frame list, which pins its order at both ends without naming
    // every frame.
    const char* firstFrame;
    const char* lastFrame;
    uint32_t ticksPerSecond;
    size_t declaredTemplates;
    std::vector<MeshCase> meshes;
    std::vector<SetCase> sets;
};

// Shared by all the cube encodings, so a difference between them shows up as a failure of one row.
// Its 24 weights on one bone are one for each vertex, and the single empty name stands for a
// material without a texture.
const MeshCase cube{"Cube", "Cube", 24, 12, 12, 1, {""}, true, true, false, 1, 24};

std::vector<FixtureCase> fixtureCases()
{
    // Four backslashes in the source are two in the string, so the texture names are expected with
    // their backslashes still doubled, as maya_tex.x expects too. A reader that collapsed escapes
    // would fail here.
    const std::string kwxData = "C:\\\\code\\\\sourceforge\\\\kwxport\\\\trunkMerged\\\\test\\\\data\\\\";
    MeshCase noNormals = cube;
    noNormals.normals = false;
    // With no materials, the textures list is empty as well; the two must agree in length because
    // checkMesh indexes one by the count of the other. The 300 weights on 272 vertices mean that
    // some vertices follow more than one bone.
    MeshCase coolGuy{"", "cool_dude", 272, 68, 136, 0, {}, true, true, false, 10, 300};
    SetCase coolGuySet{"", 11, 162, 0, 22, 4800};
    return {
        {"cube_text.x", 2, 2, "Root", "Cube", 24, 4, {cube}, {}},
        {"cube_bin.x", 2, 2, "Root", "Cube", 24, 4, {cube}, {}},
        {"cube_bin64.x", 2, 2, "Root", "Cube", 24, 4, {cube}, {}},
        {"cube_bzip.x", 2, 2, "Root", "Cube", 24, 4, {cube}, {}},
        {"cube_tzip.x", 2, 2, "Root", "Cube", 24, 4, {cube}, {}},
        {"cube_nonormals.x", 2, 2, "Root", "Cube", 24, 4, {noNormals}, {}},
        {"cool_guy.x", 13, 5, "Root", "cool_dude", 4800, 0, {coolGuy}, {coolGuySet}},
        {"cool_guy_tzip.x", 13, 5, "Root", "cool_dude", 4800, 0, {coolGuy}, {coolGuySet}},
        {"truespace_bin.x", 1, 1, "FeedTheDinoGPU-0", "FeedTheDinoGPU-0", 4800, 0,
         {{"FeedTheDinoGPUMesh", "FeedTheDinoGPU-0", 4132, 6656, 6656, 1, {""}, true, true, false, 0, 0}}, {}},
        {"maya_tex.x", 1, 1, "pCube1", "pCube1", 4800, 0,
         {{"pCubeShape1", "pCube1", 24, 12, 12, 1, {".\\\\test.png"}, true, true, false, 0, 0}}, {}},
        {"kwx_vcolors.x", 1, 1, "Box01", "Box01", 4800, 20,
         {{"mesh_Box01", "Box01", 24, 12, 12, 3, {kwxData + "bottom.tga", kwxData + "top.tga", kwxData + "updown.tga"},
           true, true, true, 0, 0}},
         {}},
        {"maya_skin_anim.x", 4, 2, "pCylinder1", "ikHandle1", 24, 0,
         {{"pCylinderShape1", "pCylinder1", 1720, 840, 840, 1, {""}, true, true, false, 4, 6780}},
         {{"cylinder_test", 4, 96, 96, 96, 24}}},
        {"kwx_multimesh_skin.x", 57, 13, "Torso", "Legs", 4800, 20,
         {{"mesh_Torso", "Torso", 1170, 1966, 1966, 0, {}, true, true, false, 24, 1902},
          {"mesh_Head", "Head", 1196, 2036, 2036, 0, {}, true, true, false, 20, 1761},
          {"mesh_Legs", "Legs", 648, 1124, 1124, 0, {}, true, true, false, 10, 890}},
         {{"Epileptisch", 57, 1621, 57, 156, 4800}}},
        {"kwx_3animsets.x", 39, 11, "Wuson", "ForeLeg_R_05", 4800, 20,
         {{"mesh_Wuson", "Wuson", 3205, 3732, 3732, 0, {}, true, true, false, 37, 5585}},
         {{"Wuson_Run", 39, 906, 39, 68, 4800}, {"Wuson_Walk", 39, 3357, 39, 39, 4800},
          {"Wuson_Bind", 39, 39, 39, 39, 4800}}},
        {"lava_flan.x", 8, 7, "Root", "Cube", 4800, 2,
         {{"", "Cube", 264, 71, 122, 1, {""}, true, true, false, 5, 894}},
         {{"Global", 7, 217, 217, 217, 4800}}},
    };
}

// An ASSERT that fails in here returns from this function only, so the caller goes on to the next
// mesh and its animation sets.
void checkMesh(const XFile& file, const XMesh& mesh, const MeshCase& c)
{
    SCOPED_TRACE(std::string("mesh ") + c.name);
    EXPECT_EQ(mesh.name, c.name);
    // A negative frame number would turn into a huge index in the size_t cast on the next line, so
    // it has to stop the check first.
    ASSERT_GE(mesh.frame, 0);
    EXPECT_EQ(file.frames[size_t(mesh.frame)].name, c.frame);
    EXPECT_EQ(mesh.positions.size(), c.vertices);
    // Runs parallel to positions, one entry for each vertex.
    EXPECT_EQ(mesh.sourceVertex.size(), c.vertices);
    EXPECT_EQ(mesh.fileFaceCount, c.fileFaces);
    EXPECT_EQ(mesh.indices.size(), c.triangles * 3);
    EXPECT_EQ(mesh.triangleMaterials.size(), c.triangles);
    EXPECT_EQ(mesh.normals.size(), c.normals ? c.vertices : 0);
    EXPECT_EQ(mesh.texCoords.size(), c.texCoords ? c.vertices : 0);
    EXPECT_EQ(mesh.colours.size(), c.colours ? c.vertices : 0);
    // Has to be an ASSERT: the loop below indexes both lists up to c.materials.
    ASSERT_EQ(mesh.materials.size(), c.materials);
    for (size_t i = 0; i < c.materials; ++i)
        EXPECT_EQ(mesh.materials[i].textureName, c.textures[i]) << "material " << i;
    EXPECT_EQ(mesh.skinWeights.size(), c.bones);
    size_t weights = 0;
    for (const formats::XSkinWeights& skin : mesh.skinWeights) {
        // The two arrays are parallel, entry i of weights belonging to entry i of vertices, so a
        // difference in length would leave a vertex without a weight or the reverse.
        EXPECT_EQ(skin.vertices.size(), skin.weights.size());
        weights += skin.vertices.size();
    }
    EXPECT_EQ(weights, c.weights);
    // Stops at the first bad index; a mesh of thousands of triangles would otherwise report the
    // same fault over and over.
    for (uint32_t index : mesh.indices)
        ASSERT_LT(index, mesh.positions.size());
    // A mesh without materials still has an entry for each triangle, which must then be 0: the
    // maximum turns an empty list into a limit of 1. With three materials, 0 to 2 pass.
    for (uint32_t material : mesh.triangleMaterials)
        ASSERT_LT(material, std::max<size_t>(mesh.materials.size(), 1));
}

TEST(XFileFixtures, EveryFixtureReadsAsItsFileHoldsIt)
{
    for (const FixtureCase& c : fixtureCases()) {
        SCOPED_TRACE(c.file);
        formats::XReadResult result = xtest::readFixture(c.file);
        // Nothing of the file is looked at unless the read succeeded; the message and offset say
        // where it stopped.
        ASSERT_TRUE(result.ok()) << result.message << " at " << result.offset;
        const XFile& file = result.file;
        // Each row expects at least one frame, so once this holds, front() and back() below have
        // something to return.
        ASSERT_EQ(file.frames.size(), c.frames);
        EXPECT_EQ(xtest::frameDepth(file), c.depth);
        EXPECT_EQ(file.frames.front().name, c.firstFrame);
        EXPECT_EQ(file.frames.back().name, c.lastFrame);
        EXPECT_EQ(file.ticksPerSecond, c.ticksPerSecond);
        EXPECT_EQ(file.declaredTemplates.size(), c.declaredTemplates);
        ASSERT_EQ(file.meshes.size(), c.meshes.size());
        for (size_t i = 0; i < c.meshes.size(); ++i)
            checkMesh(file, file.meshes[i], c.meshes[i]);
        ASSERT_EQ(file.animationSets.size(), c.sets.size());
        for (size_t i = 0; i < c.sets.size(); ++i) {
            const formats::XAnimationSet& set = file.animationSets[i];
            SCOPED_TRACE(std::string("set ") + c.sets[i].name);
            EXPECT_EQ(set.name, c.sets[i].name);
            EXPECT_EQ(set.animations.size(), c.sets[i].animations);
            EXPECT_EQ(set.ticksPerSecond, c.sets[i].ticksPerSecond);
            // Summed over the set, since the table holds totals: in maya_skin_anim.x four
            // animations together bring 96 keys of each kind.
            size_t rotations = 0, scales = 0, positions = 0;
            for (const formats::XAnimation& animation : set.animations) {
                rotations += animation.rotations.size();
                scales += animation.scales.size();
                positions += animation.positions.size();
                // The sets in these fixtures are keyed by rotation, scale and position, so a
                // matrix key here would mean that a key type was misread.
                EXPECT_TRUE(animation.matrices.empty());
                EXPECT_FALSE(animation.frameName.empty());
            }
            EXPECT_EQ(rotations, c.sets[i].rotationKeys);
            EXPECT_EQ(scales, c.sets[i].scaleKeys);
            EXPECT_EQ(positions, c.sets[i].positionKeys);
        }
    }
}

// Values as read, so two encodings of one model can be compared number by number.
std::vector<double> valuesOf(const XFile& file)
{
    // The order is fixed, frames, then meshes, then animations, so the same position in two lists
    // means the same quantity. Names are left out because they are not numbers. Scale keys and
    // vertex colours are not collected either, and the two models compared here have none; a model
    // with them needs them added.
    std::vector<double> v;
    for (const formats::XFrame& frame : file.frames)
        v.insert(v.end(), frame.transform.begin(), frame.transform.end());
    for (const XMesh& mesh : file.meshes) {
        for (const auto& p : mesh.positions)
            v.insert(v.end(), p.begin(), p.end());
        for (const auto& n : mesh.normals)
            v.insert(v.end(), n.begin(), n.end());
        for (const auto& t : mesh.texCoords)
            v.insert(v.end(), t.begin(), t.end());
        // A double holds any 32-bit integer exactly, so indexes can share the list with measured
        // values without losing anything.
        v.insert(v.end(), mesh.indices.begin(), mesh.indices.end());
        v.insert(v.end(), mesh.triangleMaterials.begin(), mesh.triangleMaterials.end());
        for (const formats::XMaterial& m : mesh.materials) {
            v.insert(v.end(), m.diffuse.begin(), m.diffuse.end());
            v.push_back(m.power);
            v.insert(v.end(), m.specular.begin(), m.specular.end());
            v.insert(v.end(), m.emissive.begin(), m.emissive.end());
        }
        for (const formats::XSkinWeights& skin : mesh.skinWeights) {
            v.insert(v.end(), skin.vertices.begin(), skin.vertices.end());
            v.insert(v.end(), skin.weights.begin(), skin.weights.end());
            v.insert(v.end(), skin.offset.begin(), skin.offset.end());
        }
    }
    for (const formats::XAnimationSet& set : file.animationSets)
        for (const formats::XAnimation& animation : set.animations) {
            for (const auto& key : animation.rotations) {
                v.push_back(key.time);
                v.insert(v.end(), key.wxyz.begin(), key.wxyz.end());
            }
            for (const auto& key : animation.positions) {
                v.push_back(key.time);
                v.insert(v.end(), key.value.begin(), key.value.end());
            }
        }
    return v;
}

TEST(XFileFixtures, EveryEncodingOfOneModelReadsTheSame)
{
    struct Group {
        const char* reference;
        std::vector<const char*> others;
    };
    const Group groups[] = {
        {"cube_text.x", {"cube_bin.x", "cube_bin64.x", "cube_bzip.x", "cube_tzip.x"}},
        {"cool_guy.x", {"cool_guy_tzip.x"}},  // two compressed blocks, the second primed with the first
    };
    for (const Group& group : groups) {
        formats::XReadResult reference = xtest::readFixture(group.reference);
        ASSERT_TRUE(reference.ok()) << reference.message;
        std::vector<double> expected = valuesOf(reference.file);
        // Two reads that both lost their contents would compare as equal, so the reference must
        // first prove to hold a real amount of data.
        ASSERT_GT(expected.size(), 300u);
        for (const char* other : group.others) {
            SCOPED_TRACE(other);
            formats::XReadResult result = xtest::readFixture(other);
            ASSERT_TRUE(result.ok()) << result.message;
            std::vector<double> got = valuesOf(result.file);
            ASSERT_EQ(got.size(), expected.size());
            // The tolerance is absolute up to 1 and relative above, since encodings round decimals
            // differently: 0.5 may differ by 0.000001 and 4800 by 0.0048. An index such as 271 may
            // differ by only 0.000271, so a whole step still fails.
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_NEAR(got[i], expected[i], 1e-6 * std::max(1.0, std::fabs(expected[i]))) << "value " << i;
            // Names are not in the number lists, so they are compared separately, after the counts
            // are known to agree.
            ASSERT_EQ(result.file.frames.size(), reference.file.frames.size());
            for (size_t i = 0; i < result.file.frames.size(); ++i)
                EXPECT_EQ(result.file.frames[i].name, reference.file.frames[i].name);
            // Both models have a skinned first mesh, with 1 and 10 bones in the table, so index 0
            // exists on either side.
            EXPECT_EQ(result.file.meshes[0].skinWeights[0].boneName, reference.file.meshes[0].skinWeights[0].boneName);
        }
    }
}

TEST(XFileFixtures, BrokenFilesAreRefusedWithTheirFault)
{
    struct BadCase {
        const char* file;
        XReadStatus status;
        // Text that must occur somewhere in the message, here a number, so the wording around it
        // can change freely.
        const char* says;
    };
    const BadCase cases[] = {
        {"bad/bzip_corrupt.x", XReadStatus::Compression, "2800"},
        {"bad/skinweights_oob.x", XReadStatus::OutOfRange, "1000000"},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.file);
        formats::XReadResult result = xtest::readFixture(c.file);
        EXPECT_EQ(result.status, c.status);
        EXPECT_NE(result.message.find(c.says), std::string::npos) << result.message;
        // A refusal must not hand back the frames read before the fault.
        EXPECT_TRUE(result.file.frames.empty());
    }
}

// Cut anywhere, a file is refused or read, never overrun; cut inside its
// frame tree it is refused. A compressed file cut anywhere misses bytes its
// blocks declare.
TEST(XFileFixtures, EveryPrefixOfTheCubeEndsCleanly)
{
    struct CutCase {
        const char* file;
        std::string treeStart;  // where the top-level frame begins
    };
    // The name token carries zero bytes, so its length is given: 2 for the token, 4 for the count
    // and 5 letters make 11. The literal is split because F is a hex digit, and "\x00F" would be
    // read as the single byte 0x0F. For the compressed file the opening "xof " puts the start at
    // 0, so every cut after it must be refused.
    const CutCase cases[] = {
        {"cube_text.x", "Frame Root"},
        {"cube_bin.x", std::string("\x01\x00\x05\x00\x00\x00" "Frame", 11)},
        {"cube_bin64.x", std::string("\x01\x00\x05\x00\x00\x00" "Frame", 11)},
        {"cube_bzip.x", "xof "},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.file);
        std::string bytes = testsupport::readFile(xtest::fixturePath(c.file));
        size_t treeStart = bytes.find(c.treeStart);
        std::string name = c.file;
        // The position of what closes the outermost frame: the last brace in text, the last 0x0B
        // token in binary. The compressed file has no visible tree, so its whole length counts.
        size_t treeEnd = name == "cube_bzip.x"  ? bytes.size()
                         : name == "cube_text.x" ? bytes.rfind('}')
                                                 : bytes.rfind(std::string("\x0b\x00", 2));
        ASSERT_NE(treeStart, std::string::npos);
        ASSERT_NE(treeEnd, std::string::npos);
        for (size_t length = 0; length < bytes.size(); ++length) {
            formats::XReadResult result = xtest::readBytes(bytes.substr(0, length));
            // A prefix of exactly treeStart bytes holds no frame yet and may be a complete file.
            // One of treeEnd bytes still lacks the closing mark: with the brace at offset 100, a
            // length of 100 ends at byte 99, so the upper bound is inclusive.
            if (length > treeStart && length <= treeEnd) {
                ASSERT_FALSE(result.ok()) << "cut at " << length;
            }
            // Outside the tree either outcome is accepted, but a refusal must explain itself.
            if (!result.ok()) {
                EXPECT_FALSE(result.message.empty());
            }
        }
    }
}

}  // namespace
