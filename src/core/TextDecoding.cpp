#include "core/TextDecoding.h"

#include "core/Gb18030.h"

#include <QByteArray>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace pellaro {

bool readsAsUtf8(QByteArrayView block)
{
    // A GB18030 file nearly always gives itself away within its first few
    // characters, by a byte no UTF-8 decoder accepts there; only when none
    // does is the whole block run through the decoder.
    //
    // Chinese in UTF-8 takes three bytes a character. Text whose only
    // non-ASCII bytes form two-byte sequences is just as valid GB18030 (our
    // own saves of "小" are D0 A1), and reading it as GB18030 keeps its bytes.
    bool sawLong = false;
    const auto *p = reinterpret_cast<const unsigned char *>(block.data());
    const unsigned char *const end = p + block.size();
    while (p < end) {
        if (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        // A continuation byte where a character should start, or no lead
        // byte UTF-8 has at all.
        if (b < 0xC0 || b >= 0xF8)
            return false;
        const int length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        sawLong = sawLong || length > 2;
        if (end - p < length)
            break; // cut off by the end of the block
        for (int k = 1; k < length; ++k) {
            if ((p[k] & 0xC0) != 0x80)
                return false;
        }
        p += length;
    }
    if (!sawLong)
        return false;
    // decode() is lazy: only turning its result into a string runs it.
    QStringDecoder probe(QStringConverter::Utf8);
    const QString probed = probe.decode(block);
    return !probe.hasError();
}

std::optional<DecodedText> decodeText(const ByteSource &source)
{
    DecodedText out;
    QString &text = out.text;
    QByteArray chunk(DecodeBlockBytes, Qt::Uninitialized);
    qint64 got = source.read(chunk.data(), DecodeBlockBytes);
    if (got < 0)
        return std::nullopt;
    const QByteArrayView firstBlock(chunk.constData(), got);
    const bool hadBom = firstBlock.startsWith("\xEF\xBB\xBF");
    // Valid UTF-8 in the first block means a UTF-8 file (plain ASCII reads
    // the same either way); if a later block proves otherwise, start again.
    bool utf8 = hadBom || readsAsUtf8(firstBlock);
    // GB18030 goes through the tables until they meet a byte sequence they
    // leave to the converter; then the converter reads the file again.
    bool tables = gb18030::available();
    for (;;) {
        bool restart = false;
        if (!utf8 && tables) {
            gb18030::Decoder decoder;
            qsizetype used = 0;
            // reserve first: resize alone would round the block up to a
            // power of two, a quarter of a gigabyte for a million records.
            text.reserve(qsizetype(source.size) + 3);
            text.resize(qsizetype(source.size) + 3);
            while (got > 0) {
                if (text.size() < used + got + 3)
                    text.resize(used + got + 3); // the file grew while we read it
                const qsizetype n = decoder.decode(QByteArrayView(chunk.constData(), got),
                                                   reinterpret_cast<char16_t *>(text.data()) + used);
                if (n < 0)
                    break;
                used += n;
                got = source.read(chunk.data(), DecodeBlockBytes);
                if (got < 0)
                    return std::nullopt;
            }
            if (got == 0 && decoder.atBoundary()) {
                text.truncate(used);
                break;
            }
            tables = false;
            restart = true;
        } else {
            QStringDecoder decoder = utf8 ? QStringDecoder(QStringConverter::Utf8) : QStringDecoder("GB18030");
            text.reserve(qsizetype(source.size) + 2);
            while (got > 0) {
                text.append(decoder.decode(QByteArrayView(chunk.constData(), got)));
                if (decoder.hasError() && utf8 && !hadBom) {
                    utf8 = false;
                    restart = true;
                    break;
                }
                got = source.read(chunk.data(), DecodeBlockBytes);
                if (got < 0)
                    return std::nullopt;
            }
            if (!restart) {
                // A character cut off by the end of the file: one more byte makes
                // the decoder give up on it and count the error.
                text.append(decoder.decode(QByteArrayView("\r", 1)));
                text.chop(1);
                out.decodeErrors = decoder.hasError();
                break;
            }
        }
        text.clear();
        if (!source.rewind())
            return std::nullopt;
        got = source.read(chunk.data(), DecodeBlockBytes);
        if (got < 0)
            return std::nullopt;
    }
    out.encoding = utf8 ? TextEncoding::Utf8 : TextEncoding::Gb18030;
    out.guessedUtf8 =
        utf8 && !hadBom && std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() > 0x7F; });
    return out;
}

} // namespace pellaro
