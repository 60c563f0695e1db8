/*
 * Builds one long string from many appends by writing into a zero-filled buffer at a 1-based byte
 * position. CatString copies a piece there and advances the position, growing the buffer through
 * AllocateBuffer when the free bytes run out; GetString returns what lies before it. A failed
 * append leaves text, position and count as they were.
 */
#include "core/TextAccumulator.h"

#include <cstring>
#include <new>

namespace pellaro {

TextAccumulator::TextAccumulator()
{
    m_buffExpandStepBytes = DefaultExpandStepBytes;
    AllocateBuffer(DefaultBufferBytes, true);
    m_charCount = 0;
}

TextAccumulator::~TextAccumulator()
{
    m_buff.clear();
    m_buffLength = 0;
    m_buffNextUsePtr = 1;
    m_charCount = 0;
}

bool TextAccumulator::AllocateBuffer(qint32 bufLength, bool putNextPtrTo1)
{
    if (bufLength <= 0)
        return false;
    try {
        const qsizetype oldChars = m_buff.size();
        // Rounds up so that an odd byte length still has a whole QChar under its last byte: 10241
        // bytes take 5121.
        const qsizetype chars = (qsizetype(bufLength) + 1) / 2;
        m_buff.resize(chars);
        if (chars > oldChars)
            std::memset(bytes() + oldChars * 2, 0, size_t(chars - oldChars) * 2);
    } catch (const std::bad_alloc &) {
        return false; // out of memory: keep the buffer we had
    }
    m_buffLength = bufLength;
    if (putNextPtrTo1 || m_buffNextUsePtr < 1)
        m_buffNextUsePtr = 1;
    return true;
}

bool TextAccumulator::CatString(QStringView addString)
{
    // 64-bit arithmetic so a huge piece cannot wrap the 32-bit limits below.
    const qint64 n = qint64(addString.size()) * 2;
    if (m_buffNextUsePtr < 1 || m_buffNextUsePtr > qint64(m_buffLength) + 1)
        return false; // position written out of range through the property
    const qint64 free = qint64(m_buffLength) - (m_buffNextUsePtr - 1);
    if (n > free) {
        if (m_buffLength > MaxBufferBytes - n)
            return false;
        if (m_buffExpandStepBytes <= 0)
            return false;
        qint64 grow = m_buffExpandStepBytes;
        // Runs until the room exceeds the piece, not just equals it: with 10240 bytes free and a
        // step of 1000, a piece of 12240 bytes grows the buffer by 3000, not 2000.
        while (free + grow <= n) {
            grow += m_buffExpandStepBytes;
            if (grow > MaxBufferBytes - m_buffExpandStepBytes)
                return false;
        }
        if (qint64(m_buffLength) + grow > MaxBufferBytes)
            return false;
        if (!AllocateBuffer(qint32(m_buffLength + grow), false))
            return false;
        if (m_buffNextUsePtr - 1 + n > m_buffLength)
            return false;
    }
    if (n > 0)
        std::memcpy(bytes() + (m_buffNextUsePtr - 1), addString.data(), size_t(n));
    m_buffNextUsePtr += qint32(n);
    m_charCount += qint32(addString.size());
    return true;
}

bool TextAccumulator::GetString(QString &RetString, bool IsPreview)
{
    if (m_buffLength <= 0 || m_buffNextUsePtr <= 1) {
        RetString.clear();
        return true;
    }
    const qint32 used = m_buffNextUsePtr - 1;
    if (IsPreview) {
        RetString = QString(m_buff.constData(), used / 2);
        return true;
    }
    // Trimmed, not copied: the string shares the buffer, and a later append
    // (which must grow it) takes a copy of its own.
    m_buff.resize((qsizetype(used) + 1) / 2);
    m_buffLength = used;
    // An odd position ends in half a character, which is left out: 5 used bytes keep 3 characters
    // in the buffer but return 2.
    RetString = used % 2 == 0 ? m_buff : m_buff.left(used / 2);
    return true;
}

void TextAccumulator::Clear()
{
    // A fresh buffer, because a string returned by GetString may still share the old one; the byte
    // length stays.
    m_buff = QString();
    if (m_buffLength > 0)
        m_buff = QString((qsizetype(m_buffLength) + 1) / 2, QChar(0));
    m_buffNextUsePtr = 1;
    m_charCount = 0;
}

qint32 TextAccumulator::StringLenB() const
{
    return m_buffNextUsePtr - 1;
}

qint32 TextAccumulator::StringLen(bool forceFromGetStr)
{
    if (forceFromGetStr) {
        QString s;
        // Recounting matters after setBuffNextUsePtr, which moves the end of the text without
        // touching m_charCount; a preview leaves the buffer untrimmed.
        GetString(s, true);
        m_charCount = qint32(s.size());
    }
    return m_charCount;
}

} // namespace pellaro
