// Loading model files into frame objects: the hierarchy built from a read
// file, the names a material's texture is looked for under, the sharing key,
// and the whole load that G3@FRMLOAD runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/x_file.h"
#include "scene3d/model_hierarchy.h"

namespace graphics2d {
struct GraphicsSystem;
}
namespace platform {
class ProgramPaths;
}

namespace scene3d {

// Gives the TextureRecord handle of a material's texture (its name as the
// file writes it), or 0 when it cannot be loaded.
using ModelTextureLoader = std::function<uint32_t(const std::string& textureName)>;

// The hierarchy of a read file: one root frame (the file's single top-level
// frame, or an unnamed frame above everything at the top level), meshes
// split by material for drawing with normals computed where the file has
// none, materials with ambient = diffuse (one grey material when the file
// gives none), each texture through `loadTexture`, and the bounding sphere.
// In shader mode a skinned mesh with vertex colours clears noVertexColour.
std::shared_ptr<ModelHierarchy> buildModelHierarchy(formats::XFile file, bool shaderMode,
                                                    const ModelTextureLoader& loadTexture);

// Program names (Shift-JIS) a material's texture is looked for under, in
// order: beside the model (the model's folder joined to the name), the name
// as written, and the bare file name beside the model, which is what finds
// textures exporters wrote with the absolute path of the artist's machine.
// Doubled separators count once.
std::vector<std::string> textureCandidates(std::string_view modelNameSjis, std::string_view textureName);

// The full path a program's name stands for, spelt as the program spelt it
// (no case folding, "." and ".." taken away): two names share a model
// exactly when these bytes are equal. Without `paths`, relative names start
// at the process's current folder.
std::string modelFullPath(const platform::ProgramPaths* paths, std::string_view nameSjis);

// The file's animation sets as a controller plays them. A rotation key holds
// the inverse of the rotation it stands for (the files' frame matrices agree
// with its conjugate, as exporters write them): it is conjugated.
std::vector<std::shared_ptr<const AnimationSet>> controllerSets(const std::vector<formats::XAnimationSet>& sets);

enum class ModelLoadStatus {
    Done,
    NoObject,   // no frame object could be made
    NotLoaded,  // the file is missing or not a model the reader accepts
};

struct ModelLoad {
    ModelLoadStatus status = ModelLoadStatus::NotLoaded;
    uint32_t handle = 0;   // the new detached frame object when Done
    std::string message;   // why the file was not loaded
};

// G3@FRMLOAD's work. A file already held by a live frame object is not read
// again: the new object shares that object's hierarchy.
ModelLoad loadModel(graphics2d::GraphicsSystem& gs, std::string_view nameSjis);

}  // namespace scene3d
