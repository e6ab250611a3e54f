// The records of the 3D scene: frames (scene nodes) and the mesh data they
// carry. Plain structs; behaviour lives in scene.h and its neighbours.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "scene3d/animation_controller.h"

namespace scene3d {

struct LightObject;

// "Take the parent's value" in every inheritable integer setting.
constexpr int32_t inherit = -1;
constexpr float ambientInherited = -1.0f;
constexpr int maxLightsPerObject = 8;

// One vertex of a generated mesh: the layout every primitive shares.
struct MeshVertex {
    glm::vec3 position;
    glm::vec3 normal;
    glm::vec2 texCoord{0.0f};  // only boards and loaded models carry texture coordinates
    uint32_t colour = 0xFFFFFFFFu;  // ARGB; only loaded models carry colours of their own
};

// A mesh as plain arrays; the renderer uploads it. Triangles are listed
// clockwise as seen from outside (the front faces under the default culling).
struct Mesh {
    std::vector<MeshVertex> vertices;
    std::vector<uint32_t> indices;  // three per triangle
};

// The colours a mesh object is drawn with (the device's material layout).
struct Material {
    glm::vec4 diffuse{1.0f};
    glm::vec4 ambient{1.0f};
    glm::vec4 specular{1.0f};
    glm::vec4 emissive{0.1f, 0.1f, 0.1f, 0.0f};
    float power = 10.0f;
};

// A loaded model's frame hierarchy with its mesh containers and animation
// controller; the model loader defines it. Frames made from the same file
// share one, which lives until the last of them is released.
struct ModelHierarchy;

// Fog of one object. The object whose mode is definite supplies all five.
struct FogSet {
    int32_t mode = inherit;  // 0 off, 1..3 table formulas, 4..6 vertex formulas
    uint32_t colour = 0xFFFFFFFFu;
    float start = 0.0f;
    float end = 1000.0f;
    float density = 0.001f;
};

struct FrameObject {
    // Scene tree. Children are kept newest first: the render passes visit
    // the last child added first.
    FrameObject* parent = nullptr;
    FrameObject* firstChild = nullptr;
    FrameObject* nextSibling = nullptr;  // added before this one
    FrameObject* prevSibling = nullptr;  // added after this one
    FrameObject* drawNext = nullptr;     // draw list of the render in progress

    // Transform; angles in degrees.
    glm::vec3 position{0.0f};
    glm::vec3 positionAuto{0.0f};  // added to position by each render that reaches the frame
    glm::vec3 rotationDegrees{0.0f};
    glm::vec3 rotationAuto{0.0f};
    glm::vec3 scale{1.0f};
    glm::vec2 boardSize{1.0f};  // extra x and y scale; boards hold their size in world units
    bool billboard = false;
    glm::mat4 world{1.0f};  // row-vector layout in memory, like every matrix of the scene
    float sortDistance = 0.0f;

    // Content: nothing (an empty frame, the root), one generated mesh with
    // its material, or a loaded model's hierarchy.
    std::shared_ptr<const Mesh> mesh;
    std::optional<Material> material;
    uint32_t boardTexture = 0;  // TextureRecord handle of a board; 0 = none
    std::shared_ptr<ModelHierarchy> model;
    glm::vec3 boundsCentre{0.0f};
    float boundsRadius = 0.0f;

    // Lights attached here (newest first) and the choice made for drawing.
    LightObject* attachedLights = nullptr;
    std::array<LightObject*, maxLightsPerObject> lightSlots{};
    LightObject* toonLight = nullptr;
    LightObject* shadowLight = nullptr;

    // Animation state of a loaded model: its own controller (a clone when the
    // hierarchy is shared; none without animation) and its sets in the order
    // programs number them.
    std::unique_ptr<AnimationController> animController;
    std::vector<std::shared_ptr<const AnimationSet>> animSets;
    int32_t animTrack = 0;
    int32_t animPrevTrack = 1;
    double animStep = -1.0;  // seconds per advance; -1 = the measured frame time
    double animEnd = 0.0;
    bool animLoop = false;
    int32_t animPasses = 0;
    double animFadeWeight = 0.0;
    double animFadeTime = 0.0;

    // Inheritable settings; inherit (-1) takes the parent's value.
    int32_t enable = inherit;         // 0 hidden, 1 drawn
    int32_t cull = inherit;           // 0 none, 1 clockwise, 2 counter-clockwise
    int32_t shade = inherit;          // 0 smooth, 1 flat, 2 points, 3 wireframe, 4 toon
    int32_t filter = inherit;         // 0 none .. 5 gaussian quad
    int32_t lightDiffuse = inherit;
    int32_t lightSpecular = inherit;
    int32_t textureEnable = inherit;
    int32_t srcBlend = inherit;       // device blend codes 1..15
    int32_t dstBlend = inherit;
    int32_t dither = inherit;
    int32_t fsaa = inherit;
    int32_t vertexColour = inherit;
    FogSet fog;
    glm::vec3 ambient{-1.0f};
    float ambientSet = ambientInherited;

    // Settings of the object alone.
    bool noVertexColour = false;
    float toonOutline = 0.002f;
    float toonMachBands = 0.005f;
    int32_t toonType = 0;
    uint32_t toonColour = 0xFF000000u;
    float blendAlpha = 1.0f;  // exactly 1 = opaque pass
    int32_t shadowMode = 0;   // 0 none, 1 casts, 2 receives, 3 both
    bool rayHit = false;
    float rayDistance = 0.0f;
};

// The root's definite values: every setting a chain can end at.
void giveRootDefaults(FrameObject& root);

}  // namespace scene3d
