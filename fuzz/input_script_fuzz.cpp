// Input scripts come from the user's environment: any bytes must give events
// or a message naming the line, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/input_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    app::InputScript script;
    std::string error;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (script.parse(text, error)) {
        while (script.pending())
            script.take();
    }
    return 0;
}
