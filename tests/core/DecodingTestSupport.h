#pragma once

// Shared by the decoding tests: text in other encodings, and a byte source
// that hands out blocks of chosen sizes and can fail.

#include "RecordFileTestSupport.h"

#include "core/TextDecoding.h"

#include <QTest>

#include <algorithm>
#include <cstring>

namespace pellaro::testing {

inline QByteArray utf8(const QString &s)
{
    return s.toUtf8();
}

inline QByteArray utf16le(QStringView s)
{
    QStringEncoder encoder(QStringConverter::Utf16LE);
    return encoder.encode(s);
}

inline QByteArray utf16be(QStringView s)
{
    QStringEncoder encoder(QStringConverter::Utf16BE);
    return encoder.encode(s);
}

inline QString encodingName(TextEncoding e)
{
    switch (e) {
    case TextEncoding::Gb18030:
        return QStringLiteral("GB18030");
    case TextEncoding::Utf8:
        return QStringLiteral("UTF-8");
    case TextEncoding::Utf16:
        return QStringLiteral("UTF-16");
    }
    return QStringLiteral("?");
}

// A file's bytes handed out at most `block` at a time, from a disk that can
// fail at a given read or on going back to the start.
struct ScriptedSource
{
    explicit ScriptedSource(const QByteArray &bytes, qint64 block = DecodeBlockBytes) : bytes(bytes), block(block) {}

    ByteSource source()
    {
        ByteSource s;
        s.size = bytes.size();
        s.read = [this](char *data, qint64 maxSize) -> qint64 {
            if (reads++ == failRead)
                return -1;
            const qint64 n = std::min({block, maxSize, qint64(bytes.size()) - position});
            std::memcpy(data, bytes.constData() + position, size_t(n));
            position += n;
            return n;
        };
        s.rewind = [this] {
            ++rewinds;
            if (failRewind)
                return false;
            position = 0;
            return true;
        };
        return s;
    }

    QByteArray bytes;
    qint64 block;
    int failRead = -1; // the read, counted from 0, that fails; -1 none
    bool failRewind = false;
    int reads = 0;
    int rewinds = 0;
    qint64 position = 0;
};

} // namespace pellaro::testing