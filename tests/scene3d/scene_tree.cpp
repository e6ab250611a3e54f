// The registry and the frame tree: handles that name nothing, child order,
// cycles, release without dangling references, the draw array's growth and
// how inherited settings resolve.
#include <gtest/gtest.h>

#include <vector>

#include "vm/handle_table.h"
#include "scene3d/light_choice.h"
#include "scene3d/scene.h"

using namespace scene3d;

namespace {

// Gives each test an empty scene with its own handle table and exercises handle lookup, tree
// links, release, draw array growth and inherited settings. Tests hold objects as handle values
// and look them up again when needed, so a released object shows up as a failed lookup. Handle 0
// stands for the root as a frame, which lets the helpers attach to it like any other parent.
// Walking a child list also checks its parent and back links, so comparing an order tests the
// linked list as well.
struct SceneFixture : ::testing::Test {
    // Must stay above scene: members are initialised in declaration order and createScene takes
    // this table, and in reverse order the scene is destroyed first.
    vm::HandleTable handles;
    std::unique_ptr<Scene> scene = createScene(handles);

    // Dereferences without a check, so pass a live frame or 0; a released handle would be a null
    // dereference.
    FrameObject& frame(uint32_t value) { return *findFrame(*scene, value); }
    void add(uint32_t child, uint32_t parent)
    {
        // A failed ASSERT returns from this helper alone and the test carries on. The child may
        // not be 0, because findObject gives null for the root.
        ASSERT_TRUE(attachObject(*scene, *findObject(*scene, child), *findFrame(*scene, parent)));
    }
    std::vector<FrameObject*> children(const FrameObject& f)
    {
        std::vector<FrameObject*> list;
        for (FrameObject* c = f.firstChild; c != nullptr; c = c->nextSibling) {
            EXPECT_EQ(c->parent, &f);
            EXPECT_EQ(c->nextSibling == nullptr || c->nextSibling->prevSibling == c, true);
            list.push_back(c);
        }
        return list;
    }
};

TEST_F(SceneFixture, LookupsRefuseEverythingButLiveNodesOfTheType)
{
    uint32_t f = makeFrame(*scene);
    uint32_t l = makeLight(*scene, LightKind::Point, 1, 1, 1, 1);
    uint32_t released = makeFrame(*scene);
    releaseObject(*scene, released);
    // A live entry in the same table but of another kind, so a lookup that checked for presence
    // alone would accept it.
    uint32_t image = handles.add(vm::HandleKind::ChrImage, &handles);
    struct Case {
        const char* what;
        uint32_t value;
        bool frame, light;
    };
    const Case cases[] = {
        {"live frame", f, true, false},     {"live light", l, false, true},
        {"zero: the root frame, no light", 0, true, false},
        {"released frame", released, false, false},
        {"small integer", 5, false, false}, {"invented value", 0x7FFFFFFF, false, false},
        {"image handle", image, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(findFrame(*scene, c.value) != nullptr, c.frame);
        EXPECT_EQ(findLight(*scene, c.value) != nullptr, c.light);
        // The root is the exception: findFrame accepts 0 while findObject refuses it, which keeps
        // the root away from calls that attach, detach or release an object.
        EXPECT_EQ(findObject(*scene, c.value) != nullptr, (c.frame || c.light) && c.value != 0);
    }
}

TEST_F(SceneFixture, ChildrenComeNewestFirstAndMoveWhenAddedElsewhere)
{
    uint32_t b = makeFrame(*scene), c = makeFrame(*scene);
    uint32_t x = makeFrame(*scene), y = makeFrame(*scene), z = makeFrame(*scene);
    add(x, b);
    add(y, b);
    add(z, b);
    EXPECT_EQ(children(frame(b)), (std::vector<FrameObject*>{&frame(z), &frame(y), &frame(x)}));
    // Attaching takes the frame out of its old list first; y sat between z and x, so both
    // neighbours must be joined again.
    add(y, c);  // from the middle of b's list
    EXPECT_EQ(children(frame(b)), (std::vector<FrameObject*>{&frame(z), &frame(x)}));
    EXPECT_EQ(children(frame(c)), (std::vector<FrameObject*>{&frame(y)}));
    detachObject(*findObject(*scene, z));  // the first child
    EXPECT_EQ(children(frame(b)), (std::vector<FrameObject*>{&frame(x)}));
    EXPECT_EQ(frame(z).parent, nullptr);
    detachObject(*findObject(*scene, z));  // detaching a detached frame changes nothing
    EXPECT_EQ(children(frame(b)).size(), 1u);
}

TEST_F(SceneFixture, AFrameCannotBecomeItsOwnAncestor)
{
    uint32_t a = makeFrame(*scene), b = makeFrame(*scene), c = makeFrame(*scene);
    add(a, 0);
    add(b, a);
    add(c, b);
    // Tries the frame itself, its child and its grandchild. The refusal has to come before any
    // detaching, or a would lose its place under the root.
    for (uint32_t parent : {a, b, c}) {
        SCOPED_TRACE(parent);
        EXPECT_FALSE(attachObject(*scene, *findObject(*scene, a), frame(parent)));
        EXPECT_EQ(frame(a).parent, &scene->root);  // left where it was
    }
    EXPECT_EQ(children(scene->root), (std::vector<FrameObject*>{&frame(a)}));
}

TEST_F(SceneFixture, ReleaseLeavesNoReferenceBehind)
{
    uint32_t parent = makeFrame(*scene), f = makeFrame(*scene), kid1 = makeFrame(*scene), kid2 = makeFrame(*scene);
    uint32_t light = makeLight(*scene, LightKind::Directional, 1, 1, 1, 1);
    uint32_t other = makeLight(*scene, LightKind::Directional, 1, 1, 1, 1);
    add(parent, 0);
    add(f, parent);
    add(kid1, f);
    add(kid2, f);
    ASSERT_TRUE(attachObject(*scene, *findObject(*scene, light), frame(f)));
    ASSERT_TRUE(attachObject(*scene, *findObject(*scene, other), frame(f)));
    // The children are set loose, not handed up to f's parent, and both attached lights lose their
    // frame and their link to each other.
    releaseObject(*scene, f);
    EXPECT_EQ(findFrame(*scene, f), nullptr);
    EXPECT_TRUE(children(frame(parent)).empty());
    for (uint32_t kid : {kid1, kid2}) {
        EXPECT_EQ(frame(kid).parent, nullptr);
        EXPECT_EQ(frame(kid).nextSibling, nullptr);
        EXPECT_EQ(frame(kid).prevSibling, nullptr);
    }
    EXPECT_EQ(findLight(*scene, light)->parentFrame, nullptr);
    EXPECT_EQ(findLight(*scene, light)->frameNext, nullptr);

    // A released light leaves the light list and every frame's choice.
    add(kid1, 0);
    ASSERT_TRUE(attachObject(*scene, *findObject(*scene, light), scene->root));
    ASSERT_TRUE(attachObject(*scene, *findObject(*scene, other), scene->root));
    // The scopes are begun before a frame is entered. Entering kid1 fills its light slots, with
    // the later attached light in the first one, so the release below has a stored pointer to
    // clear.
    beginLightScopes(*scene);
    enterLightScope(*scene, frame(kid1));
    ASSERT_EQ(frame(kid1).lightSlots[0], findLight(*scene, other));
    // Kept from before the release, when the lookup still finds it; afterwards it is compared but
    // not dereferenced.
    LightObject* otherLight = findLight(*scene, other);
    releaseObject(*scene, other);
    for (LightObject* slot : frame(kid1).lightSlots)
        EXPECT_NE(slot, otherLight);
    EXPECT_EQ(scene->lightList, findLight(*scene, light));
    EXPECT_EQ(scene->lightList->prev, nullptr);
    EXPECT_EQ(scene->root.attachedLights, findLight(*scene, light));
    EXPECT_EQ(scene->lightList->next, nullptr);
}

TEST_F(SceneFixture, DrawArrayGrowsInThousandsWhenTheCountBeforeIsAMultiple)
{
    EXPECT_EQ(scene->drawArrayCapacity, 0u);
    std::vector<uint32_t> made;
    // The first frame finds a count of 0, a multiple of 1000, and raises the capacity to 1000; the
    // next 999 leave it alone. The 1001st node finds a count of 1000 and raises it to 2000.
    for (int i = 0; i < 1000; ++i)
        made.push_back(makeFrame(*scene));
    EXPECT_EQ(scene->drawArrayCapacity, 1000u);
    made.push_back(makeLight(*scene, LightKind::Toon, 1, 1, 1, 1));  // the 1001st node, of any type
    EXPECT_EQ(scene->drawArrayCapacity, 2000u);
    EXPECT_GE(scene->drawArray.capacity(), 2000u);
    for (uint32_t v : made)
        releaseObject(*scene, v);
    EXPECT_EQ(handleCount(*scene), 0u);
    // The count is back at 0, so this frame meets the growth condition again and must not set the
    // capacity to 1000.
    makeFrame(*scene);
    EXPECT_EQ(scene->drawArrayCapacity, 2000u);  // never shrinks
}

TEST_F(SceneFixture, InheritedSettingsResolveUpTheChainOrAtTheRoot)
{
    uint32_t parent = makeFrame(*scene), child = makeFrame(*scene), loose = makeFrame(*scene);
    add(parent, 0);
    add(child, parent);
    FrameObject& p = frame(parent);
    FrameObject& c = frame(child);

    // 0 is a definite value, not "unset", so the child has to stop here and not go on to the
    // root's 2.
    p.cull = 0;
    EXPECT_EQ(resolveSetting(*scene, c, &FrameObject::cull), 0);
    EXPECT_EQ(resolveSetting(*scene, c, &FrameObject::shade), 0);  // the root's
    EXPECT_EQ(resolveSetting(*scene, frame(loose), &FrameObject::cull), 2);  // detached: the root's

    // The blend pair comes from the first frame with both definite, with its alpha.
    p.srcBlend = 5;
    p.dstBlend = 6;
    p.blendAlpha = 0.5f;
    c.srcBlend = 3;  // half a pair does not count
    c.blendAlpha = 0.25f;
    ResolvedBlend blend = resolveBlend(*scene, c);
    EXPECT_EQ(blend.srcBlend, 5);
    EXPECT_EQ(blend.dstBlend, 6);
    EXPECT_EQ(blend.blendAlpha, 0.5f);

    // The whole fog set comes from the frame with a definite mode.
    p.fog = {3, 0xFF112233u, 10.0f, 50.0f, 0.5f};
    // The child's mode is still undefined, so its own start of 99 must be ignored and the parent's
    // 10 returned; settings are not mixed field by field.
    c.fog.start = 99.0f;
    const FogSet& fog = resolveFog(*scene, c);
    EXPECT_EQ(fog.mode, 3);
    EXPECT_EQ(fog.start, 10.0f);
    EXPECT_EQ(fog.end, 50.0f);
    EXPECT_EQ(resolveFog(*scene, frame(loose)).mode, 0);

    p.ambient = {0.5f, 0.25f, 1.0f};
    // The colour counts once this flag is set. The loose frame has no parent and gets the root's
    // black.
    p.ambientSet = 1.0f;
    EXPECT_EQ(resolveAmbient(*scene, c), glm::vec3(0.5f, 0.25f, 1.0f));
    EXPECT_EQ(resolveAmbient(*scene, frame(loose)), glm::vec3(0.0f));
}

}  // namespace
