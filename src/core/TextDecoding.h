#pragma once

#include <QByteArrayView>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace pellaro {

// How a record file's bytes turn into text: GB18030 unless a byte-order mark
// says otherwise or the whole file shows it is UTF-8.

enum class TextEncoding { Gb18030, Utf8, Utf16 };

// The bytes a decode asks for at a time.
constexpr qint64 DecodeBlockBytes = 4 << 20;

// Where the decoder gets its bytes.
struct ByteSource
{
    // The size the file is expected to have, so the text is sized once.
    qint64 size = 0;
    // Fills `data` with up to `maxSize` bytes; returns how many, 0 at the
    // end, -1 on failure. A short block is not the end.
    std::function<qint64(char *data, qint64 maxSize)> read;
    // Back to the first byte, for a second pass; false on failure.
    std::function<bool()> rewind;
};

// The text of a file and what decoding it found out.
struct DecodedText
{
    QString text;
    TextEncoding encoding = TextEncoding::Gb18030;
    // Some bytes made no character: they are U+FFFD in the text, by the
    // same rules as ICU's converter, and nothing after them is lost. A character
    // cut off by the end of the file is one U+FFFD.
    bool decodeErrors = false;
    // Read as UTF-8 without a byte-order mark: the bytes made a much better
    // case for UTF-8 than for GB18030, but it was a judgement.
    bool guessedUtf8 = false;
};

// Reads bytes, a block at a time, as UTF-8 exactly as QStringDecoder judges
// it, and gathers how strongly they speak for UTF-8 against GB18030.
class Utf8Scanner
{
public:
    // Distinct characters of three or four bytes that make a file of valid
    // UTF-8 count as UTF-8 rather than GB18030. Two GB18030 characters can
    // form one such UTF-8 character (e.g. "峤膘" starts E1 BD B1) only in
    // about one Chinese word in a thousand, and every other run of non-ASCII
    // bytes in the file must then be valid UTF-8 too, which each passes about
    // one time in six. Five distinct ones need at least three such unlikely
    // words (below one in a hundred million), while a record or two typed in
    // UTF-8 has five different Chinese characters. They must be distinct
    // because a buyer's name is repeated in every record of theirs; two-byte
    // characters never count, as a common character like "小" (D0 A1) is one.
    static constexpr int ConvincingCharacters = 5;

    // Scans the next block; stops looking once the bytes are not UTF-8.
    void feed(QByteArrayView block);
    // Marks the end of the bytes: a character cut off by it is not held
    // against them, nor counted for them.
    void finish();

    bool valid() const { return m_valid; }
    // Valid and with enough distinct long characters to outweigh GB18030.
    bool convincing() const { return m_valid && m_distinctCount >= ConvincingCharacters; }
    bool cutOffAtEnd() const { return m_cutOff; }
    int distinctLongCharacters() const { return m_distinctCount; }

private:
    void countLong(char32_t c);

    bool m_valid = true;
    bool m_cutOff = false;
    // The character in progress across a block boundary.
    int m_needed = 0;                     // continuation bytes still to come
    int m_length = 0;                     // its length in bytes
    unsigned m_low = 0x80, m_high = 0xBF; // the range of the next byte
    char32_t m_value = 0;
    std::array<char32_t, ConvincingCharacters> m_distinct{};
    int m_distinctCount = 0;
};

// Decodes everything `source` holds, a block at a time, so the raw bytes
// never sit in memory beside the text.
//
// A byte-order mark decides: UTF-8 (EF BB BF), UTF-16 LE (FF FE) or UTF-16 BE
// (FE FF). Without one the file is GB18030, unless the whole file is valid
// UTF-8 and either Utf8Scanner finds it convincing or it is not valid
// GB18030; when both readings are valid and the evidence is thin, GB18030
// wins. The file is scanned for UTF-8 while it is decoded as GB18030 (or as
// UTF-8 when the first block is already convincing), and is read a second
// time only when the rest of it overturns that first reading.
//
// `known` skips all of that when the caller has decided already: GB18030
// (the program's own last save, even if it happens to begin like a
// byte-order mark or look like UTF-8), or UTF-8 without a mark (the caller
// scanned the whole file; the text is still marked as guessed).
//
// Returns nothing when the source fails.
enum class KnownEncoding { Unknown, Gb18030, Utf8 };
std::optional<DecodedText> decodeText(const ByteSource &source, KnownEncoding known = KnownEncoding::Unknown);

// The text of GB18030 bytes (one cell, or any piece that starts and ends
// between characters), as decodeText reads them. `errors` is set when some
// bytes made no character.
QString decodeGb18030(QByteArrayView bytes, bool *errors = nullptr);

// Appends the GB18030 bytes of `text` to `out`. Returns false when some
// character cannot be saved (an unpaired surrogate); it is then U+FFFD in
// `out`.
bool encodeGb18030(QStringView text, QByteArray &out);

} // namespace pellaro
