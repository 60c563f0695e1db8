/*
 * Swaps the shared clock, reading the old pointer before replacing it; nested ones must end newest
 * first.
 */
#include "support/FixedClock.h"

namespace pellaro::testing {

ScopedClock::ScopedClock(QDate day) : m_clock(day), m_previous(&Clock::instance())
{
    Clock::setInstance(&m_clock);
}

ScopedClock::~ScopedClock()
{
    Clock::setInstance(m_previous);
}

} // namespace pellaro::testing
