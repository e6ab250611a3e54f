#include "scene3d/object_queries.h"

#include "scene3d/camera.h"

namespace scene3d {

ScreenPosition projectToScreen(const glm::mat4& world, const glm::mat4& viewProjection,
                               const ScreenViewport& viewport)
{
    // The viewport scales by exact halves but offsets by halves rounded down
    // to whole pixels; y grows downwards on the screen.
    glm::mat4 screen(0.0f);
    screen[0][0] = float(viewport.width) * 0.5f;
    screen[1][1] = -(float(viewport.height) * 0.5f);
    screen[2][2] = viewport.maxZ - viewport.minZ;
    screen[3][0] = float(viewport.width / 2 + viewport.x);
    screen[3][1] = float(viewport.height / 2 + viewport.y);
    screen[3][2] = viewport.minZ;
    screen[3][3] = 1.0f;
    glm::vec4 q = (screen * viewProjection * world)[3];  // the origin's row in the device's layout
    return {truncateToInt(q.x / q.w), truncateToInt(q.y / q.w), q.z};
}

}  // namespace scene3d
