#pragma once

#include <QDate>

namespace pellaro {

// Where "today" comes from. The program uses the system clock; tests fix the day.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDate today() const;

    // The clock every window asks; never null.
    static const Clock &instance();
    // Replaces the clock (tests); nullptr restores the system clock.
    static void setInstance(const Clock *clock);
};

class FixedClock : public Clock
{
public:
    explicit FixedClock(QDate day) : m_day(day) {}
    QDate today() const override { return m_day; }
    void setToday(QDate day) { m_day = day; }

private:
    QDate m_day;
};

} // namespace pellaro
