// A loaded model: its frames with their matrices, the mesh containers that
// hang from them (meshes ready for drawing, materials, textures, skin), and
// the animation sets as the file gives them. Frame objects made from the
// same file share one hierarchy, which lives until the last of them goes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "formats/x_file.h"
#include "scene3d/frame_object.h"
#include "scene3d/skin_mesh.h"

namespace graphics2d {
struct GraphicsSystem;
}

namespace scene3d {

// One frame of the model. Animation writes `transformation`; drawing
// recomputes `combined` = transformation x parent's combined.
struct ModelFrame {
    std::string name;
    glm::mat4 transformation{1.0f};
    glm::mat4 combined{1.0f};
    int parent = -1;                // index in ModelHierarchy::frames; -1 for the root
    std::vector<int> children;      // in file order
    std::vector<int> containers;    // mesh containers hanging here, in file order
};

// The triangles of one material, drawn with one call.
struct ModelSubset {
    uint32_t material = 0;
    std::shared_ptr<const Mesh> mesh;
};

struct ModelMeshContainer {
    std::string name;
    int frame = 0;
    std::shared_ptr<const Mesh> mesh;            // every triangle, normals computed where the file has none
    std::vector<uint32_t> triangleMaterials;     // one per triangle of mesh
    std::vector<uint32_t> adjacency;             // three per triangle of mesh: see faceAdjacency
    std::vector<ModelSubset> subsets;            // materials that have triangles, in material order
    std::vector<Material> materials;             // at least one; ambient = diffuse
    std::vector<std::string> textureNames;       // per material, as written; emptied when it could not be loaded
    std::vector<uint32_t> textures;              // per material, TextureRecord handle; 0 = none
    bool hasVertexColours = false;
    // Skin as the file gives it, on the vertices of `mesh`; empty for a rigid mesh.
    std::vector<formats::XSkinWeights> skinWeights;
    uint32_t maxWeightsPerVertex = 0, maxWeightsPerFace = 0;
    std::vector<int> boneFrames;                 // per skin weight entry, the frame named like its bone; -1 none
    // The skin as drawn: the mesh regrouped into bone combinations (one draw
    // each) with palette slots and weights per vertex, and each bone's
    // offset matrix. Null for a rigid container, and for a skinned one that
    // is never drawn (a bone names no frame).
    std::shared_ptr<const BlendedMesh> blendedMesh;
    std::vector<glm::mat4> boneOffsets;          // per skin weight entry

    bool skinned() const { return !skinWeights.empty(); }
    // Every bone names a frame of the hierarchy; a skinned container that
    // lacks one is never drawn through its missing bone.
    bool bonesComplete() const;
};

struct ModelHierarchy {
    ModelHierarchy() = default;
    ModelHierarchy(const ModelHierarchy&) = delete;
    ModelHierarchy& operator=(const ModelHierarchy&) = delete;
    ~ModelHierarchy();  // lets go of the material textures

    std::string sourcePath;                        // the sharing key: the full path as the program named it
    std::vector<ModelFrame> frames;                // frames[0] is the root; parents come before children
    std::vector<ModelMeshContainer> containers;
    std::vector<formats::XAnimationSet> animationSets;
    // The same sets as the controllers play them, made once and shared by
    // every object's controller.
    std::vector<std::shared_ptr<const AnimationSet>> controllerSets;
    bool noVertexColour = true;
    glm::vec3 boundsCentre{0.0f};
    float boundsRadius = 0.0f;
    graphics2d::GraphicsSystem* textureOwner = nullptr;  // where `textures` are counted
};

// Recomputes every frame's combined matrix from the root, whose parent is `parent`.
void updateCombinedMatrices(ModelHierarchy& model, const glm::mat4& parent);

}  // namespace scene3d
