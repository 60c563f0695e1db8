/*
 * Serves the system's local date and time through one shared clock that can be swapped at run
 * time.
 */
#include "core/Clock.h"

namespace pellaro {

namespace {
// Not owned: a replacement must stay alive until another, or nullptr, is set.
const Clock *g_clock = nullptr;
}

QDate Clock::today() const
{
    return QDate::currentDate();
}

QDateTime Clock::now() const
{
    return QDateTime::currentDateTime();
}

const Clock &Clock::instance()
{
    static const Clock systemClock;
    return g_clock ? *g_clock : systemClock;
}

void Clock::setInstance(const Clock *clock)
{
    g_clock = clock;
}

} // namespace pellaro
