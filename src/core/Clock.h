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

// Fixes today for as long as it lives (tests), then puts the previous clock back.
class ScopedClock
{
public:
    explicit ScopedClock(QDate day) : m_clock(day), m_previous(&Clock::instance()) { Clock::setInstance(&m_clock); }
    ~ScopedClock() { Clock::setInstance(m_previous); }
    ScopedClock(const ScopedClock &) = delete;
    ScopedClock &operator=(const ScopedClock &) = delete;

    void setToday(QDate day) { m_clock.setToday(day); }

private:
    FixedClock m_clock;
    const Clock *m_previous;
};

} // namespace pellaro
