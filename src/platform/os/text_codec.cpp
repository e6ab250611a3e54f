#include "platform/os/text_codec.h"

#include <iconv.h>

#include <cerrno>

#include "platform/os/text_codec_utf8.h"

namespace platform {

namespace {

// One converter per direction, opened on first use. CP932 is the Windows
// flavour of Shift-JIS (with the NEC and IBM extensions programs use).
class Converter {
public:
    Converter(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    ~Converter()
    {
        if (handle_ != reinterpret_cast<iconv_t>(-1))
            iconv_close(handle_);
    }

    // Converts `input`; an unconvertible or invalid sequence of `skip` bytes is
    // replaced by `replacement`. Returns false when something was replaced.
    bool convert(std::string_view input, std::string& out, std::string_view replacement)
    {
        bool clean = true;
        out.clear();
        if (handle_ == reinterpret_cast<iconv_t>(-1)) {
            out.assign(input);
            return false;
        }
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(input.data());
        size_t inLeft = input.size();
        char buffer[1024];
        while (inLeft > 0) {
            char* o = buffer;
            size_t oLeft = sizeof buffer;
            size_t r = iconv(handle_, &in, &inLeft, &o, &oLeft);
            out.append(buffer, size_t(o - buffer));
            if (r == size_t(-1)) {
                if (errno == E2BIG)
                    continue;
                // EILSEQ or EINVAL: skip one input unit and mark it.
                clean = false;
                out.append(replacement);
                size_t unit = 1;
                if (replacement == "?") {
                    // UTF-8 input: skip the whole character.
                    unit = utf8AnnouncedLength(static_cast<unsigned char>(*in));
                    if (unit > inLeft)
                        unit = inLeft;
                }
                in += unit;
                inLeft -= unit;
                iconv(handle_, nullptr, nullptr, nullptr, nullptr);
            }
        }
        char* o = buffer;
        size_t oLeft = sizeof buffer;
        iconv(handle_, nullptr, nullptr, &o, &oLeft);
        out.append(buffer, size_t(o - buffer));
        return clean;
    }

private:
    iconv_t handle_;
};

}  // namespace

std::string sjisToUtf8(std::string_view sjis)
{
    // ASCII needs no converter, and most texts are ASCII.
    bool ascii = true;
    for (unsigned char c : sjis)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii)
        return std::string(sjis);
    thread_local Converter converter("UTF-8", "CP932");
    std::string out;
    converter.convert(sjis, out, "\xEF\xBF\xBD");
    return out;
}

std::string utf8ToSjis(std::string_view utf8, bool* lossless)
{
    bool ascii = true;
    for (unsigned char c : utf8)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) {
        if (lossless != nullptr)
            *lossless = true;
        return std::string(utf8);
    }
    thread_local Converter converter("CP932", "UTF-8");
    std::string out;
    bool clean = converter.convert(utf8, out, "?");
    if (lossless != nullptr)
        *lossless = clean;
    return out;
}

}  // namespace platform
