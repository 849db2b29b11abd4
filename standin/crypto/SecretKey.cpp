/*
 * Makes a key in its final buffer, which is writable only until `fill` has succeeded.
 */
#include "crypto/SecretKey.h"

#include <sodium.h>

std::optional<SecretKey> SecretKey::make(const std::function<bool(unsigned char *bytes)> &fill)
{
    if (sodium_init() < 0)
        return std::nullopt;
    auto *bytes = static_cast<unsigned char *>(sodium_malloc(size_t(size)));
    if (!bytes)
        return std::nullopt;
    // sodium_free makes the pages writable again, zeroes them and unmaps them.
    std::shared_ptr<const unsigned char> owned(bytes, [](const unsigned char *key) { sodium_free(const_cast<unsigned char *>(key)); });
    // `owned` already holds the buffer, so returning here frees it; `fill` must not keep the
    // pointer to write later.
    if (!fill(bytes))
        return std::nullopt;
    sodium_mprotect_readonly(bytes);
    return SecretKey(std::move(owned));
}
