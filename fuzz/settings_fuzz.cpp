// settings.ini is the user's own file: any bytes must give settings or a
// message naming the line, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<app::SettingValue> values;
    std::string error;
    if (app::readSettingsText(text, "settings.ini", "game.vxi", values, error)) {
        app::Settings settings;
        for (const app::SettingValue& v : values)
            app::applySetting(settings, v, error);
    }
    return 0;
}
