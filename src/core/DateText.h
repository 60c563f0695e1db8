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

// The record file's form of a date read from elsewhere: "y/m/d", with the
// time of day after a space when it is not midnight ("2026/12/10 9:30:00").
QString dateValueText(QDate date, int secondsOfDay);

// A date cell of a table a spreadsheet wrote, read by value.
struct SheetDate
{
    enum class Kind {
        Empty,
        Read,         // date and time are the cell's
        TwoDigitYear, // only a reading: the century was added (date and time)
        Unreadable,
    };
    Kind kind = Kind::Empty;
    QDate date;
    int secondsOfDay = 0;
};

// Reads "2026/12/11", "2026-12-11", "2026.12.11", "2026年12月11日" (each with
// an optional time of day), "12/11/2026" (month first, as spreadsheets in
// English write it) and a spreadsheet's serial day number ("46367", with a
// fraction for the time). A year of two digits ("26年12月11日", "12/11/26",
// "26-12-11") is read in the century that puts it nearest `today`, and said
// to be a reading; a year of one or three digits is not read at all.
SheetDate readSheetDate(QStringView text, QDate today);

} // namespace pellaro
