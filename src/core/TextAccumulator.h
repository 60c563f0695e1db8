#pragma once

#include <QString>
#include <QStringView>

namespace pellaro {

// A growable UTF-16 text buffer: many small appends, one string at the end.
// Positions and sizes are in bytes and 1-based, as the record file's writer
// expects; growth happens in whole multiples of BuffExpandStepBytes.
class TextAccumulator
{
public:
    static constexpr qint32 DefaultExpandStepBytes = 1048576;
    static constexpr qint32 DefaultBufferBytes = 10240;
    static constexpr qint64 MaxBufferBytes = 2147483646;

    TextAccumulator();
    ~TextAccumulator();
    TextAccumulator(const TextAccumulator &) = delete;
    TextAccumulator &operator=(const TextAccumulator &) = delete;

    bool AllocateBuffer(qint32 bufLength, bool putNextPtrTo1);
    bool CatString(QStringView addString);
    bool GetString(QString &RetString, bool IsPreview);
    void Clear();
    qint32 StringLenB() const;
    qint32 StringLen(bool forceFromGetStr);
    qint32 BuffNextUsePtr() const { return m_buffNextUsePtr; }
    void setBuffNextUsePtr(qint32 vNewValue) { m_buffNextUsePtr = vNewValue; }
    qint32 BuffExpandStepBytes() const { return m_buffExpandStepBytes; }
    void setBuffExpandStepBytes(qint32 vNewValue) { m_buffExpandStepBytes = vNewValue; }

    // The allocated size in bytes; exposed so growth can be checked.
    qint32 BuffLength() const { return m_buffLength; }

private:
    char *bytes() { return reinterpret_cast<char *>(m_buff.data()); }

    // The bytes live in a string's buffer, so that GetString can hand the
    // text over without copying it.
    QString m_buff;
    qint32 m_buffLength = 0;
    qint32 m_buffNextUsePtr = 1;
    qint32 m_buffExpandStepBytes = DefaultExpandStepBytes;
    qint32 m_charCount = 0;
};

} // namespace pellaro
