#include "core/Gb18030.h"

#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QtAlgorithms>

#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pellaro::gb18030 {

namespace {

// Two-byte codes: lead 0x81..0xFE, trail 0x40..0xFE except 0x7F. The table
// has a slot for every trail byte so that one look-up also rejects the rest.
constexpr int TwoByteSlots = 126 * 256;
constexpr int TwoByteCodes = 126 * 190;
// Four-byte codes b1 b2 b3 b4 (0x81..0xFE, 0x30..0x39, 0x81..0xFE, 0x30..0x39)
// are numbered linearly; the first 39,420 are the rest of the BMP, and from
// 0x90308130 on they run through U+10000..U+10FFFF in order.
constexpr int FourByteBmpCodes = 39420;
constexpr qint64 SupplementaryStart = 189000;
constexpr const char *Gb18030Name = "GB18030";

struct Tables
{
    bool ok = false;
    char16_t twoByte[TwoByteSlots] = {};      // 0: not a character
    char16_t fourByte[FourByteBmpCodes] = {}; // 0: not a character
    // The bytes of each character, in file order, padded to four; a first
    // byte 0 means not encodable here. A second byte below 0x40 marks a
    // four-byte code.
    unsigned char code[0x10000][4] = {};
};

qint64 fourByteLinear(unsigned b1, unsigned b2, unsigned b3, unsigned b4)
{
    return ((qint64(b1 - 0x81) * 10 + (b2 - 0x30)) * 126 + (b3 - 0x81)) * 10 + (b4 - 0x30);
}

void appendFourByteCode(QByteArray &out, qint64 linear)
{
    const char b4 = char(0x30 + linear % 10);
    linear /= 10;
    const char b3 = char(0x81 + linear % 126);
    linear /= 126;
    const char b2 = char(0x30 + linear % 10);
    const char b1 = char(0x81 + linear / 10);
    const char code[4] = {b1, b2, b3, b4};
    out.append(code, 4);
}

bool buildDecoding(Tables &t)
{
    QByteArray codes;
    codes.reserve(TwoByteCodes * 2 + FourByteBmpCodes * 4);
    for (unsigned b1 = 0x81; b1 <= 0xFE; ++b1) {
        for (unsigned b2 = 0x40; b2 <= 0xFE; ++b2) {
            if (b2 == 0x7F)
                continue;
            codes.append(char(b1));
            codes.append(char(b2));
        }
    }
    for (qint64 linear = 0; linear < FourByteBmpCodes; ++linear)
        appendFourByteCode(codes, linear);
    QStringDecoder decoder(Gb18030Name);
    const QString chars = decoder.decode(codes);
    // Every code must give one character of its own, outside ASCII and the
    // surrogates; otherwise the converter is not the one these tables assume.
    if (decoder.hasError() || chars.size() != TwoByteCodes + FourByteBmpCodes)
        return false;
    std::vector<bool> seen(0x10000);
    for (QChar c : chars) {
        const char16_t u = c.unicode();
        if (u < 0x80 || c.isSurrogate() || seen[u])
            return false;
        seen[u] = true;
    }
    const char16_t *next = reinterpret_cast<const char16_t *>(chars.constData());
    for (unsigned b1 = 0x81; b1 <= 0xFE; ++b1) {
        for (unsigned b2 = 0x40; b2 <= 0xFE; ++b2) {
            if (b2 != 0x7F)
                t.twoByte[(b1 - 0x81) * 256 + b2] = *next++;
        }
    }
    for (int linear = 0; linear < FourByteBmpCodes; ++linear)
        t.fourByte[linear] = *next++;
    return true;
}

bool buildEncoding(Tables &t)
{
    QString chars;
    chars.reserve(0x10000);
    for (char32_t u = 0x80; u <= 0xFFFF; ++u) {
        if (!QChar::isSurrogate(u))
            chars.append(QChar(char16_t(u)));
    }
    QStringEncoder encoder(Gb18030Name);
    const QByteArray bytes = encoder.encode(chars);
    if (encoder.hasError())
        return false;
    // Split the output back into one code per character: a lead byte and a
    // digit make four bytes, a lead byte and anything else two.
    const auto *b = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    for (QChar c : chars) {
        if (i + 2 > n || b[i] < 0x81 || b[i] > 0xFE)
            return false;
        const int length = b[i + 1] >= 0x30 && b[i + 1] <= 0x39 ? 4 : 2;
        if (i + length > n)
            return false;
        std::memcpy(t.code[c.unicode()], b + i, size_t(length));
        i += length;
    }
    return i == n;
}

const Tables &tables()
{
    static const std::unique_ptr<Tables> built = [] {
        auto t = std::make_unique<Tables>();
        t->ok = buildDecoding(*t) && buildEncoding(*t);
        return t;
    }();
    return *built;
}

// Decodes one character at p. Returns the bytes it took, 0 when the block
// ends inside it, or -1 when it is left to the converter.
inline int decodeOne(const Tables &t, const unsigned char *p, const unsigned char *end, char16_t *&o)
{
    const unsigned b1 = p[0];
    if (b1 < 0x80) {
        *o++ = char16_t(b1);
        return 1;
    }
    if (b1 == 0x80 || b1 == 0xFF)
        return -1;
    if (end - p < 2)
        return 0;
    const unsigned b2 = p[1];
    if (const char16_t u = t.twoByte[(b1 - 0x81) * 256 + b2]) {
        *o++ = u;
        return 2;
    }
    if (b2 < 0x30 || b2 > 0x39)
        return -1;
    // Only the start of a code waits for the next block: a third byte that
    // cannot be one is the converter's, as is the byte after it.
    if (end - p >= 3 && (p[2] < 0x81 || p[2] > 0xFE))
        return -1;
    if (end - p < 4)
        return 0;
    const unsigned b3 = p[2], b4 = p[3];
    if (b4 < 0x30 || b4 > 0x39)
        return -1;
    const qint64 linear = fourByteLinear(b1, b2, b3, b4);
    if (linear < FourByteBmpCodes) {
        *o++ = t.fourByte[linear];
        return 4;
    }
    const qint64 cp = linear - SupplementaryStart + 0x10000;
    if (cp < 0x10000 || cp > 0x10FFFF)
        return -1;
    *o++ = QChar::highSurrogate(char32_t(cp));
    *o++ = QChar::lowSurrogate(char32_t(cp));
    return 4;
}

} // namespace

bool available()
{
    return tables().ok;
}

qsizetype Decoder::decode(QByteArrayView in, char16_t *out)
{
    const Tables &t = tables();
    const auto *p = reinterpret_cast<const unsigned char *>(in.data());
    const unsigned char *const end = p + in.size();
    char16_t *o = out;

    if (m_pendingSize > 0) {
        // Finish the character the last block cut off.
        unsigned char joined[8];
        std::memcpy(joined, m_pending, size_t(m_pendingSize));
        const int more = int(qMin<qsizetype>(4 - m_pendingSize, end - p));
        std::memcpy(joined + m_pendingSize, p, size_t(more));
        const int took = decodeOne(t, joined, joined + m_pendingSize + more, o);
        if (took < 0)
            return -1;
        if (took == 0) {
            std::memcpy(m_pending + m_pendingSize, p, size_t(more));
            m_pendingSize += more;
            return 0;
        }
        p += took - m_pendingSize;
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
        const int took = decodeOne(t, p, end, o);
        if (took < 0)
            return -1;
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
    *out = QChar::ReplacementCharacter;
    return 1;
}

qsizetype encode(QStringView text, QByteArray &out)
{
    const Tables &t = tables();
    const qsizetype start = out.size();
    out.resize(start + text.size() * 4); // four bytes per character at most
    auto *o = reinterpret_cast<unsigned char *>(out.data()) + start;
    const auto *s = reinterpret_cast<const char16_t *>(text.data());
    const qsizetype n = text.size();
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
            if (!QChar::isHighSurrogate(c) || i + 1 >= n || !QChar::isLowSurrogate(s[i + 1]))
                break;
            const qint64 linear = QChar::surrogateToUcs4(c, s[i + 1]) - 0x10000 + SupplementaryStart;
            qint64 rest = linear;
            o[3] = static_cast<unsigned char>(0x30 + rest % 10);
            rest /= 10;
            o[2] = static_cast<unsigned char>(0x81 + rest % 126);
            rest /= 126;
            o[1] = static_cast<unsigned char>(0x30 + rest % 10);
            o[0] = static_cast<unsigned char>(0x81 + rest / 10);
            o += 4;
            i += 2;
            continue;
        }
        // A run of characters from the table: four bytes stored for each,
        // two or four of them kept.
        qsizetype j = i;
        while (j < n && s[j] >= 0x80 && !QChar::isSurrogate(s[j])) {
            const unsigned char *bytes = t.code[s[j]];
            if (bytes[0] == 0)
                break;
            std::memcpy(o, bytes, 4);
            o += bytes[1] < 0x40 ? 4 : 2;
            ++j;
        }
        if (j == i)
            break; // not encodable here
        i = j;
    }
    out.resize(o - reinterpret_cast<unsigned char *>(out.data()));
    return i;
}

} // namespace pellaro::gb18030
