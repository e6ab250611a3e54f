// Facts about guest instructions the translator acts on.
#pragma once

#include "platform/cpu/x86_64/translator.h"

namespace platform::translator {

bool hasRegisterOfClass(const GuestInstruction& g, ZydisRegisterClass cls);
bool hasRegister(const GuestInstruction& g, ZydisRegister r);
bool usesMmx(const GuestInstruction& g);
bool isLegacyString(const GuestInstruction& g);
// x87 instructions that can leave the stack in any shape.
bool isUnusualX87(ZydisMnemonic m);
bool mayFault(const GuestInstruction& g);
// Stores to memory, the stack included.
bool writesMemory(const GuestInstruction& g);
// What the reference emulator does differently (NoteApproximate).
bool isApproximate(const GuestInstruction& g);
// Encodings the processor runs and the emulator takes for invalid ones.
bool emulatorRejects(const GuestInstruction& g);
bool isAlignmentChecked(const GuestInstruction& g);

}  // namespace platform::translator
