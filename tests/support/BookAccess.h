#pragma once

#include "core/OrderBook.h"

namespace pellaro::testing {

// The order book's table behind its back, for tests that need a state no
// command makes: a change in memory the file does not hold, a cell another
// program wrote. Nothing is saved, counted or noted in the history.
class BookAccess
{
public:
    static RecordTable &table(OrderBook &book) { return book.m_table; }
};

} // namespace pellaro::testing
