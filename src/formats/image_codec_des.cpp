// DES-CBC over the whole 8-byte blocks at the front of an image file: the
// keyed image files programs load and save.
#include <algorithm>
#include <cstring>

// Programs' files were made with single DES, so the deprecated low-level calls
// are exactly what is needed; the warning is silenced for them alone.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/des.h>

#include "formats/image_codec.h"

namespace formats {

namespace {

void runDesCbc(std::span<uint8_t> data, std::string_view keyText, int direction)
{
    if (keyText.empty())
        return;
    size_t length = data.size() / 8 * 8;
    if (length == 0)
        return;
    // The key is the text's first 8 bytes as they are: no parity fix-up and no
    // weak-key check, hence the unchecked schedule.
    DES_cblock key = {};
    std::memcpy(key, keyText.data(), std::min<size_t>(keyText.size(), 8));
    DES_key_schedule schedule;
    DES_set_key_unchecked(&key, &schedule);
    DES_cblock iv = {};
    DES_ncbc_encrypt(data.data(), data.data(), long(length), &schedule, &iv, direction);
}

}  // namespace

void encryptImagePrefix(std::span<uint8_t> data, std::string_view keyText)
{
    runDesCbc(data, keyText, DES_ENCRYPT);
}

void decryptImagePrefix(std::span<uint8_t> data, std::string_view keyText)
{
    runDesCbc(data, keyText, DES_DECRYPT);
}

}  // namespace formats

#pragma GCC diagnostic pop
