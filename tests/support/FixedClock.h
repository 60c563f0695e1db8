#pragma once

#include "core/Clock.h"

namespace pellaro::testing {

// A clock whose today moves only when told.
class FixedClock : public Clock
{
public:
    explicit FixedClock(QDate day) : m_day(day) {}
    QDate today() const override { return m_day; }
    void setToday(QDate day) { m_day = day; }

private:
    QDate m_day;
};

// Fixes today for as long as it lives, then puts the previous clock back.
class ScopedClock
{
public:
    explicit ScopedClock(QDate day);
    ~ScopedClock();
    ScopedClock(const ScopedClock &) = delete;
    ScopedClock &operator=(const ScopedClock &) = delete;

    void setToday(QDate day) { m_clock.setToday(day); }

private:
    FixedClock m_clock;
    const Clock *m_previous;
};

} // namespace pellaro::testing
