// The 3D scene of one graphics device: the registry of frame and light
// handles, the scene root, and the tree operations the commands share.
// Handle values come from the run's HandleTable (kind Object), so a
// stale or invented value is refused without reading anything through it.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "scene3d/camera.h"
#include "scene3d/frame_object.h"
#include "scene3d/light_object.h"

namespace vm {
class HandleTable;
}  // namespace vm

namespace scene3d {

enum class ObjectType : uint8_t { Light = 2, Frame = 3 };

// One registry node: what a frame or light handle names.
struct ObjectHandle {
    uint32_t self = 0;  // the handle value
    ObjectType type = ObjectType::Frame;
    std::unique_ptr<FrameObject> frame;
    std::unique_ptr<LightObject> light;
};

constexpr size_t drawArrayStep = 1000;

struct TextFont;

struct Scene {
    explicit Scene(vm::HandleTable& handles);
    ~Scene();

    vm::HandleTable& handles;
    std::unordered_map<uint32_t, std::unique_ptr<ObjectHandle>> nodes;  // live nodes by handle value
    FrameObject root;  // named by handle value 0; holds a definite value of every setting
    LightObject* lightList = nullptr;  // every light, newest first
    int32_t lightCounter = 0;  // next free device light index; indices are never reused
    // Scratch for the render's sort; empty between renders so it never holds
    // a released frame. Its capacity grows in whole steps and never shrinks.
    std::vector<FrameObject*> drawArray;
    size_t drawArrayCapacity = 0;
    FrameObject* drawList = nullptr;  // cleared whenever a frame is released
    Camera camera;
    // The font of 3D text objects; none until G3@FRMFONT or the first text.
    std::shared_ptr<const TextFont> textFont;
};

// The scene with its root given its definite values.
std::unique_ptr<Scene> createScene(vm::HandleTable& handles);

// A new detached empty frame (or light of `kind`); 0 when the handle table
// is full. Grows drawArray when the count before was 0 or a multiple of 1000.
uint32_t makeFrame(Scene& scene);
uint32_t makeLight(Scene& scene, LightKind kind, float r, float g, float b, float f);

// A detached frame holding `mesh` and the standard material; 0 when full.
uint32_t makeMeshObject(Scene& scene, std::shared_ptr<const Mesh> mesh);

// Lookups that never read through the value: 0 gives the root for frames;
// anything but a live node of the type gives null.
FrameObject* findFrame(Scene& scene, uint32_t value);
LightObject* findLight(Scene& scene, uint32_t value);
ObjectHandle* findObject(Scene& scene, uint32_t value);  // frame or light; 0 refused

size_t handleCount(const Scene& scene);

// G3@ADD: attaches a frame under `parent` (first in its child list) or a
// light to `parent`'s lights. False, changing nothing, when a frame would
// become its own ancestor.
bool attachObject(Scene& scene, ObjectHandle& object, FrameObject& parent);

// G3@DELETE: detaches from the parent, keeping every setting.
void detachObject(ObjectHandle& object);
void detachFrame(FrameObject& frame);
void detachLight(LightObject& light);

// G3@RELEASE: the frame's children and lights are detached (they live on),
// the object leaves every list and every choice of lights, then is freed.
void releaseObject(Scene& scene, uint32_t value);

// Inheritable settings as drawing sees them: the first definite value up the
// parents, or the root's when the chain ends without one (a detached branch).
int32_t resolveSetting(const Scene& scene, const FrameObject& frame, int32_t FrameObject::*field);

struct ResolvedBlend {
    int32_t srcBlend, dstBlend;
    float blendAlpha;
};
// The first frame up the chain with both factors definite supplies them and its blendAlpha.
ResolvedBlend resolveBlend(const Scene& scene, const FrameObject& frame);

// The first frame up the chain with a definite fog mode supplies the whole set.
const FogSet& resolveFog(const Scene& scene, const FrameObject& frame);

// The first frame up the chain whose ambientSet is not -1.
glm::vec3 resolveAmbient(const Scene& scene, const FrameObject& frame);

}  // namespace scene3d
