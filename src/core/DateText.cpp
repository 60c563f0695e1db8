/*
 * Turns dates into the record file's text and reads them back, by two separate routes.
 * parseDateText walks the text once with a shared position that readNumber, atDigit and skipSpaces
 * move or test, and gives a Julian day for cheap comparison. readSheetDate matches a spreadsheet
 * cell against patterns in a fixed order, then passes the captures through fullYear, timeOf and
 * sheetDate, which settle century, time and validity. The current day is always handed in, so a
 * two-digit year reads the same for the same `today`.
 */
#include "core/DateText.h"

#include <QRegularExpression>
#include <QTime>

#include <cmath>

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

// Needed after readNumber, which stops quietly at maxDigits: a digit still waiting means the
// number was too long, so "20261/2/3" is refused instead of being read as year 2026.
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

// `out` is written only once every check has passed, so a failed read leaves it untouched; with a
// null `out` the text is only tested.
bool parseDateText(QStringView s, DateValue *out)
{
    // Hand-written rather than QDate::fromString: the due check runs this over
    // every record, and a general parser costs far more than the file's decoding.
    qsizetype pos = 0;
    skipSpaces(s, pos);
    int y = 0, m = 0, d = 0;
    // A short year is taken literally here: "26/12/16" is the year 26, with no century added as
    // fullYear does.
    if (!readNumber(s, pos, 4, y) || atDigit(s, pos))
        return false;
    if (pos >= s.size())
        return false;
    const char16_t sep = s[pos].unicode();
    // 2026/12/16 and 2026-12-16 as the program writes and reads them;
    // 2026.12.16 and 2026年12月16日 as people type them by hand.
    if (sep != u'/' && sep != u'-' && sep != u'.' && sep != u'年')
        return false;
    // Both separators must agree, so "2026/12-16" is refused.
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
    // A time counts only if at least one space was skipped; trailing spaces alone end the text and
    // leave midnight.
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
    // The month must be in range before it indexes daysIn below.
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
        // January and February (a = 1) count as months 10 and 11 of the year before, which puts
        // the leap day at the year's end. For 2026/12/16: a = 0, yy = 6826, mm2 = 9, giving day
        // 2461391, the same count as QDate::toJulianDay.
        const qint64 yy = y + 4800 - a;
        const qint64 mm2 = m + 12 * a - 3;
        out->julianDay = d + (153 * mm2 + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
        out->secondsOfDay = secs;
    }
    return true;
}

QString dateValueText(QDate date, int secondsOfDay)
{
    QString text = dateToText(date);
    if (secondsOfDay > 0)
        text += u' ' + QTime::fromMSecsSinceStartOfDay(secondsOfDay * 1000).toString(QStringLiteral("H:mm:ss"));
    return text;
}

namespace {

// The time of day a date may carry: "13:05", "13:05:00", "13:05:00.000".
#define PELLARO_TIME_PART "(?:[ T]+(\\d{1,2}):(\\d{2})(?::(\\d{2})(?:\\.\\d+)?)?)?"

// The year as the cell has it: four digits are the year, two a year of the
// century nearest today, any other count no year at all.
bool fullYear(const QString &digits, QDate today, int *year, bool *twoDigits)
{
    *twoDigits = digits.size() == 2;
    if (digits.size() == 4) {
        *year = digits.toInt();
        return *year >= 1;
    }
    if (!*twoDigits)
        return false;
    const int y = digits.toInt();
    // With today in 2026, "80" starts as 2080 (54 years off) and becomes 1980 (46 off). "76" is 50
    // years from both 2076 and 1976, and the strict comparison keeps 2076.
    const int century = today.year() / 100 * 100;
    int best = century + y;
    for (int c : {century - 100, century + 100}) {
        if (std::abs(c + y - today.year()) < std::abs(best - today.year()))
            best = c + y;
    }
    *year = best;
    return true;
}

// `first` is the hour's capture, with minutes and seconds in the next two. No hour means midnight;
// missing seconds convert from an empty capture to 0, and a fraction of a second is dropped.
bool timeOf(const QRegularExpressionMatch &m, int first, int *seconds)
{
    *seconds = 0;
    if (m.captured(first).isEmpty())
        return true;
    const int h = m.captured(first).toInt(), min = m.captured(first + 1).toInt(), sec = m.captured(first + 2).toInt();
    if (h > 23 || min > 59 || sec > 59)
        return false;
    *seconds = h * 3600 + min * 60 + sec;
    return true;
}

SheetDate sheetDate(int y, int m, int d, int seconds, bool twoDigits)
{
    SheetDate out;
    // QDate does the calendar check, so 2026/2/30 comes out invalid.
    const QDate date(y, m, d);
    if (!date.isValid()) {
        out.kind = SheetDate::Kind::Unreadable;
        return out;
    }
    out.kind = twoDigits ? SheetDate::Kind::TwoDigitYear : SheetDate::Kind::Read;
    out.date = date;
    out.secondsOfDay = seconds;
    return out;
}

} // namespace

SheetDate readSheetDate(QStringView cell, QDate today)
{
    // The \2 demands the same separator twice. Years of one or three digits match on purpose of
    // the pattern's width and are then turned down by fullYear.
    static const QRegularExpression yearFirst(
        QStringLiteral("^(\\d{1,4})([/.-])(\\d{1,2})\\2(\\d{1,2})" PELLARO_TIME_PART "$"));
    static const QRegularExpression chinese(
        QStringLiteral("^(\\d{1,4}) *年 *(\\d{1,2}) *月 *(\\d{1,2}) *日?" PELLARO_TIME_PART "$"));
    static const QRegularExpression monthFirst(
        QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{4}|\\d{2})" PELLARO_TIME_PART "$"));
    static const QRegularExpression serial(QStringLiteral("^(\\d{5})(\\.\\d+)?$"));
    const QString text = cell.trimmed().toString();
    SheetDate out;
    if (text.isEmpty())
        return out;
    out.kind = SheetDate::Kind::Unreadable;
    int year = 0, seconds = 0;
    bool twoDigits = false;
    // "12/11/26" could be either order; spreadsheets in English write the
    // month first, so that reading comes first.
    if (const auto m = monthFirst.match(text); m.hasMatch()) {
        if (fullYear(m.captured(3), today, &year, &twoDigits) && timeOf(m, 4, &seconds)) {
            const SheetDate read = sheetDate(year, m.captured(1).toInt(), m.captured(2).toInt(), seconds, twoDigits);
            // An impossible month-first reading with a two-digit year gets a second chance:
            // "26/12/11" has no month 26, so it goes on to yearFirst and becomes 2026/12/11. With
            // four digits the year's place is certain, so "13/12/2026" stays unreadable.
            if (read.kind != SheetDate::Kind::Unreadable || m.captured(3).size() == 4)
                return read;
        }
    }
    for (const QRegularExpression *form : {&yearFirst, &chinese}) {
        const auto m = form->match(text);
        if (!m.hasMatch())
            continue;
        // yearFirst captures its separator as group 2, which moves month, day and time one group
        // further than in the Chinese form.
        const int monthAt = form == &yearFirst ? 3 : 2;
        if (!fullYear(m.captured(1), today, &year, &twoDigits) || !timeOf(m, monthAt + 2, &seconds))
            return out;
        return sheetDate(year, m.captured(monthAt).toInt(), m.captured(monthAt + 1).toInt(), seconds, twoDigits);
    }
    if (const auto m = serial.match(text); m.hasMatch()) {
        // Days since 1899-12-30, as every spreadsheet counts them; only
        // numbers that make a date of these times (1950 to 2199).
        const double value = text.toDouble();
        if (value < 18264 || value >= 109575)
            return out;
        const double whole = std::floor(value);
        // 46367.5 gives 43200 seconds, noon on 2026/12/11. A fraction just under 1 can round up to
        // 86400, which the qMin below holds at 23:59:59 of the same day.
        const int secs = int(std::lround((value - whole) * 86400.0));
        const QDate date = QDate(1899, 12, 30).addDays(qint64(whole));
        return sheetDate(date.year(), date.month(), date.day(), qMin(secs, 86399), false);
    }
    return out;
}

#undef PELLARO_TIME_PART

} // namespace pellaro
