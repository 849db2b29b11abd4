#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

// A collection's file key in libsodium's guarded memory: kept out of swap and core dumps, between
// guard pages, read-only once made, and zeroed when freed. Copies share the one buffer, so a job or
// a render still using the key keeps it whole, and the last copy to go wipes it; there is no other
// copy of the key anywhere.
class SecretKey
{
public:
    static constexpr qsizetype size = 32;

    // A new key whose `size` bytes `fill` writes; none when guarded memory can't be had or `fill`
    // fails (what it wrote is wiped then).
    static std::optional<SecretKey> make(const std::function<bool(unsigned char *bytes)> &fill);

    const unsigned char *bytes() const { return m_bytes.get(); }

private:
    explicit SecretKey(std::shared_ptr<const unsigned char> bytes) : m_bytes(std::move(bytes)) {}

    std::shared_ptr<const unsigned char> m_bytes;
};
