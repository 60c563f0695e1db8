#include "core/DateText.h"

namespace pellaro {

QString dateToText(QDate date)
{
    return QString::number(date.year()) + u'/' + QString::number(date.month()) + u'/' + QString::number(date.day());
}

namespace {

// Reads 1..maxDigits decimal digits at pos.
bool readNumber(QStringView s, qsizetype &pos, int maxDigits, int &value)
{
    int digits = 0;
    value = 0;
    while (pos < s.size() && digits < maxDigits) {
        const char16_t c = s[pos].unicode();
        if (c < u'0' || c > u'9')
            break;
        value = value * 10 + (c - u'0');
        ++pos;
        ++digits;
    }
    return digits > 0;
}

bool atDigit(QStringView s, qsizetype pos)
{
    return pos < s.size() && s[pos].unicode() >= u'0' && s[pos].unicode() <= u'9';
}

void skipSpaces(QStringView s, qsizetype &pos)
{
    while (pos < s.size() && s[pos].unicode() == u' ')
        ++pos;
}

} // namespace

bool parseDateText(QStringView s, DateValue *out)
{
    // Hand-written rather than QDate::fromString: the due check runs this over
    // every record, and a general parser costs far more than the file's decoding.
    qsizetype pos = 0;
    skipSpaces(s, pos);
    int y = 0, m = 0, d = 0;
    if (!readNumber(s, pos, 4, y) || atDigit(s, pos))
        return false;
    if (pos >= s.size())
        return false;
    const char16_t sep = s[pos].unicode();
    // 2026/12/16 and 2026-12-16 as the program writes and reads them;
    // 2026.12.16 and 2026年12月16日 as people type them by hand.
    if (sep != u'/' && sep != u'-' && sep != u'.' && sep != u'年')
        return false;
    const char16_t secondSep = sep == u'年' ? u'月' : sep;
    ++pos;
    if (!readNumber(s, pos, 2, m) || atDigit(s, pos) || pos >= s.size() || s[pos].unicode() != secondSep)
        return false;
    ++pos;
    if (!readNumber(s, pos, 2, d) || atDigit(s, pos))
        return false;
    if (sep == u'年' && pos < s.size() && s[pos].unicode() == u'日')
        ++pos;
    int secs = 0;
    const qsizetype afterDate = pos;
    skipSpaces(s, pos);
    if (pos < s.size() && pos > afterDate) {
        int hh = 0, mm = 0, ss = 0;
        if (!readNumber(s, pos, 2, hh) || atDigit(s, pos) || pos >= s.size() || s[pos].unicode() != u':')
            return false;
        ++pos;
        if (!readNumber(s, pos, 2, mm) || atDigit(s, pos))
            return false;
        if (pos < s.size() && s[pos].unicode() == u':') {
            ++pos;
            if (!readNumber(s, pos, 2, ss) || atDigit(s, pos))
                return false;
        }
        if (hh > 23 || mm > 59 || ss > 59)
            return false;
        secs = hh * 3600 + mm * 60 + ss;
        skipSpaces(s, pos);
    }
    if (pos != s.size())
        return false;
    if (y < 1 || m < 1 || m > 12 || d < 1)
        return false;
    static const int daysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    const int maxDay = (m == 2 && leap) ? 29 : daysIn[m - 1];
    if (d > maxDay)
        return false;
    if (out) {
        // Julian day number of a Gregorian date (Fliegel and Van Flandern).
        const qint64 a = (14 - m) / 12;
        const qint64 yy = y + 4800 - a;
        const qint64 mm2 = m + 12 * a - 3;
        out->julianDay = d + (153 * mm2 + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
        out->secondsOfDay = secs;
    }
    return true;
}

} // namespace pellaro
