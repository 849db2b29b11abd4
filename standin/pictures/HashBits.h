#pragma once

#include <QtGlobal>

namespace HashBits {

// The bits two 64-bit perceptual hashes differ in, counted in a few operations: std::popcount is a
// library call where the build targets processors without a popcount instruction, and the passes
// that compare hashes pair by pair make millions of them.
inline int apart(quint64 a, quint64 b)
{
    quint64 x = a ^ b;
    x -= (x >> 1) & 0x5555555555555555ULL;
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
    return int((x * 0x0101010101010101ULL) >> 56);
}

} // namespace HashBits
