#pragma once

// GB18030 bytes as the search and the sort read them, straight from the
// records' own bytes: where a character starts, and Latin capitals folded.

namespace pellaro {

// The length of the GB18030 code at p by its shape alone: 2 or 4 for a
// character, 1 for ASCII or a byte that starts no code. Unlike the record
// split, a four-byte code no character is assigned to still counts as 4: the
// needle is encoded text, so it holds none, and a match cannot start inside one.
inline int gb18030CodeLength(const unsigned char *p, const unsigned char *end)
{
    const unsigned b1 = p[0];
    if (b1 < 0x81 || b1 == 0xFF || end - p < 2)
        return 1;
    const unsigned b2 = p[1];
    if (b2 >= 0x40 && b2 <= 0xFE && b2 != 0x7F)
        return 2;
    if (b2 >= 0x30 && b2 <= 0x39 && end - p >= 4 && p[2] >= 0x81 && p[2] <= 0xFE && p[3] >= 0x30 && p[3] <= 0x39)
        return 4;
    return 1;
}

inline unsigned char foldAsciiByte(unsigned char b)
{
    return b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b + ('a' - 'A')) : b;
}

} // namespace pellaro
