// The choice of native engine for a run. It sits apart from the engines so
// that neither engine's files need the other's.
#include <cstdlib>
#include <string_view>

#include "platform/cpu/native_engine.h"

namespace platform {

// The translator on x86-64 hosts (checked against the emulator on random
// sequences and on every program of the test suite), the emulator elsewhere.
std::unique_ptr<NativeEngine> createNativeEngine(GuestMemory& memory)
{
    const char* choice = std::getenv("VINDARA_NATIVE_ENGINE");
    std::string_view name = choice != nullptr ? choice : "";
    if (name == "compare")
        if (auto checking = createCheckingEngine(memory))
            return checking;
    bool translatorFirst = name != "unicorn";
    std::unique_ptr<NativeEngine> engine =
        translatorFirst ? createTranslatorEngine(memory) : createUnicornEngine(memory);
    if (engine == nullptr)
        engine = translatorFirst ? createUnicornEngine(memory) : createTranslatorEngine(memory);
    return engine;
}

}  // namespace platform
