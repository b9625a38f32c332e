#pragma once

#include <QtEndian>
#include <QtGlobal>

// Bytes looked at eight at a time, as the readers of long texts scan them. Each test marks,
// with its high bit, every byte of w that passes; the lowest byte marked is exact, and a
// byte above it may be marked falsely, which a scan that stops at the first mark never
// sees. Words are read little-endian, so that the lowest byte is the first.
namespace bytescan {

inline constexpr quint64 kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;

inline quint64 word(const void *p)
{
    return qFromLittleEndian<quint64>(p);
}

// The bytes below n (n at most 0x80).
constexpr quint64 below(quint64 w, quint8 n)
{
    return (w - kOnes * n) & ~w & kHighs;
}

// The bytes that are c.
constexpr quint64 equal(quint64 w, char c)
{
    return below(w ^ (kOnes * quint8(c)), 1);
}

// The bytes above 0x7f, and the NULs.
constexpr quint64 notAsciiOrNul(quint64 w)
{
    return (w & kHighs) | below(w, 1);
}

} // namespace bytescan
