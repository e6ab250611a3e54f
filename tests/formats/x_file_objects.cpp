// How objects of a model file become meshes and animation sets: vertices
// split where normals differ, faces as fans, per-position data and skin
// weights carried through the split, material lists, animation keys and
// rates, objects the reader does not use passed over.
#include <gtest/gtest.h>

#include "x_file_support.h"

namespace {

using Vec3 = std::array<float, 3>;
using Vec4 = std::array<float, 4>;

// A quad as one four-corner face and a triangle over three of its positions
// facing the other way; position 4 is used by no face.
const char* splitMesh = R"(
Frame F {
 Mesh M {
  5;
  0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;, 2;2;2;;
  2;
  4;0,1,2,3;,
  3;0,2,1;;
  MeshNormals { 2; 0;0;-1;, 0;0;1;; 2; 4;0,0,0,0;, 3;1,1,1;; }
  MeshTextureCoords { 5; 0;0;, 1;0;, 1;1;, 0;1;, 0.5;0.5;; }
  MeshVertexColors { 2; 1;1;0;0;1;;, 2;0;1;0;0.5;;; }
  MeshMaterialList {
   2; 1; 1;;
   Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { "tex\\skin.png"; } }
   Material Grey { 0.5;0.5;0.5;1;; 2; 0;0;0;; 0;0;0;; }
  }
  XSkinMeshHeader { 2; 3; 1; }
  SkinWeights { "Bone"; 2; 1, 4; 0.25, 0.75; 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }
 }
}
)";

TEST(XFileObjects, VerticesSplitWhereNormalsDifferAndCarryTheirData)
{
    formats::XReadResult result = xtest::readText(splitMesh);
    ASSERT_TRUE(result.ok()) << result.message;
    ASSERT_EQ(result.file.meshes.size(), 1u);
    const formats::XMesh& mesh = result.file.meshes[0];
    EXPECT_EQ(result.file.frames[0].meshes, std::vector<int>{0});

    // The quad as a fan from its first corner; the second face meets three
    // positions already holding the other normal, so it gets copies of them.
    EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 5, 6, 7}));
    EXPECT_EQ(mesh.sourceVertex, (std::vector<uint32_t>{0, 1, 2, 3, 4, 0, 2, 1}));
    EXPECT_EQ(mesh.fileFaceCount, 2u);
    const Vec3 down{0, 0, -1}, up{0, 0, 1}, none{0, 0, 0};
    EXPECT_EQ(mesh.normals, (std::vector<Vec3>{down, down, down, down, none, up, up, up}));
    EXPECT_EQ(mesh.positions[6], (Vec3{1, 1, 0}));
    EXPECT_EQ(mesh.texCoords[7], (std::array<float, 2>{1, 0}));
    EXPECT_EQ(mesh.texCoords[4], (std::array<float, 2>{0.5f, 0.5f}));

    // Colours: the listed vertices and their copies, white elsewhere.
    const Vec4 white{1, 1, 1, 1}, red{1, 0, 0, 1}, green{0, 1, 0, 0.5f};
    EXPECT_EQ(mesh.colours, (std::vector<Vec4>{white, red, green, white, white, white, green, red}));

    // One face material for two faces: the last entry goes on.
    EXPECT_EQ(mesh.triangleMaterials, (std::vector<uint32_t>{1, 1, 1}));
    ASSERT_EQ(mesh.materials.size(), 2u);
    EXPECT_EQ(mesh.materials[0].textureName, "tex\\\\skin.png");
    EXPECT_EQ(mesh.materials[1].name, "Grey");
    EXPECT_EQ(mesh.materials[1].power, 2.0f);

    // Position 1 has a copy (vertex 7), which weighs the same.
    EXPECT_TRUE(mesh.hasSkinHeader);
    EXPECT_EQ(mesh.maxWeightsPerFace, 3u);
    ASSERT_EQ(mesh.skinWeights.size(), 1u);
    EXPECT_EQ(mesh.skinWeights[0].boneName, "Bone");
    EXPECT_EQ(mesh.skinWeights[0].vertices, (std::vector<uint32_t>{1, 7, 4}));
    EXPECT_EQ(mesh.skinWeights[0].weights, (std::vector<float>{0.25f, 0.25f, 0.75f}));
}

TEST(XFileObjects, AnimationKeysTargetsOptionsAndRates)
{
    formats::XReadResult result = xtest::readText(R"(
AnimationSet Early { }
AnimTicksPerSecond { 30; }
AnimationSet Walk {
 Animation A1 {
  { Hip }
  AnimationKey { 0; 2; 0; 4; 0.5, 0.1, 0.2, 0.3;;, 10; 4; 1, 0, 0, 0;;; }
  AnimationKey { 2; 1; 5; 3; 1, 2, 3;;; }
  AnimationOptions { 1; 1; }
 }
 Animation Knee {
  AnimationKey { 4; 1; 0; 16; 1,0,0,0, 0,1,0,0, 0,0,1,0, 7,8,9,1;;; }
  AnimationKey { 3; 1; 2; 16; 2,0,0,0, 0,2,0,0, 0,0,2,0, 0,0,0,1;;; }
  AnimationKey { 1; 1; 0; 3; 2, 2, 2;;; }
 }
}
AnimTicksPerSecond { 60; }
AnimationSet Run { }
Frame Hip { Frame Knee { } }
)");
    ASSERT_TRUE(result.ok()) << result.message;
    const formats::XFile& file = result.file;
    ASSERT_EQ(file.animationSets.size(), 3u);
    EXPECT_EQ(file.ticksPerSecond, 60u);
    // A set takes the rate given before it; one before any takes the file's.
    EXPECT_EQ(file.animationSets[0].ticksPerSecond, 60u);
    EXPECT_EQ(file.animationSets[1].ticksPerSecond, 30u);
    EXPECT_EQ(file.animationSets[2].ticksPerSecond, 60u);

    const formats::XAnimationSet& walk = file.animationSets[1];
    ASSERT_EQ(walk.animations.size(), 2u);
    const formats::XAnimation& hip = walk.animations[0];
    EXPECT_EQ(hip.frameName, "Hip");
    ASSERT_EQ(hip.rotations.size(), 2u);
    EXPECT_EQ(hip.rotations[0].time, 0u);
    EXPECT_EQ(hip.rotations[0].wxyz, (Vec4{0.5f, 0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(hip.rotations[1].time, 10u);
    ASSERT_EQ(hip.positions.size(), 1u);
    EXPECT_EQ(hip.positions[0].time, 5u);
    EXPECT_EQ(hip.positions[0].value, (Vec3{1, 2, 3}));
    EXPECT_TRUE(hip.open);
    EXPECT_EQ(hip.positionQuality, 1u);

    // Without a reference the animation's own name names its frame.
    const formats::XAnimation& knee = walk.animations[1];
    EXPECT_EQ(knee.frameName, "Knee");
    EXPECT_FALSE(knee.open);
    ASSERT_EQ(knee.matrices.size(), 2u);
    EXPECT_EQ(knee.matrices[0].value[12], 7.0f);
    EXPECT_EQ(knee.matrices[0].value[14], 9.0f);
    EXPECT_EQ(knee.matrices[1].time, 2u);
    EXPECT_EQ(knee.matrices[1].value[0], 2.0f);
    ASSERT_EQ(knee.scales.size(), 1u);
    EXPECT_EQ(knee.scales[0].value, (Vec3{2, 2, 2}));
}

TEST(XFileObjects, ObjectsOfOtherTemplatesArePassedOver)
{
    formats::XReadResult result = xtest::readText(R"(
template Custom {
 <11111111-2222-3333-4444-555555555555>
 DWORD a;
 array STRING names[a];
 [...]
}
Custom thing { 2; "a } in a string", "{"; { SomeReference } Nested { 2; Deeper { { Ref } } } }
# a comment { with a brace
Frame Root {
 // another comment }
 Custom inFrame { 3; }
 { FrameReference }
 FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 4,5,6,1;; }
 Frame Child <aaaaaaaa-2222-3333-4444-555555555555> { }
}
Mesh Loose { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0, 1, 2;; }
)");
    ASSERT_TRUE(result.ok()) << result.message;
    const formats::XFile& file = result.file;
    EXPECT_EQ(file.declaredTemplates, std::vector<std::string>{"Custom"});
    ASSERT_EQ(file.frames.size(), 2u);
    EXPECT_EQ(file.frames[0].name, "Root");
    EXPECT_EQ(file.frames[0].transform[12], 4.0f);
    EXPECT_EQ(file.frames[0].transform[14], 6.0f);
    EXPECT_EQ(file.frames[1].name, "Child");
    EXPECT_EQ(file.frames[1].parent, 0);
    EXPECT_EQ(file.frames[0].children, std::vector<int>{1});
    // A mesh outside any frame hangs from none.
    ASSERT_EQ(file.meshes.size(), 1u);
    EXPECT_EQ(file.meshes[0].frame, -1);
    EXPECT_TRUE(file.meshes[0].materials.empty());
    EXPECT_EQ(file.meshes[0].triangleMaterials, std::vector<uint32_t>{0});
}

}  // namespace
