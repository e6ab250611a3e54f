#include "platform/gpu/polygon_tessellator.h"

#include <GL/glu.h>

#include <array>
#include <memory>

namespace platform {

namespace {

// Vertex data handed to the tessellator is the point's index + 1: a null
// pointer would read as "no data" in its combine step.
void* indexData(size_t index) { return reinterpret_cast<void*>(uintptr_t(index + 1)); }
uint32_t dataIndex(void* data) { return uint32_t(reinterpret_cast<uintptr_t>(data) - 1); }

struct TessRun {
    Triangulation* out = nullptr;
    bool failed = false;
};

void APIENTRY onBegin(GLenum, void*) {}
// Having an edge-flag callback makes the tessellator emit separate triangles
// only (no fans or strips).
void APIENTRY onEdgeFlag(GLboolean, void*) {}
void APIENTRY onEnd(void*) {}

// No exception may leave a callback: the tessellator's C frames lie between
// it and us. Running out of memory fails the whole run instead.
void APIENTRY onVertex(void* vertex, void* run)
{
    auto* r = static_cast<TessRun*>(run);
    try {
        r->out->triangles.push_back(dataIndex(vertex));
    } catch (...) {
        r->failed = true;
    }
}

void APIENTRY onCombine(GLdouble coords[3], void* neighbours[4], GLfloat[4], void** outData, void* run)
{
    auto* r = static_cast<TessRun*>(run);
    try {
        r->out->points.push_back({coords[0], coords[1]});
        *outData = indexData(r->out->points.size() - 1);
    } catch (...) {
        r->failed = true;
        *outData = neighbours[0];
    }
}

void APIENTRY onError(GLenum, void* run) { static_cast<TessRun*>(run)->failed = true; }

struct TessDeleter {
    void operator()(GLUtesselator* t) const { gluDeleteTess(t); }
};

}  // namespace

std::optional<Triangulation> triangulateContours(const std::vector<std::vector<glm::dvec2>>& contours)
{
    std::unique_ptr<GLUtesselator, TessDeleter> tess(gluNewTess());
    if (!tess)
        return std::nullopt;
    Triangulation result;
    // The tessellator keeps pointers to the coordinates until the polygon ends.
    std::vector<std::array<GLdouble, 3>> coords;
    for (const auto& contour : contours)
        if (contour.size() >= 3)
            for (const glm::dvec2& p : contour) {
                coords.push_back({p.x, p.y, 0.0});
                result.points.push_back(p);
            }
    if (coords.empty())
        return result;

    TessRun run{&result};
    GLUtesselator* t = tess.get();
    gluTessCallback(t, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(onBegin));
    gluTessCallback(t, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<_GLUfuncptr>(onEdgeFlag));
    gluTessCallback(t, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(onVertex));
    gluTessCallback(t, GLU_TESS_END_DATA, reinterpret_cast<_GLUfuncptr>(onEnd));
    gluTessCallback(t, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(onCombine));
    gluTessCallback(t, GLU_TESS_ERROR_DATA, reinterpret_cast<_GLUfuncptr>(onError));
    gluTessProperty(t, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
    gluTessNormal(t, 0.0, 0.0, 1.0);

    gluTessBeginPolygon(t, &run);
    size_t next = 0;
    for (const auto& contour : contours) {
        if (contour.size() < 3)
            continue;
        gluTessBeginContour(t);
        for (size_t i = 0; i < contour.size(); ++i, ++next)
            gluTessVertex(t, coords[next].data(), indexData(next));
        gluTessEndContour(t);
    }
    gluTessEndPolygon(t);
    if (run.failed || result.triangles.size() % 3 != 0)
        return std::nullopt;
    return result;
}

}  // namespace platform
