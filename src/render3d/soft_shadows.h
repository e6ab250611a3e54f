// Screen-space soft shadows, drawn after the main passes: casters into a
// depth map seen from the shadow light, receivers into a mask of what that
// map hides, the mask blurred, then the shadow colour laid over the target
// as strongly as the blurred mask says.
#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "scene3d/camera.h"

namespace graphics2d {
struct GraphicsSystem;
struct ChrImage;
}  // namespace graphics2d

namespace render3d {

struct SceneRenderer;

// The shadow map's view: the light looking along `lightDirection` from the
// camera's eye, its depth warped in perspective along its up axis and fitted
// to the camera's frustum between distance 10 and near + 123, so that the
// map's detail goes where the camera looks closely. `aspect` is the
// setup's width / height. Column-vector matrix, as glm keeps them.
glm::mat4 lightSpaceMatrix(const scene3d::Camera& camera, float aspect, glm::vec3 lightDirection);

// Draws the shadows of the listed casters onto the listed receivers in
// `target`, with the shadow light and colour of the last object drawn. The
// shadow targets are made on first use; when they cannot be, the render
// goes without shadows. The screen quad is left as the plain quad.
void drawSoftShadows(graphics2d::GraphicsSystem& gs, SceneRenderer& renderer, const graphics2d::ChrImage& target);

}  // namespace render3d
