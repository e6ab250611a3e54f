// The 3D text commands: G3@FRMFONT chooses the font, G3@FRMMAKETEXT makes a
// text object from it.
#pragma once

#include <cstdint>

#include "runtime/vm_context.h"

namespace scene3d {

uint32_t cmdG3FrmMakeText(runtime::VmContext& vm);
uint32_t cmdG3FrmFont(runtime::VmContext& vm);

}  // namespace scene3d
