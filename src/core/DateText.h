#pragma once

#include <QDate>
#include <QString>
#include <QStringView>

namespace pellaro {

// Dates are stored as year/month/day without leading zeros ("2026/12/16"),
// whatever the machine's locale, so a record file moves between machines.
QString dateToText(QDate date);

// A date read back from a cell, with the time of day it may carry.
struct DateValue
{
    qint64 julianDay = 0;
    int secondsOfDay = 0; // 0 means midnight
};

// Reads a date as the program writes it, "y/m/d", and as people type it:
// "y-m-d", "y.m.d" or "y年m月d日" (the 日 may be left out), with a year of up
// to four digits and a month and day of up to two. A time of day ("h:mm" or
// "h:mm:ss") may follow after a space; surrounding spaces are allowed.
// Returns false for anything else, including impossible dates such as
// 2026/2/30.
bool parseDateText(QStringView text, DateValue *out);

} // namespace pellaro
