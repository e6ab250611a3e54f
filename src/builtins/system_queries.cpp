#include "builtins/system_queries.h"

#include "platform/os/text_codec.h"

namespace builtins {

std::optional<int32_t> windowsVersionField(int32_t item)
{
    constexpr int32_t fields[] = {
        10,     // major version
        0,      // minor version
        19045,  // build number
        2,      // platform id: the NT family
    };
    if (item < 0 || item > 3)
        return std::nullopt;
    return fields[item];
}

std::string cutToBuffer(std::string_view sjis, uint32_t buffer)
{
    if (buffer == 0)
        return {};
    size_t limit = buffer - 1, end = 0;
    while (end < sjis.size()) {
        size_t width = platform::isSjisLeadByte(static_cast<unsigned char>(sjis[end])) ? 2 : 1;
        if (end + width > limit || end + width > sjis.size())
            break;
        end += width;
    }
    return std::string(sjis.substr(0, end));
}

std::string userNameForPrograms(std::string_view hostUtf8)
{
    return cutToBuffer(platform::utf8ToSjis(hostUtf8), userNameBuffer);
}

std::string computerNameForPrograms(std::string_view hostUtf8)
{
    std::string name(hostUtf8.substr(0, hostUtf8.find('.')));
    for (char& c : name)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return cutToBuffer(platform::utf8ToSjis(name), computerNameBuffer);
}

uint32_t readFrameRate(FrameRateRecord& record, uint64_t framesPresented, uint32_t nowMs)
{
    if (nowMs >= record.nextUpdateMs) {
        record.lastRate = uint32_t(framesPresented - record.framesAtUpdate);
        record.framesAtUpdate = framesPresented;
        record.nextUpdateMs = nowMs + 1000u;
    }
    return record.lastRate;
}

std::optional<std::string> secondCopyLockName(std::string_view nameSjis)
{
    constexpr std::string_view local = "Local\\", global = "Global\\";
    constexpr size_t longestName = 260;
    if (nameSjis.size() > longestName)
        return std::nullopt;
    std::string_view rest = nameSjis;
    std::string prefix;
    if (rest.substr(0, local.size()) == local) {
        rest.remove_prefix(local.size());
    } else if (rest.substr(0, global.size()) == global) {
        rest.remove_prefix(global.size());
        prefix = "global:";
    }
    // Byte 0x5C is a backslash only as a single-byte character; inside a
    // double-byte character it is a trail byte and harmless.
    for (size_t i = 0; i < rest.size(); ++i) {
        if (platform::isSjisLeadByte(static_cast<unsigned char>(rest[i])))
            ++i;
        else if (rest[i] == '\\')
            return std::nullopt;
    }
    return "mutex:" + prefix + std::string(rest);
}

std::optional<platform::SessionRequest> sessionRequestFor(int32_t mode, int32_t force)
{
    if (force != 0 && force != 1)
        return std::nullopt;
    platform::SessionRequest request;
    switch (mode) {
    case 0: request.action = platform::SessionAction::LogOff; break;
    case 1: request.action = platform::SessionAction::PowerOff; break;
    case 2: request.action = platform::SessionAction::Reboot; break;
    // Shutting down without powering off would leave a modern machine halted
    // and switched on, which nobody asking to shut down wants.
    case 3: request.action = platform::SessionAction::PowerOff; break;
    default: return std::nullopt;
    }
    // Forcing closes applications without asking them; the nearest the host
    // offers is not asking anyone, the user included.
    request.interactive = force == 0;
    return request;
}

}  // namespace builtins
