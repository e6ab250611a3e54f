/*
 * Keeps the registry of frame and light nodes, the tree that links frames, and the lookups that
 * fill in inherited settings. The scene owns its nodes through the map, while the handle table,
 * sibling links and light lists hold raw pointers, so an object must be unlinked everywhere before
 * its node is erased. Creation registers a node that hangs on no frame; attachObject then links
 * it, and the resolve functions climb the parent links and fall back to the root.
 */
#include "scene3d/scene.h"

#include "vm/handle_table.h"

namespace scene3d {

using vm::HandleKind;

// The resolve functions end at the root, so a setting left at its inherit value here would reach
// their callers unresolved.
void giveRootDefaults(FrameObject& root)
{
    root.enable = 1;
    root.cull = 2;
    root.shade = 0;
    root.filter = 1;
    root.lightDiffuse = 1;
    root.lightSpecular = 0;
    root.textureEnable = 1;
    root.srcBlend = 2;  // one
    root.dstBlend = 1;  // zero
    root.dither = 0;
    root.ambient = glm::vec3(0.0f);
    root.ambientSet = 0.0f;
    root.fsaa = 0;
    root.vertexColour = 1;
    root.noVertexColour = false;
    root.fog.mode = 0;
}

Scene::Scene(vm::HandleTable& table) : handles(table) { giveRootDefaults(root); }

Scene::~Scene()
{
    // The table refers to nodes the map is about to free, so the handles go first; the table must
    // outlive the scene.
    for (auto& [value, node] : nodes)
        handles.remove(value);
}

std::unique_ptr<Scene> createScene(vm::HandleTable& handles) { return std::make_unique<Scene>(handles); }

size_t handleCount(const Scene& scene) { return scene.nodes.size(); }

namespace {

// Registers a node that is still empty; the caller must give it its frame or light. On a full
// table the new node frees itself and the scene is unchanged.
ObjectHandle* createHandle(Scene& scene, ObjectType type)
{
    auto node = std::make_unique<ObjectHandle>();
    node->type = type;
    uint32_t value = scene.handles.add(HandleKind::Object, node.get());
    if (value == 0)
        return nullptr;
    size_t before = scene.nodes.size();
    // Tested on the count before the insert: the 1st node reserves 1000 entries, the 1001st 2000.
    // The second condition prevents a repeat when releases bring the count back to the same
    // multiple: at 1000 again, 2 > 2 fails.
    if (before % drawArrayStep == 0 && before / drawArrayStep + 1 > scene.drawArrayCapacity / drawArrayStep) {
        scene.drawArrayCapacity = (before / drawArrayStep + 1) * drawArrayStep;
        scene.drawArray.reserve(scene.drawArrayCapacity);
    }
    node->self = value;
    ObjectHandle* raw = node.get();
    scene.nodes.emplace(value, std::move(node));
    return raw;
}

}  // namespace

uint32_t makeFrame(Scene& scene)
{
    ObjectHandle* node = createHandle(scene, ObjectType::Frame);
    if (node == nullptr)
        return 0;
    node->frame = std::make_unique<FrameObject>();
    return node->self;
}

uint32_t makeMeshObject(Scene& scene, std::shared_ptr<const Mesh> mesh)
{
    uint32_t value = makeFrame(scene);
    if (value == 0)
        return 0;
    FrameObject* frame = findFrame(scene, value);
    frame->mesh = std::move(mesh);
    frame->material = Material{};
    return value;
}

uint32_t makeLight(Scene& scene, LightKind kind, float r, float g, float b, float f)
{
    ObjectHandle* node = createHandle(scene, ObjectType::Light);
    if (node == nullptr)
        return 0;
    node->light = std::make_unique<LightObject>();
    LightObject& light = *node->light;
    initLight(light, kind, r, g, b, f);
    // Kinds with device lights take new indices; the toon and shadow lights take none.
    light.deviceIndex = scene.lightCounter;
    // Relies on the order of LightKind: values after DirectionalWithFill advance nothing. A light
    // with a fill takes two indices, so at counter 3 it uses up 3 and 4, and the next light starts
    // at 5.
    if (kind <= LightKind::DirectionalWithFill)
        scene.lightCounter += kind == LightKind::DirectionalWithFill ? 2 : 1;
    light.next = scene.lightList;
    if (scene.lightList != nullptr)
        scene.lightList->prev = &light;
    scene.lightList = &light;
    return node->self;
}

ObjectHandle* findObject(Scene& scene, uint32_t value)
{
    return scene.handles.findAs<ObjectHandle>(value, HandleKind::Object);
}

FrameObject* findFrame(Scene& scene, uint32_t value)
{
    if (value == 0)
        return &scene.root;
    ObjectHandle* node = findObject(scene, value);
    return node != nullptr && node->type == ObjectType::Frame ? node->frame.get() : nullptr;
}

LightObject* findLight(Scene& scene, uint32_t value)
{
    ObjectHandle* node = findObject(scene, value);
    return node != nullptr && node->type == ObjectType::Light ? node->light.get() : nullptr;
}

// Unlinks the frame from its parent and siblings but keeps its own children, so a whole branch
// moves with it. On a detached frame it does nothing, so callers need no test.
void detachFrame(FrameObject& frame)
{
    FrameObject* parent = frame.parent;
    if (parent == nullptr)
        return;
    if (parent->firstChild == &frame)
        parent->firstChild = frame.nextSibling;
    else if (frame.prevSibling != nullptr)
        frame.prevSibling->nextSibling = frame.nextSibling;
    if (frame.nextSibling != nullptr)
        frame.nextSibling->prevSibling = frame.prevSibling;
    frame.parent = frame.nextSibling = frame.prevSibling = nullptr;
}

// Touches the per-frame light list only. The light stays in the scene-wide list, and frames that
// chose it keep their choice.
void detachLight(LightObject& light)
{
    FrameObject* parent = light.parentFrame;
    if (parent == nullptr)
        return;
    if (parent->attachedLights == &light)
        parent->attachedLights = light.frameNext;
    else if (light.framePrev != nullptr)
        light.framePrev->frameNext = light.frameNext;
    if (light.frameNext != nullptr)
        light.frameNext->framePrev = light.framePrev;
    light.parentFrame = nullptr;
    light.frameNext = light.framePrev = nullptr;
}

void detachObject(ObjectHandle& object)
{
    if (object.frame)
        detachFrame(*object.frame);
    else if (object.light)
        detachLight(*object.light);
}

bool attachObject(Scene& scene, ObjectHandle& object, FrameObject& parent)
{
    if (object.light) {
        LightObject& light = *object.light;
        // Also covers a light already on this parent: it moves to the front instead of being
        // linked twice.
        detachLight(light);
        light.frameNext = parent.attachedLights;
        if (parent.attachedLights != nullptr)
            parent.attachedLights->framePrev = &light;
        parent.attachedLights = &light;
        light.parentFrame = &parent;
        return true;
    }
    FrameObject& frame = *object.frame;
    // Starts at the parent itself, so attaching a frame to itself is refused too. It runs before
    // the detach, so that a refusal leaves the old links intact.
    for (const FrameObject* f = &parent; f != nullptr; f = f->parent)
        if (f == &frame)
            return false;  // the frame would become its own ancestor
    // Must precede the read of firstChild: a frame already heading this parent's list would
    // otherwise become its own next sibling.
    detachFrame(frame);
    frame.nextSibling = parent.firstChild;
    if (parent.firstChild != nullptr)
        parent.firstChild->prevSibling = &frame;
    parent.firstChild = &frame;
    frame.prevSibling = nullptr;
    frame.parent = &parent;
    return true;
}

namespace {

// No frame may keep a chosen light that is about to be freed.
void forgetLight(Scene& scene, const LightObject& light)
{
    auto forgetIn = [&light](FrameObject& f) {
        for (LightObject*& slot : f.lightSlots)
            if (slot == &light)
                slot = nullptr;
        if (f.toonLight == &light)
            f.toonLight = nullptr;
        if (f.shadowLight == &light)
            f.shadowLight = nullptr;
    };
    forgetIn(scene.root);
    for (auto& [value, node] : scene.nodes)
        if (node->frame)
            forgetIn(*node->frame);
}

void releaseFrame(Scene& scene, FrameObject& frame)
{
    detachFrame(frame);
    // Each detach moves firstChild on to the next sibling, which ends the loop. Without it the
    // children would keep a parent pointer to freed memory.
    while (frame.firstChild != nullptr)
        detachFrame(*frame.firstChild);
    while (frame.attachedLights != nullptr)
        detachLight(*frame.attachedLights);
    // Either may hold a pointer to this frame; clear() keeps the reserved capacity.
    scene.drawList = nullptr;
    scene.drawArray.clear();
}

void releaseLight(Scene& scene, LightObject& light)
{
    detachLight(light);
    if (light.prev != nullptr)
        light.prev->next = light.next;
    else
        scene.lightList = light.next;
    if (light.next != nullptr)
        light.next->prev = light.prev;
    forgetLight(scene, light);
}

}  // namespace

// The root cannot be released here: a zero from the table counts as failure in createHandle, so 0
// is never a key in the map.
void releaseObject(Scene& scene, uint32_t value)
{
    auto it = scene.nodes.find(value);
    if (it == scene.nodes.end())
        return;
    ObjectHandle& node = *it->second;
    if (node.frame)
        releaseFrame(scene, *node.frame);
    else if (node.light)
        releaseLight(scene, *node.light);
    // The handle goes first, so that the table never names a freed node. The erase destroys the
    // node, so the reference to it must not be used afterwards.
    scene.handles.remove(value);
    scene.nodes.erase(it);
}

int32_t resolveSetting(const Scene& scene, const FrameObject& frame, int32_t FrameObject::*field)
{
    for (const FrameObject* f = &frame; f != nullptr; f = f->parent)
        if (f->*field != inherit)
            return f->*field;
    return scene.root.*field;
}

// Takes all three values from one frame, never a mixture. A frame that sets only srcBlend is
// passed over; directly under a root with the defaults it gets 2 and 1.
ResolvedBlend resolveBlend(const Scene& scene, const FrameObject& frame)
{
    for (const FrameObject* f = &frame; f != nullptr; f = f->parent)
        if (f->srcBlend != inherit && f->dstBlend != inherit)
            return {f->srcBlend, f->dstBlend, f->blendAlpha};
    return {scene.root.srcBlend, scene.root.dstBlend, scene.root.blendAlpha};
}

// The reference points into the frame that supplied the set, so it must not be kept beyond that
// frame's release.
const FogSet& resolveFog(const Scene& scene, const FrameObject& frame)
{
    for (const FrameObject* f = &frame; f != nullptr; f = f->parent)
        if (f->fog.mode != inherit)
            return f->fog;
    return scene.root.fog;
}

// The flag decides, not the colour: a frame set to black still overrides its parents.
glm::vec3 resolveAmbient(const Scene& scene, const FrameObject& frame)
{
    for (const FrameObject* f = &frame; f != nullptr; f = f->parent)
        if (f->ambientSet != ambientInherited)
            return f->ambient;
    return scene.root.ambient;
}

}  // namespace scene3d
