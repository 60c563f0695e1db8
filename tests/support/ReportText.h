#pragma once

// What the user would read of a load's, a save's or a command's reports,
// for tests that look for a name or a reason in it.

#include "core/OrderBook.h"
#include "core/RecordFile.h"
#include "gui/BookTexts.h"

namespace pellaro {

inline QString errorText(const StoreResult &r)
{
    return r.ok ? QString() : reportText(r.error);
}

inline QString noticeText(const StoreResult &r)
{
    return reportTexts(r.notices).join(u'\n');
}

inline QString joinedText(const Reports &reports)
{
    return reportTexts(reports).join(u'\n');
}

} // namespace pellaro
