#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

namespace pellaro::gb18030 {

// GB18030 for the record file, from tables the program carries
// (Gb18030Tables.cpp): the bytes and characters are exactly those of the
// converter the tables were read off (ICU), broken codes included, and the
// same on every system, with or without such a converter.

class Decoder
{
public:
    // Decodes the next block into `out`, which must have room for
    // in.size() + 3 characters. A character cut off at the end of the block
    // is finished by the next call. Returns the number of characters written.
    // Bytes that make no character become U+FFFD.
    qsizetype decode(QByteArrayView in, char16_t *out);

    // Some bytes so far made no character.
    bool hadErrors() const { return m_errors; }

    // Ends the input. A character cut off by its end becomes one U+FFFD at
    // `out`. Returns the number of characters written, 0 or 1.
    qsizetype finish(char16_t *out);

private:
    unsigned char m_pending[4] = {};
    int m_pendingSize = 0;
    bool m_errors = false;
};

// Appends the GB18030 bytes of `text` to `out`. Returns false when some
// character cannot be saved (an unpaired surrogate): it is U+FFFD in `out`.
bool encode(QStringView text, QByteArray &out);

} // namespace pellaro::gb18030
