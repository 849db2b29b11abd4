/*
 * Follows a JPEG from marker to marker with a single index, decoding nothing. The outer loop hops
 * over segments by their stated length; after a start of scan, the inner loop searches the coded
 * data for the next real marker and hands its position back. Running out of bytes on the way gives
 * false.
 */
#include "disk/JpegEnd.h"

#include <cstring>

namespace JpegEnd {
namespace {

constexpr unsigned char marker = 0xFF;
constexpr unsigned char startOfImage = 0xD8;
constexpr unsigned char endOfImage = 0xD9;
constexpr unsigned char startOfScan = 0xDA;

// Codes with no length field after them, so the walk steps over just two bytes.
bool standalone(unsigned char code)
{
    return code == 0x01 || (code >= 0xD0 && code <= 0xD7);
}

} // namespace

bool reached(const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    if (size < 2 || data[0] != marker || data[1] != startOfImage)
        return true;
    qsizetype at = 2;
    for (;;) {
        if (at >= size)
            return false;
        if (data[at] != marker)
            return true; // not where a segment starts: the decoder judges
        while (at + 1 < size && data[at + 1] == marker)
            ++at; // fill bytes
        if (at + 1 >= size)
            return false;
        const unsigned char code = data[at + 1];
        if (code == endOfImage)
            return true;
        if (standalone(code)) {
            at += 2;
            continue;
        }
        if (at + 3 >= size)
            return false;
        // Big-endian, and it counts its own two bytes: 00 10 is 16, so the next marker is at + 18.
        const qsizetype length = (qsizetype(data[at + 2]) << 8) | data[at + 3];
        if (length < 2)
            return true;
        const qsizetype next = at + 2 + length;
        if (next > size)
            return false;
        if (code != startOfScan) {
            at = next;
            continue;
        }
        // Coded data: a marker byte followed by zero is data, by a restart code a restart; any
        // other code starts the next segment.
        qsizetype scan = next;
        for (;;) {
            const void *found = std::memchr(data + scan, marker, size_t(size - scan));
            if (!found)
                return false;
            scan = static_cast<const unsigned char *>(found) - data;
            if (scan + 1 >= size)
                return false;
            const unsigned char following = data[scan + 1];
            if (following == 0x00 || (following >= 0xD0 && following <= 0xD7)) {
                scan += 2;
                continue;
            }
            if (following == marker) {
                // One byte only, since the second 0xFF may itself open the marker, as in FF FF D9.
                ++scan;
                continue;
            }
            break;
        }
        // Still on the 0xFF, so the outer loop reads the code: an end marker, or another segment
        // or scan.
        at = scan;
    }
}

} // namespace JpegEnd
