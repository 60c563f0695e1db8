#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

namespace pellaro::gb18030 {

// Table-driven GB18030 for the record file. The system's converter (ICU
// behind QStringDecoder/QStringEncoder) turns a million records over in
// about twice the time the rest of a start-up takes; these tables are built
// once from that same converter, so the bytes and characters are exactly
// its own. Anything unusual - invalid bytes, unassigned codes, an unpaired
// surrogate - is left to the converter, which also reports it as an error.

// False when the tables could not be built; callers then use the converter.
bool available();

class Decoder
{
public:
    // Decodes the next block into `out`, which must have room for
    // in.size() + 3 characters. A character cut off at the end of the block
    // is finished by the next call. Returns the number of characters written,
    // or -1 at the first byte sequence left to the converter.
    qsizetype decode(QByteArrayView in, char16_t *out);

    // False while a character cut off by the last block is unfinished.
    bool atBoundary() const { return m_pendingSize == 0; }

    // Ends the input. A character cut off by its end, the start of a code
    // the tables know, becomes one U+FFFD at `out`. Returns the number of
    // characters written, 0 or 1.
    qsizetype finish(char16_t *out);

private:
    unsigned char m_pending[4] = {};
    int m_pendingSize = 0;
};

// Appends the GB18030 bytes of `text` to `out`. Returns the number of
// characters encoded: text.size(), or the position of the first one left to
// the converter (an unpaired surrogate, including a high surrogate ending
// `text`, whose pair may follow in the next piece).
qsizetype encode(QStringView text, QByteArray &out);

} // namespace pellaro::gb18030
