/*
 * Adds shadows to a picture that is already drawn. drawSoftShadows makes its textures on first
 * use, builds a matrix from the camera and the shadow light with lightSpaceMatrix, runs the two
 * shadow passes, blurs their mask and draws it over the target in the shadow colour. The textures
 * live in the graphics system and are reused by later renders. The order is fixed, since the blur
 * reads the receiver texture and the final draw reads the blurred one.
 */
#include "render3d/soft_shadows.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/matrix.hpp>

#include "graphics2d/graphics_system.h"
#include "graphics2d/image_copy.h"
#include "graphics2d/image_effects.h"
#include "render3d/scene_effect.h"

namespace render3d {

using graphics2d::GraphicsSystem;

namespace {

// Width and height of all three textures and both depth surfaces. The equal sizes let the blur
// draw with the receiver's depth surface.
constexpr int shadowTargetSize = 1024;
constexpr float radiansPerDegree = 0.017453292f;

// Starts inside out, with min at plus infinity and max at minus infinity, so the first point added
// sets both ends.
struct Box {
    glm::vec3 min{std::numeric_limits<float>::infinity()};
    glm::vec3 max{-std::numeric_limits<float>::infinity()};
    void add(glm::vec3 p)
    {
        min = glm::min(min, p);
        max = glm::max(max, p);
    }
};

// The division by w matters for the warp matrix, whose w varies with the point; for the view and
// light matrices w is 1 and it changes nothing.
glm::vec3 transformPoint(const glm::mat4& m, glm::vec3 p)
{
    glm::vec4 q = m * glm::vec4(p, 1.0f);
    return glm::vec3(q) / q.w;
}

// Any unit vector at right angles to `d`, for a light that shines along the
// camera's own line of sight (where the usual up vector vanishes).
glm::vec3 anyPerpendicular(glm::vec3 d)
{
    // The 0.9 limit keeps the axis well away from `d`, so the cross product cannot shrink towards
    // zero. For d = (1, 0, 0) the y axis is taken and the result is (0, 0, 1).
    glm::vec3 axis = std::abs(d.x) < 0.9f ? glm::vec3(1.0f, 0.0f, 0.0f) : glm::vec3(0.0f, 1.0f, 0.0f);
    return glm::normalize(glm::cross(d, axis));
}

// Normalizing a zero-length vector in glm gives NaN without any error, and it spreads through the
// products, so the finished matrix is tested element by element.
bool finite(const glm::mat4& m)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(m[c][r]))
                return false;
    return true;
}

// The three textures and two depth surfaces, made and cleared once; false
// (nothing kept) when the device cannot make them.
bool ensureShadowTargets(GraphicsSystem& gs)
{
    graphics2d::ShadowTargets& s = gs.shadowTargets;
    if (s.made())
        return true;
    platform::GpuDevice& device = *gs.device;
    auto texture = [&] {
        return device.createTexture(shadowTargetSize, shadowTargetSize, platform::TextureFormat::A8R8G8B8, true);
    };
    // Built in a local first, so gs.shadowTargets changes only when all five parts exist.
    graphics2d::ShadowTargets made{texture(), texture(), texture(),
                                   device.createDepthSurface(shadowTargetSize, shadowTargetSize),
                                   device.createDepthSurface(shadowTargetSize, shadowTargetSize)};
    if (!made.made()) {
        for (platform::GpuTexture t : {made.map, made.receiver, made.blur})
            if (t != 0)
                device.releaseTexture(t);
        for (platform::GpuDepthSurface d : {made.mapDepth, made.receiverDepth})
            if (d != 0)
                device.releaseDepthSurface(d);
        return false;
    }
    s = made;
    graphics2d::clearShadowTargets(gs);
    return true;
}

}  // namespace

// Gives the matrix from world space to the shadow map, warped so that ground near the camera gets
// more of the map than ground far away. camera.view must agree with eye and lookAt, as all three
// are read.
glm::mat4 lightSpaceMatrix(const scene3d::Camera& camera, float aspect, glm::vec3 lightDirection)
{
    glm::vec3 v = glm::normalize(camera.lookAt - camera.eye);
    glm::vec3 e = camera.eye;
    glm::vec3 l = lightDirection;

    // The part of the camera's frustum the map covers, in the world.
    float t = std::tan(camera.fovDegrees * radiansPerDegree / 2.0f);
    const float depths[2] = {10.0f, camera.nearPlane + 123.0f};
    glm::vec3 corners[8];
    glm::mat4 viewToWorld = glm::inverse(camera.view);
    // The bits of i pick the corner: bit 0 the x side, bit 1 the y side, bit 2 the depth. With
    // nearPlane 1, a 90 degree field of view and aspect 4/3, corner 5 is about (165.3, -124, 124)
    // in view space.
    for (int i = 0; i < 8; ++i) {
        float z = depths[i >> 2];
        glm::vec3 p((i & 1 ? 1.0f : -1.0f) * aspect * t * z, (i & 2 ? 1.0f : -1.0f) * t * z, z);
        corners[i] = transformPoint(viewToWorld, p);
    }

    // This is the part of the view direction at right angles to the light, so the map's y axis
    // runs away from the camera. A light straight down (0, -1, 0) with view (0, 0, 1) gives up =
    // (0, 0, 1).
    glm::vec3 up = glm::cross(l, glm::cross(v, l));
    float upLength = glm::length(up);
    up = upLength > 1e-6f && std::isfinite(upLength) ? up / upLength : anyPerpendicular(glm::normalize(l));
    glm::mat4 light = glm::lookAtLH(e, e + l, up);
    Box box;
    for (glm::vec3& c : corners) {
        c = transformPoint(light, c);
        box.add(c);
    }

    // The warp's near and far planes along the light's up axis.
    float d = box.max.y - box.min.y;
    // The near plane must be above 0 because the warp divides by y. A box from y = 5 to 25 has d =
    // 20 and gives n = 7, f = 27; one from -5 to 15 gives n = 5, f = 25.
    float n = box.min.y > 0.0f ? box.min.y + 0.1f * d : 0.25f * d;
    float f = n + d;
    // Moves the box along y so that it spans exactly n to f.
    glm::mat4 shift = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, n - box.min.y, 0.0f));
    glm::mat4 warp(1.0f);
    // Sends y = n to 0 and y = f to 1, with w = y, so x and z shrink as y grows. For n = 5 and f =
    // 25 the factors are 1.25 and -6.25, and y = 25 gives (31.25 - 6.25) / 25 = 1.
    warp[1][1] = f / (f - n);
    warp[3][1] = -f * n / (f - n);
    warp[1][3] = 1.0f;
    warp[3][3] = 0.0f;

    Box warped;
    for (glm::vec3 c : corners)
        warped.add(transformPoint(warp * shift, c));
    glm::vec3 size = warped.max - warped.min;
    // Stretches the warped box to the full map: x and y to -1..1, z to 0..1. An x range of 2 to 6
    // gives scale 0.5 and offset -2, so 2 lands on -1 and 6 on 1.
    glm::mat4 fit(0.0f);
    fit[0][0] = 2.0f / size.x;
    fit[3][0] = -(warped.max.x + warped.min.x) / size.x;
    fit[1][1] = 2.0f / size.y;
    fit[3][1] = -(warped.max.y + warped.min.y) / size.y;
    fit[2][2] = 1.0f / size.z;
    fit[3][2] = -warped.min.z / size.z;
    fit[3][3] = 1.0f;
    // Applied right to left: into light space, shift, warp, then fit.
    return fit * warp * shift * light;
}

void drawSoftShadows(GraphicsSystem& gs, SceneRenderer& r, const graphics2d::ChrImage& target)
{
    if (!ensureShadowTargets(gs))
        return;
    platform::GpuDevice& device = *gs.device;
    const SceneEffectParameters& p = r.parameters;
    const graphics2d::ShadowTargets& s = gs.shadowTargets;
    // Computed the same way as in renderScene, so the map is fitted to the shape the camera was
    // updated with.
    float aspect = gs.setupHeight != 0 ? float(gs.setupWidth) / float(gs.setupHeight) : 1.0f;
    glm::mat4 lightSpace = lightSpaceMatrix(gs.scene->camera, aspect, r.shadowDirection);
    // A degenerate view (a camera without direction, a light of length 0)
    // has no map to draw; the scene stays as drawn.
    if (!finite(lightSpace))
        return;
    device.setEffectFloats(r.effect, p.lightSpace, glm::value_ptr(lightSpace), 16);
    drawShadowPass(gs, r, 1);
    drawShadowPass(gs, r, 2);

    // The mask blurred into the third target; what the blur and the
    // composite leave is what later draws of this render find.
    platform::DeviceState state = device.state();
    state.render.ditherEnable = false;
    state.render.alphaBlendEnable = false;
    state.render.srcBlend = platform::BlendFactor::One;
    state.render.destBlend = platform::BlendFactor::Zero;
    device.setState(state);
    // Both draws below use gs.screenQuad as filled here, and depthOfField draws with it again when
    // plainQuad is true.
    graphics2d::fillPlainQuad(gs);
    if (device.setRenderTarget(s.blur, s.receiverDepth)) {
        device.clear(platform::clearTarget | platform::clearZBuffer, nullptr, 0x0000FF00, 1.0f, 0);
        // Written out rather than derived from shadowTargetSize: at 1024 texels across, 1/512 of
        // the width is two texels.
        float offset = 1.0f / 512.0f;
        device.setEffectFloats(r.effect, p.blurOffset, &offset, 1);
        device.setEffectTexture(r.effect, p.renderTexture, s.receiver);
        device.drawEffectQuad(r.effect, r.techniqueBoxFilter, 0, gs.screenQuad, nullptr);
    }

    graphics2d::bindTarget(gs, &target);
    device.setEffectFloats(r.effect, p.shadowColour, glm::value_ptr(r.shadowColour), 4);
    device.setEffectTexture(r.effect, p.renderTexture, s.blur);
    platform::DeviceState composite = state;
    composite.render.srcBlend = platform::BlendFactor::SrcAlpha;
    composite.render.destBlend = platform::BlendFactor::InvSrcAlpha;
    device.setState(composite);
    device.drawEffectQuad(r.effect, r.techniqueShadowFinal, 0, gs.screenQuad, nullptr);
    // `state` already holds the changes made above, so this leaves blending off with factors One
    // and Zero, not the state found on entry.
    device.setState(state);
    graphics2d::bindTarget(gs, nullptr);
}

}  // namespace render3d
