// Model files loaded into frame objects: the hierarchy and what its meshes
// are drawn with, textures found beside the model, sharing by full path and
// release, and files that are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "graphics2d/graphics_test_support.h"
#include "platform/os/program_paths.h"
#include "scene3d/animation_playback.h"
#include "scene3d/model_loader.h"
#include "scene3d/scene.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace gfxtest;
using scene3d::FrameObject;
using scene3d::ModelHierarchy;
using scene3d::ModelLoadStatus;

fs::path fixture(const std::string& name) { return fs::path(VINDARA_SOURCE_DIR) / "tests" / "fixtures" / name; }

// A game folder holding model files (and the textures some of them name),
// a graphics system resolving names in it, and a scene.
class ModelLoading : public GraphicsFixture {
protected:
    void SetUp() override
    {
        root = fs::canonical(dir.path());
        for (const char* name : {"cube_text.x", "cube_nonormals.x", "cool_guy.x", "maya_tex.x", "kwx_vcolors.x",
                                 "maya_skin_anim.x", "bad/skinweights_oob.x", "bad/bzip_corrupt.x"}) {
            fs::create_directories((root / name).parent_path());
            fs::copy_file(fixture("x") / name, root / name);
        }
        // The textures the image fixtures hold stand in for the ones the models name.
        fs::copy_file(fixture("formats") / "png_rgba.png", root / "test.png");
        fs::copy_file(fixture("formats") / "tga24.tga", root / "bottom.tga");
        fs::copy_file(fixture("formats") / "tga24.tga", root / "top.tga");
        fs::create_directory(root / "models");
        fs::copy_file(fixture("x") / "maya_tex.x", root / "models" / "maya_tex.x");
        fs::copy_file(fixture("formats") / "png_rgba.png", root / "models" / "test.png");
        paths = std::make_unique<platform::ProgramPaths>(root.string(), root.string());
        window = platform::createSdlWindow({true});
        ASSERT_NE(window, nullptr);
        gs = std::make_unique<GraphicsSystem>(handles, frames, window.get(), paths.get());
        gs->scene = scene3d::createScene(handles);
        ASSERT_EQ(setupDisplay(*gs, {64, 48, 32, 1, 0}), SetupStatus::Ready);
    }

    scene3d::Scene& scene() { return *gs->scene; }

    // Loads `name`; the new object or null.
    FrameObject* load(const std::string& name, uint32_t* value = nullptr)
    {
        scene3d::ModelLoad result = scene3d::loadModel(*gs, name);
        if (value != nullptr)
            *value = result.handle;
        if (result.status != ModelLoadStatus::Done) {
            ADD_FAILURE() << name << ": " << result.message;
            return nullptr;
        }
        FrameObject* frame = scene3d::findFrame(scene(), result.handle);
        EXPECT_NE(frame, nullptr);
        EXPECT_NE(frame->model, nullptr);
        return frame;
    }

    testsupport::TempDir dir;
    fs::path root;
    std::unique_ptr<platform::ProgramPaths> paths;
};

TEST_F(ModelLoading, ACubeGivesItsFramesMeshMaterialAndBounds)
{
    FrameObject* object = load("cube_text.x");
    ASSERT_NE(object, nullptr);
    const ModelHierarchy& model = *object->model;
    // The file's one top-level frame is the root.
    ASSERT_EQ(model.frames.size(), 2u);
    EXPECT_EQ(model.frames[0].name, "Root");
    EXPECT_EQ(model.frames[1].parent, 0);
    ASSERT_EQ(model.containers.size(), 1u);
    const scene3d::ModelMeshContainer& cube = model.containers[0];
    EXPECT_EQ(cube.frame, 1);
    EXPECT_EQ(cube.mesh->vertices.size(), 24u);
    EXPECT_EQ(cube.mesh->indices.size(), 36u);
    ASSERT_EQ(cube.materials.size(), 1u);
    EXPECT_NEAR(cube.materials[0].diffuse.r, 0.639216f, 1e-6f);
    EXPECT_EQ(cube.materials[0].ambient, cube.materials[0].diffuse);
    EXPECT_EQ(cube.textures, std::vector<uint32_t>{0});
    ASSERT_EQ(cube.subsets.size(), 1u);
    EXPECT_EQ(cube.subsets[0].mesh->indices.size(), 36u);
    // Corners are copied per side (24 vertices), yet every face meets a
    // neighbour at each of its edges, and neighbours name each other.
    ASSERT_EQ(cube.adjacency.size(), 36u);
    for (uint32_t f = 0; f < 12; ++f)
        for (uint32_t e = 0; e < 3; ++e) {
            uint32_t other = cube.adjacency[f * 3 + e];
            ASSERT_LT(other, 12u) << "face " << f << " edge " << e;
            EXPECT_EQ(std::count(&cube.adjacency[other * 3], &cube.adjacency[other * 3 + 3], f), 1);
        }
    // One bone, named like a frame of the model.
    EXPECT_TRUE(cube.skinned());
    EXPECT_TRUE(cube.bonesComplete());
    // The cube spans -1..1 on every axis.
    EXPECT_NEAR(glm::length(object->boundsCentre), 0.0f, 1e-5f);
    EXPECT_NEAR(object->boundsRadius, std::sqrt(3.0f), 1e-5f);
    EXPECT_TRUE(object->noVertexColour);
    EXPECT_EQ(object->parent, nullptr) << "a loaded object starts detached";
}

TEST_F(ModelLoading, NormalsAreComputedWhereTheFileHasNone)
{
    // Each face of the cube has corners of its own, so each vertex gets its
    // face's outward normal: an axis, on the side of the cube the vertex is.
    FrameObject* without = load("cube_nonormals.x");
    ASSERT_NE(without, nullptr);
    const auto& vertices = without->model->containers[0].mesh->vertices;
    ASSERT_EQ(vertices.size(), 24u);
    for (size_t v = 0; v < vertices.size(); ++v) {
        SCOPED_TRACE(v);
        const glm::vec3& n = vertices[v].normal;
        EXPECT_NEAR(std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z), 1.0f, 1e-5f) << "along one axis";
        EXPECT_NEAR(glm::length(n), 1.0f, 1e-5f);
        EXPECT_NEAR(glm::dot(n, vertices[v].position), 1.0f, 1e-5f) << "pointing out of the cube";
    }
}

TEST_F(ModelLoading, MaterialsAndTheirTexturesAreFoundBesideTheModel)
{
    struct TextureCase {
        const char* model;
        size_t materials;
        size_t texturesFound;
    };
    const TextureCase cases[] = {
        {"maya_tex.x", 1, 1},         // ".\\test.png", relative to the model
        {"models\\maya_tex.x", 1, 1}, // the same from a folder below the game's
        {"kwx_vcolors.x", 3, 2},      // absolute paths of another machine: the bare names; updown.tga is missing
        {"cool_guy.x", 1, 0},         // no material list: one grey material
    };
    for (const TextureCase& c : cases) {
        SCOPED_TRACE(c.model);
        FrameObject* object = load(c.model);
        ASSERT_NE(object, nullptr);
        const scene3d::ModelMeshContainer& mesh = object->model->containers.at(0);
        ASSERT_EQ(mesh.materials.size(), c.materials);
        size_t found = 0;
        for (size_t i = 0; i < c.materials; ++i) {
            if (mesh.textures[i] != 0) {
                ++found;
                EXPECT_NE(gs->textureRecords.find(mesh.textures[i]), gs->textureRecords.end());
            } else {
                EXPECT_TRUE(mesh.textureNames[i].empty()) << "a texture that could not be loaded leaves no name";
            }
        }
        EXPECT_EQ(found, c.texturesFound);
    }
    FrameObject* grey = load("cool_guy.x");
    ASSERT_NE(grey, nullptr);
    const scene3d::Material& m = grey->model->containers[0].materials[0];
    EXPECT_EQ(m.diffuse, glm::vec4(0.5f, 0.5f, 0.5f, 0.0f));
    EXPECT_EQ(m.ambient, m.diffuse);
    EXPECT_EQ(m.emissive, glm::vec4(0.0f));
    FrameObject* colours = load("kwx_vcolors.x");
    ASSERT_NE(colours, nullptr);
    EXPECT_TRUE(colours->model->containers[0].hasVertexColours);
}

TEST_F(ModelLoading, NamesOfOneFullPathShareOneHierarchy)
{
    FrameObject* first = load("cube_text.x");
    ASSERT_NE(first, nullptr);
    struct ShareCase {
        const char* name;
        bool shares;
    };
    const ShareCase cases[] = {
        {"cube_text.x", true},
        {".\\cube_text.x", true},
        {"models\\..\\cube_text.x", true},
        {"C:\\cube_text.x", true},
        {"\\cube_text.x", true},
        {"CUBE_TEXT.X", false},  // the same file, but another spelling is another model
    };
    for (const ShareCase& c : cases) {
        SCOPED_TRACE(c.name);
        FrameObject* other = load(c.name);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->model == first->model, c.shares);
        EXPECT_EQ(other->boundsRadius, first->boundsRadius);
    }
}

TEST_F(ModelLoading, ReleaseKeepsASharedHierarchyUntilTheLastObjectGoes)
{
    uint32_t a = 0, b = 0;
    FrameObject* first = load("maya_tex.x", &a);
    FrameObject* second = load("maya_tex.x", &b);
    ASSERT_TRUE(first != nullptr && second != nullptr);
    ASSERT_EQ(first->model, second->model);
    std::weak_ptr<ModelHierarchy> model = first->model;
    uint32_t texture = first->model->containers[0].textures[0];
    ASSERT_NE(texture, 0u);

    scene3d::releaseObject(scene(), a);
    ASSERT_FALSE(model.expired());
    EXPECT_EQ(second->model, model.lock());
    EXPECT_NE(gs->textureRecords.find(texture), gs->textureRecords.end()) << "the texture stays with the model";

    // With the last object the model and its texture go.
    scene3d::releaseObject(scene(), b);
    EXPECT_TRUE(model.expired());
    EXPECT_EQ(gs->textureRecords.find(texture), gs->textureRecords.end());

    // A new load reads the file again.
    FrameObject* third = load("maya_tex.x");
    ASSERT_NE(third, nullptr);
    EXPECT_NE(third->model->containers[0].textures[0], 0u);
}

TEST_F(ModelLoading, EveryModelFixtureLoadsWithEveryTriangleInADrawnSubset)
{
    size_t loaded = 0;
    for (const auto& entry : fs::directory_iterator(fixture("x"))) {
        if (entry.path().extension() != ".x")
            continue;
        std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        if (!fs::exists(root / name))
            fs::copy_file(entry.path(), root / name);
        FrameObject* object = load(name);
        ASSERT_NE(object, nullptr);
        const ModelHierarchy& model = *object->model;
        EXPECT_GT(object->boundsRadius, 0.0f);
        ASSERT_FALSE(model.containers.empty());
        for (const scene3d::ModelMeshContainer& c : model.containers) {
            ASSERT_FALSE(c.materials.empty());
            ASSERT_EQ(c.textures.size(), c.materials.size());
            size_t indices = 0;
            for (const scene3d::ModelSubset& subset : c.subsets) {
                ASSERT_LT(subset.material, c.materials.size());
                for (uint32_t index : subset.mesh->indices)
                    ASSERT_LT(index, subset.mesh->vertices.size());
                indices += subset.mesh->indices.size();
            }
            EXPECT_EQ(indices, c.mesh->indices.size());
            EXPECT_EQ(c.triangleMaterials.size() * 3, c.mesh->indices.size());
            EXPECT_EQ(c.adjacency.size(), c.mesh->indices.size());
        }
        for (const scene3d::ModelFrame& frame : model.frames)
            EXPECT_LT(frame.parent, int(&frame - model.frames.data())) << "parents come before their children";
        ++loaded;
    }
    EXPECT_EQ(loaded, 15u);
}

TEST_F(ModelLoading, FilesThatAreNotModelsAreRefusedAndLeaveNoObject)
{
    size_t before = scene3d::handleCount(scene());
    for (const char* name : {"missing.x", "bad\\skinweights_oob.x", "bad\\bzip_corrupt.x", "test.png"}) {
        SCOPED_TRACE(name);
        scene3d::ModelLoad result = scene3d::loadModel(*gs, name);
        EXPECT_EQ(result.status, ModelLoadStatus::NotLoaded);
        EXPECT_EQ(result.handle, 0u);
        EXPECT_FALSE(result.message.empty());
        EXPECT_EQ(scene3d::handleCount(scene()), before);
    }
}

TEST_F(ModelLoading, ABoneWithoutItsFrameLeavesTheSkinIncomplete)
{
    // The cylinder's skin names joint3 and joint4, which the file has no frames for.
    FrameObject* object = load("maya_skin_anim.x");
    ASSERT_NE(object, nullptr);
    const scene3d::ModelMeshContainer& mesh = object->model->containers.at(0);
    ASSERT_EQ(mesh.skinWeights.size(), 4u);
    EXPECT_FALSE(mesh.bonesComplete());
    ASSERT_EQ(object->model->animationSets.size(), 1u);
    EXPECT_EQ(object->model->animationSets[0].name, "cylinder_test");
}

TEST(ModelNames, TextureCandidatesAndFullPaths)
{
    struct CandidateCase {
        const char* model;
        const char* texture;
        std::vector<std::string> names;
    };
    const CandidateCase cases[] = {
        {"maya_tex.x", ".\\\\test.png", {".\\test.png", "test.png"}},
        {"data\\chara.x", "skin\\\\face.png", {"data\\skin\\face.png", "skin\\face.png", "data\\face.png"}},
        {"data\\chara.x", "C:\\\\art\\\\face.tga", {"C:\\art\\face.tga", "data\\face.tga"}},
        {"C:chara.x", "/tex/a.bmp", {"\\tex\\a.bmp", "C:a.bmp"}},
        // 0x95 0x5C is one Shift-JIS character whose second byte is a backslash.
        {"\x95\\\\m.x", "t.png", {"\x95\\\\t.png", "t.png"}},
        {"m.x", "", {}},
    };
    for (const CandidateCase& c : cases) {
        SCOPED_TRACE(c.texture);
        EXPECT_EQ(scene3d::textureCandidates(c.model, c.texture), c.names);
    }

    platform::ProgramPaths paths("/game", "/game/sub");
    EXPECT_EQ(scene3d::modelFullPath(&paths, "a.x"), "/game/sub/a.x");
    EXPECT_EQ(scene3d::modelFullPath(&paths, "..\\b\\.\\A.X"), "/game/b/A.X");
    EXPECT_EQ(scene3d::modelFullPath(&paths, "C:\\m\\\\a.x"), "/game/m/a.x");
    EXPECT_EQ(scene3d::modelFullPath(&paths, "/m/a.x"), "/game/m/a.x");
    // Host folders are UTF-8: their bytes are not Shift-JIS pairs.
    platform::ProgramPaths japanese("/\xE3\x81\x82", "/\xE3\x81\x82/\xE3\x81\x82");
    EXPECT_EQ(scene3d::modelFullPath(&japanese, "..\\a.x"), "/\xE3\x81\x82/a.x");
}

// Each loaded object plays its own controller over the shared frames; it
// starts stopped, with the file's sets listed last first.
TEST_F(ModelLoading, AnimatedModelsGetAControllerOfTheirOwnStoppedAtTheStart)
{
    FrameObject* first = load("cool_guy.x");
    FrameObject* second = load("cool_guy.x");
    FrameObject* still = load("cube_text.x");
    ASSERT_TRUE(first && second && still);
    EXPECT_EQ(first->model, second->model);
    ASSERT_TRUE(first->animController && second->animController);
    EXPECT_NE(first->animController.get(), second->animController.get());
    ASSERT_EQ(first->animSets.size(), first->model->controllerSets.size());
    EXPECT_EQ(first->animSets.front(), first->model->controllerSets.back());
    for (int track : {0, 1})
        EXPECT_FALSE(first->animController->track(track).enabled) << track;
    EXPECT_EQ(still->animController, nullptr);
    EXPECT_TRUE(still->animSets.empty());

    // Playing moves some frame of the model away from its first pose.
    ASSERT_TRUE(scene3d::startAnimation(*first, 0, 1, 0.0));
    std::vector<glm::mat4> start;
    for (const scene3d::ModelFrame& f : first->model->frames)
        start.push_back(f.transformation);
    scene3d::advanceAnimation(*first, 0.3);
    int moved = 0;
    for (size_t i = 0; i < start.size(); ++i)
        moved += first->model->frames[i].transformation != start[i];
    EXPECT_GT(moved, 0);
}

// A rotation key stands for the conjugate of its quaternion. Exporters mostly
// write a frame's rest pose both as its matrix and as its first key: read
// that way, the first keys agree with the matrices far more often than the
// quaternions as written do.
TEST(ModelAnimation, FirstRotationKeysAgreeWithTheFramesMatrices)
{
    int compared = 0, agreeing = 0, agreeingAsWritten = 0;
    for (const char* name : {"lava_flan.x", "cool_guy.x", "maya_skin_anim.x", "kwx_3animsets.x"}) {
        SCOPED_TRACE(name);
        std::string bytes = testsupport::readFile(fixture("x") / name);
        formats::XReadResult read = formats::readXFile(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        ASSERT_TRUE(read.ok()) << read.message;
        for (const auto& set : scene3d::controllerSets(read.file.animationSets))
            for (const scene3d::FrameAnimation& a : set->animations) {
                auto frame = std::find_if(read.file.frames.begin(), read.file.frames.end(),
                                          [&](const formats::XFrame& f) { return f.name == a.target; });
                if (a.rotationKeys.empty() || frame == read.file.frames.end())
                    continue;
                glm::quat rest = scene3d::decomposePose(glm::make_mat4(frame->transform.data())).rotation;
                glm::quat key = glm::normalize(a.rotationKeys.front().value);
                ++compared;
                agreeing += std::abs(glm::dot(rest, key)) > 0.99f;
                agreeingAsWritten += std::abs(glm::dot(rest, glm::conjugate(key))) > 0.99f;
            }
    }
    ASSERT_GT(compared, 100);
    EXPECT_GE(agreeing, compared * 8 / 10) << agreeing << " of " << compared;
    EXPECT_GT(agreeing, 2 * agreeingAsWritten) << agreeingAsWritten << " of " << compared << " as written";
}

}  // namespace
