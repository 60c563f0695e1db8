#include "core/TextDecoding.h"

#include "core/Gb18030.h"

#include <QByteArray>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace pellaro {

void Utf8Scanner::feed(QByteArrayView block)
{
    // A GB18030 file nearly always gives itself away within its first few
    // characters, by a byte no UTF-8 decoder accepts there, and the scan
    // stops; plain ASCII goes by eight bytes at a time.
    if (!m_valid)
        return;
    const auto *p = reinterpret_cast<const unsigned char *>(block.data());
    const unsigned char *const end = p + block.size();
    while (p < end) {
        if (m_needed > 0) {
            const unsigned b = *p++;
            if (b < m_low || b > m_high) {
                m_valid = false;
                return;
            }
            m_value = (m_value << 6) | (b & 0x3F);
            m_low = 0x80;
            m_high = 0xBF;
            if (--m_needed == 0 && m_length > 2)
                countLong(m_value);
            continue;
        }
        if (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned b = *p++;
        if (b < 0x80)
            continue;
        // The lead bytes of well-formed UTF-8, and the range of the byte
        // after each: no overlong forms, surrogates or codes past U+10FFFF,
        // which QStringDecoder refuses too.
        m_low = 0x80;
        m_high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            m_length = 2;
            m_value = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            m_length = 3;
            m_value = b & 0x0F;
            m_low = b == 0xE0 ? 0xA0 : 0x80;
            m_high = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            m_length = 4;
            m_value = b & 0x07;
            m_low = b == 0xF0 ? 0x90 : 0x80;
            m_high = b == 0xF4 ? 0x8F : 0xBF;
        } else {
            m_valid = false;
            return;
        }
        m_needed = m_length - 1;
    }
}

void Utf8Scanner::finish()
{
    m_cutOff = m_valid && m_needed > 0;
    m_needed = 0;
}

void Utf8Scanner::countLong(char32_t c)
{
    if (m_distinctCount == ConvincingCharacters)
        return;
    const auto seen = m_distinct.begin() + m_distinctCount;
    if (std::find(m_distinct.begin(), seen, c) == seen)
        m_distinct[size_t(m_distinctCount++)] = c;
}

namespace {

enum class Reading { Gb18030, Utf8, Utf16Le, Utf16Be };

// Gathers a file's blocks for Qt's UTF-8 converter and decodes them in one
// call.
class Utf8Feed
{
public:
    void decode(QByteArrayView block, QString &)
    {
        // Qt's converter loses a byte next to a broken code wherever its
        // calls split the bytes near one, so it gets the whole file in one
        // call at the end. Only UTF-8 files come here: rare, and a copy of
        // their bytes is cheap.
        m_bytes.append(block);
    }

    // Ends the text. A character cut off by the end becomes U+FFFD: the
    // converter gives up such a character only when more bytes follow, so
    // CRs (never part of a character) go after the last byte, in the same
    // call, and come off again. Returns whether any bytes made no character.
    bool finish(QString &text)
    {
        // Qt's UTF-8 decoder makes a U+FFFD of each byte of a character cut
        // off before a CR; one such character is one U+FFFD.
        const qsizetype cutOff = openUtf8Tail();
        m_bytes.chop(cutOff);
        constexpr qsizetype ProbeBytes = 4;
        m_bytes.append("\r\r\r\r", ProbeBytes);
        const qsizetype before = text.size();
        text.append(m_decoder.decode(m_bytes));
        for (qsizetype k = 0; k < ProbeBytes && text.size() > before && text.back() == u'\r'; ++k)
            text.chop(1);
        if (cutOff > 0)
            text.append(QChar::ReplacementCharacter);
        m_bytes.clear();
        return m_decoder.hasError() || cutOff > 0;
    }

private:
    // The length of a UTF-8 character at the end of the bytes still missing
    // some of its continuation bytes, or 0.
    qsizetype openUtf8Tail() const
    {
        const auto *b = reinterpret_cast<const unsigned char *>(m_bytes.constData());
        const qsizetype n = m_bytes.size();
        for (qsizetype k = 1; k <= 3 && k <= n; ++k) {
            const unsigned c = b[n - k];
            if (c >= 0x80 && c < 0xC0)
                continue; // a continuation byte
            if (c < 0xC0)
                return 0;
            const qsizetype length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            return k < length ? k : 0;
        }
        return 0;
    }

    QStringDecoder m_decoder{QStringConverter::Utf8};
    QByteArray m_bytes;
};

// The converter passes UTF-16 surrogates through as they come; one without
// its pair could never be saved, so it becomes U+FFFD. Returns whether any
// did.
bool replaceUnpairedSurrogates(QString &text)
{
    bool replaced = false;
    const qsizetype n = text.size();
    const QChar *c = text.constData();
    for (qsizetype i = 0; i < n; ++i) {
        if (!c[i].isSurrogate())
            continue;
        if (c[i].isHighSurrogate() && i + 1 < n && c[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        text[i] = QChar::ReplacementCharacter;
        c = text.constData();
        replaced = true;
    }
    return replaced;
}

} // namespace

std::optional<DecodedText> decodeText(const ByteSource &source, KnownEncoding known)
{
    DecodedText out;
    QString &text = out.text;
    QByteArray chunk(DecodeBlockBytes, Qt::Uninitialized);
    qint64 got = 0;
    // The first block holds at least a byte-order mark's worth, unless the
    // file is shorter.
    for (;;) {
        const qint64 n = source.read(chunk.data() + got, DecodeBlockBytes - got);
        if (n < 0)
            return std::nullopt;
        got += n;
        if (n == 0 || got >= 4)
            break;
    }
    const QByteArrayView firstBlock(chunk.constData(), got);
    Reading reading = known == KnownEncoding::Utf8 ? Reading::Utf8 : Reading::Gb18030;
    bool hadBom = false;
    if (known == KnownEncoding::Unknown) {
        hadBom = true;
        if (firstBlock.startsWith("\xEF\xBB\xBF"))
            reading = Reading::Utf8;
        else if (firstBlock.startsWith("\xFF\xFE"))
            reading = Reading::Utf16Le;
        else if (firstBlock.startsWith("\xFE\xFF"))
            reading = Reading::Utf16Be;
        else
            hadBom = false;
    }
    // Without a mark the file is scanned for UTF-8 on the first pass; a
    // first block that is convincing UTF-8 on its own is read as UTF-8 at
    // once, everything else as GB18030.
    const bool guessing = known == KnownEncoding::Unknown && !hadBom;
    bool scanning = guessing;
    Utf8Scanner scan;
    if (scanning) {
        scan.feed(firstBlock);
        scanning = scan.valid();
        if (scan.convincing())
            reading = Reading::Utf8;
    }
    auto next = [&]() -> bool {
        got = source.read(chunk.data(), DecodeBlockBytes);
        if (got < 0)
            return false;
        if (scanning) {
            if (got == 0)
                scan.finish();
            else
                scan.feed(QByteArrayView(chunk.constData(), got));
            scanning = got > 0 && scan.valid();
        }
        return true;
    };
    auto restart = [&](Reading as) -> bool {
        reading = as;
        text.truncate(0);
        if (!source.rewind())
            return false;
        got = source.read(chunk.data(), DecodeBlockBytes);
        return got >= 0;
    };
    // After a whole pass as GB18030: valid UTF-8 still wins when it is
    // convincing, or when the bytes were not GB18030.
    auto utf8Instead = [&](bool gbErrors) { return guessing && scan.valid() && (scan.convincing() || gbErrors); };

    for (;;) {
        if (reading == Reading::Gb18030) {
            gb18030::Decoder decoder;
            qsizetype used = 0;
            // reserve first: resize alone would round the block up to a
            // power of two, a quarter of a gigabyte for a million records.
            text.reserve(qsizetype(source.size) + 3);
            text.resize(qsizetype(source.size) + 3);
            while (got > 0) {
                if (text.size() < used + got + 3)
                    text.resize(used + got + 3); // the file grew while we read it
                used += decoder.decode(QByteArrayView(chunk.constData(), got),
                                       reinterpret_cast<char16_t *>(text.data()) + used);
                if (!next())
                    return std::nullopt;
            }
            if (text.size() < used + 1)
                text.resize(used + 1);
            const qsizetype cutOff = decoder.finish(reinterpret_cast<char16_t *>(text.data()) + used);
            text.truncate(used + cutOff);
            out.decodeErrors = decoder.hadErrors();
        } else if (reading == Reading::Utf8) {
            Utf8Feed decoder;
            text.reserve(qsizetype(source.size) + 2);
            bool notUtf8 = false;
            while (got > 0) {
                if (guessing && !scan.valid()) {
                    notUtf8 = true;
                    break;
                }
                decoder.decode(QByteArrayView(chunk.constData(), got), text);
                if (!next())
                    return std::nullopt;
            }
            if (notUtf8) {
                if (!restart(Reading::Gb18030))
                    return std::nullopt;
                continue;
            }
            out.decodeErrors = decoder.finish(text);
        } else {
            QStringDecoder decoder(reading == Reading::Utf16Le ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
            text.reserve(qsizetype(source.size / 2) + 1);
            qint64 total = 0;
            while (got > 0) {
                total += got;
                text.append(decoder.decode(QByteArrayView(chunk.constData(), got)));
                if (!next())
                    return std::nullopt;
            }
            // The converter keeps an odd last byte to itself, without a word.
            const bool oddByte = total % 2 != 0;
            if (oddByte)
                text.append(QChar::ReplacementCharacter);
            const bool unpaired = replaceUnpairedSurrogates(text);
            out.decodeErrors = decoder.hasError() || oddByte || unpaired;
            break;
        }
        if (reading == Reading::Gb18030 && utf8Instead(out.decodeErrors)) {
            out.decodeErrors = false;
            if (!restart(Reading::Utf8))
                return std::nullopt;
            continue;
        }
        break;
    }
    out.encoding = reading == Reading::Utf8      ? TextEncoding::Utf8
                   : reading == Reading::Gb18030 ? TextEncoding::Gb18030
                                                 : TextEncoding::Utf16;
    out.guessedUtf8 = reading == Reading::Utf8 && (guessing || known == KnownEncoding::Utf8);
    return out;
}

QString decodeGb18030(QByteArrayView bytes, bool *errors)
{
    if (errors)
        *errors = false;
    if (bytes.isEmpty())
        return {};
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    if (std::all_of(p, p + bytes.size(), [](unsigned char b) { return b < 0x80; }))
        return QString::fromLatin1(bytes);
    QString text;
    gb18030::Decoder decoder;
    text.resize(bytes.size() + 3);
    auto *out = reinterpret_cast<char16_t *>(text.data());
    const qsizetype n = decoder.decode(bytes, out);
    text.truncate(n + decoder.finish(out + n));
    if (errors)
        *errors = decoder.hadErrors();
    return text;
}

bool encodeGb18030(QStringView text, QByteArray &out)
{
    return gb18030::encode(text, out);
}

} // namespace pellaro
