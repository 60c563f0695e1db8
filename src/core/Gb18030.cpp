#include "core/Gb18030.h"

#include "core/Gb18030Tables.h"

#include <QChar>
#include <QtAlgorithms>

#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pellaro::gb18030 {

namespace {

// Two-byte codes: lead 0x81..0xFE, trail 0x40..0xFE except 0x7F. The table
// has a slot for every trail byte so that one look-up also rejects the rest.
constexpr int TwoByteSlots = 126 * 256;
// Four-byte codes b1 b2 b3 b4 (0x81..0xFE, 0x30..0x39, 0x81..0xFE, 0x30..0x39)
// are numbered linearly; the first 39,420 are the rest of the BMP, and from
// 0x90308130 on they run through U+10000..U+10FFFF in order.
constexpr qint64 SupplementaryStart = 189000;
// U+FFFD, written for a character that cannot be saved.
constexpr unsigned char ReplacementCode[4] = {0x84, 0x31, 0xA4, 0x37};

struct Tables
{
    char16_t twoByte[TwoByteSlots] = {};      // 0: not a character
    char16_t fourByte[FourByteBmpCodes] = {}; // every code is a character
    // The bytes of each character, in file order, padded to four; a first
    // byte 0 means not encodable here (ASCII, surrogates). A second byte
    // below 0x40 marks a four-byte code.
    unsigned char code[0x10000][4] = {};
};

qint64 fourByteLinear(unsigned b1, unsigned b2, unsigned b3, unsigned b4)
{
    return ((qint64(b1 - 0x81) * 10 + (b2 - 0x30)) * 126 + (b3 - 0x81)) * 10 + (b4 - 0x30);
}

void fourByteCode(qint64 linear, unsigned char *o)
{
    o[3] = static_cast<unsigned char>(0x30 + linear % 10);
    linear /= 10;
    o[2] = static_cast<unsigned char>(0x81 + linear % 126);
    linear /= 126;
    o[1] = static_cast<unsigned char>(0x30 + linear % 10);
    o[0] = static_cast<unsigned char>(0x81 + linear / 10);
}

const Tables &tables()
{
    static const std::unique_ptr<Tables> built = [] {
        auto t = std::make_unique<Tables>();
        int i = 0;
        for (unsigned b1 = 0x81; b1 <= 0xFE; ++b1) {
            for (unsigned b2 = 0x40; b2 <= 0xFE; ++b2) {
                if (b2 == 0x7F)
                    continue;
                const char16_t u = TwoByteCharacters[i++];
                t->twoByte[(b1 - 0x81) * 256 + b2] = u;
                t->code[u][0] = static_cast<unsigned char>(b1);
                t->code[u][1] = static_cast<unsigned char>(b2);
            }
        }
        for (int run = 0; run < FourByteRunCount; ++run) {
            const int end = run + 1 < FourByteRunCount ? FourByteRuns[run + 1].firstCode : FourByteBmpCodes;
            char16_t u = FourByteRuns[run].firstCharacter;
            for (int linear = FourByteRuns[run].firstCode; linear < end; ++linear, ++u) {
                t->fourByte[linear] = u;
                fourByteCode(linear, t->code[u]);
            }
        }
        return t;
    }();
    return *built;
}

// Decodes one character at p. Returns the bytes it took, or 0 when the block
// ends inside what may still be a code. Bytes that make no character become
// one U+FFFD each time, as the system's converter (ICU) reads them: a broken
// code gives up its lead byte alone, and the bytes after it are read afresh,
// unless the byte that broke it can start nothing (0xFF after a lead); a
// four-byte code of no character gives up all four.
inline int decodeOne(const Tables &t, const unsigned char *p, const unsigned char *end, char16_t *&o, bool &errors)
{
    const unsigned b1 = p[0];
    if (b1 < 0x80) {
        *o++ = char16_t(b1);
        return 1;
    }
    auto broken = [&](int took) {
        *o++ = QChar::ReplacementCharacter;
        errors = true;
        return took;
    };
    if (b1 == 0x80 || b1 == 0xFF)
        return broken(1);
    if (end - p < 2)
        return 0;
    const unsigned b2 = p[1];
    if (const char16_t u = t.twoByte[(b1 - 0x81) * 256 + b2]) {
        *o++ = u;
        return 2;
    }
    if (b2 == 0xFF)
        return broken(2);
    if (b2 < 0x30 || b2 > 0x39)
        return broken(1);
    if (end - p < 3)
        return 0;
    if (p[2] < 0x81 || p[2] > 0xFE)
        return broken(1);
    if (end - p < 4)
        return 0;
    const unsigned b3 = p[2], b4 = p[3];
    if (b4 < 0x30 || b4 > 0x39)
        return broken(1);
    const qint64 linear = fourByteLinear(b1, b2, b3, b4);
    if (linear < FourByteBmpCodes) {
        *o++ = t.fourByte[linear];
        return 4;
    }
    const qint64 cp = linear - SupplementaryStart + 0x10000;
    if (cp < 0x10000 || cp > 0x10FFFF)
        return broken(4);
    *o++ = QChar::highSurrogate(char32_t(cp));
    *o++ = QChar::lowSurrogate(char32_t(cp));
    return 4;
}

} // namespace

qsizetype Decoder::decode(QByteArrayView in, char16_t *out)
{
    const Tables &t = tables();
    const auto *p = reinterpret_cast<const unsigned char *>(in.data());
    const unsigned char *const end = p + in.size();
    char16_t *o = out;

    if (m_pendingSize > 0) {
        // Finish what the last block cut off. A broken code may give up only
        // its lead byte, and the bytes after it start codes of their own,
        // which four more bytes always finish.
        unsigned char joined[8];
        std::memcpy(joined, m_pending, size_t(m_pendingSize));
        const int more = int(qMin<qsizetype>(4, end - p));
        std::memcpy(joined + m_pendingSize, p, size_t(more));
        const unsigned char *const joinedEnd = joined + m_pendingSize + more;
        int at = 0;
        while (at < m_pendingSize) {
            const int took = decodeOne(t, joined + at, joinedEnd, o, m_errors);
            if (took == 0) {
                // Still cut off: the block held no more than these bytes.
                m_pendingSize = int(joinedEnd - joined - at);
                std::memmove(m_pending, joined + at, size_t(m_pendingSize));
                return o - out;
            }
            at += took;
        }
        p += at - m_pendingSize;
        m_pendingSize = 0;
    }

    while (p < end) {
#if defined(__SSE2__)
        // ASCII 16 bytes at a time, each widened to a character; all 16 are
        // stored, but only those before the first other byte count. Each byte
        // makes at most one character, so the room is there.
        if (end - p >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const unsigned others = unsigned(_mm_movemask_epi8(bytes));
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 8), _mm_unpackhi_epi8(bytes, zero));
            const int ascii = others ? int(qCountTrailingZeroBits(others)) : 16;
            p += ascii;
            o += ascii;
            if (ascii == 16)
                continue;
            // Then the characters of two bytes that usually follow.
            while (end - p >= 2 && p[0] >= 0x81 && p[0] <= 0xFE) {
                const char16_t u = t.twoByte[(p[0] - 0x81) * 256 + p[1]];
                if (u == 0)
                    break;
                *o++ = u;
                p += 2;
            }
            if (p == end)
                break;
        }
#endif
        const int took = decodeOne(t, p, end, o, m_errors);
        if (took == 0) {
            m_pendingSize = int(end - p);
            std::memcpy(m_pending, p, size_t(m_pendingSize));
            break;
        }
        p += took;
    }
    return o - out;
}

qsizetype Decoder::finish(char16_t *out)
{
    if (m_pendingSize == 0)
        return 0;
    m_pendingSize = 0;
    m_errors = true;
    *out = QChar::ReplacementCharacter;
    return 1;
}

bool encode(QStringView text, QByteArray &out)
{
    const Tables &t = tables();
    const qsizetype start = out.size();
    out.resize(start + text.size() * 4); // four bytes per character at most
    auto *o = reinterpret_cast<unsigned char *>(out.data()) + start;
    const auto *s = reinterpret_cast<const char16_t *>(text.data());
    const qsizetype n = text.size();
    bool ok = true;
    qsizetype i = 0;
    while (i < n) {
#if defined(__SSE2__)
        // ASCII 8 characters at a time, each narrowed to a byte; all 8 are
        // stored, but only those before the first other character count.
        if (n - i >= 8) {
            const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
            const __m128i high = _mm_and_si128(chars, _mm_set1_epi16(short(0xFF80)));
            const unsigned ascii = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(o), _mm_packus_epi16(chars, chars));
            const int count = ascii == 0xFFFF ? 8 : int(qCountTrailingZeroBits(~ascii)) / 2;
            i += count;
            o += count;
            if (count == 8)
                continue;
        }
#endif
        const char16_t c = s[i];
        if (c < 0x80) {
            *o++ = static_cast<unsigned char>(c);
            ++i;
            continue;
        }
        if (QChar::isSurrogate(c)) {
            if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
                fourByteCode(QChar::surrogateToUcs4(c, s[i + 1]) - 0x10000 + SupplementaryStart, o);
                i += 2;
            } else {
                // A surrogate without its pair is no character at all.
                std::memcpy(o, ReplacementCode, 4);
                ok = false;
                ++i;
            }
            o += 4;
            continue;
        }
        const unsigned char *bytes = t.code[c];
        std::memcpy(o, bytes, 4);
        o += bytes[1] < 0x40 ? 4 : 2;
        ++i;
    }
    out.resize(o - reinterpret_cast<unsigned char *>(out.data()));
    return ok;
}

} // namespace pellaro::gb18030
