#pragma once

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>

namespace pellaro {

// How a record file's bytes turn into text: GB18030 unless the file says or
// shows it is UTF-8.

enum class TextEncoding { Gb18030, Utf8 };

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
    // Some bytes made no character. The converter put U+FFFD in their place,
    // except for a UTF-8 character cut off at the end, which is left out.
    bool decodeErrors = false;
    // Read as UTF-8 without a byte-order mark, and not plain ASCII: most
    // likely right, but a short GBK file can pass for UTF-8 too.
    bool guessedUtf8 = false;
};

// Whether a block reads as UTF-8 with at least one sequence of three or four
// bytes, as QStringDecoder would judge it. A sequence cut off by the end of
// the block counts as valid. Text whose only non-ASCII bytes form two-byte
// sequences does not read as UTF-8: it is just as valid GB18030.
bool readsAsUtf8(QByteArrayView block);

// Decodes everything `source` holds, a block at a time, so the raw bytes
// never sit in memory beside the text. The first block decides: a UTF-8
// byte-order mark or readsAsUtf8 means UTF-8, anything else GB18030. Starts
// again from the first byte when a later block of a file without the mark is
// not UTF-8 after all, and when the GB18030 tables meet bytes they leave to
// the converter. Returns nothing when the source fails.
std::optional<DecodedText> decodeText(const ByteSource &source);

} // namespace pellaro
