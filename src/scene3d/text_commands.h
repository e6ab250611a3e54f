// The 3D text commands: G3@FRMFONT chooses the font, G3@FRMMAKETEXT makes a
// text object from it.
#pragma once

#include <cstdint>

#include "vm/vm_context.h"

namespace scene3d {

uint32_t cmdG3FrmMakeText(vm::VmContext& vm);
uint32_t cmdG3FrmFont(vm::VmContext& vm);

}  // namespace scene3d
