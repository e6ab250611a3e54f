// The teapot's patch data (teapot_data.cpp).
#pragma once

#include <cstdint>

namespace scene3d {

constexpr int teapotPatchCount = 32;
constexpr int teapotPointCount = 306;
extern const uint16_t teapotPatches[teapotPatchCount][16];
extern const float teapotPoints[teapotPointCount][3];

}  // namespace scene3d
