// Depth of field: what lies at the focus stays as sharp as without it, what
// lies far behind is replaced by the blurred picture.
#include "graphics2d/image_copy.h"
#include "render_support.h"

namespace rendertest {
namespace {

TEST_F(SceneFixture, DepthOfFieldBlursOnlyWhatIsOutOfFocus)
{
    FrameObject& near = add(scene3d::makeBox(1, 1, 1));
    near.position = {-1.2f, 0.0f, -2.0f};  // front face at view depth 5.5, columns 14..25
    paint(near, 1, 0, 0);
    FrameObject& far = add(scene3d::makeBox(2, 2, 2));
    far.position = {3.0f, 0.0f, 10.0f};  // front face at view depth 17, columns 39..45
    paint(far, 0, 1, 0);
    auto renderWith = [&](float maxBlur) {
        scene3d::setDepthOfField(scene().camera, 5.5f, 2.0f, 0.0f, maxBlur);
        // G@CHRCLEAR's work: the picture, its depth and its depth codes.
        ASSERT_TRUE(clearImage(*gs, *gs->screenImage, 0, 0, 0, 0, false));
        render();
    };
    renderWith(0.0f);
    std::vector<uint32_t> sharp = pixels(*gs->screenImage);
    renderWith(1.0f);
    std::vector<uint32_t> focused = pixels(*gs->screenImage);

    for (int y = 22; y <= 26; ++y)
        for (int x = 17; x <= 21; ++x) {
            size_t i = size_t(y) * screenWidth + size_t(x);
            // At the focus the blurred share is 0 up to the rounding of the depth code.
            for (int shift : {16, 8, 0})
                EXPECT_NEAR(channel(focused[i], shift), channel(sharp[i], shift), 1) << "in focus at " << x << ", " << y;
        }
    int changed = 0;
    for (int y = 16; y <= 32; ++y)
        for (int x = 34; x <= 50; ++x) {
            size_t i = size_t(y) * screenWidth + size_t(x);
            changed += std::abs(channel(focused[i], 8) - channel(sharp[i], 8)) > 8;
        }
    EXPECT_GE(changed, 10) << "pixels around the far box that the blur changed";
}

}  // namespace
}  // namespace rendertest
