#pragma once

#include <QDate>
#include <QDateTime>

namespace pellaro {

// Where "today" comes from. The program uses the system clock; tests and
// benchmarks put one of their own in its place.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDate today() const;
    // The time now, against which a team's server clock is checked.
    virtual QDateTime now() const;

    // The clock every window asks; never null.
    static const Clock &instance();
    // Replaces the clock; nullptr restores the system clock.
    static void setInstance(const Clock *clock);
};

} // namespace pellaro
