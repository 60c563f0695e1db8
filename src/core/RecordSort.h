#pragma once

#include "core/RecordTable.h"

#include <QtGlobal>

#include <vector>

namespace pellaro {

enum class SortOrder { File, Ascending, Descending };

// Puts table positions in a column's order (dates as dates, numbers as
// numbers, then text with Latin letters in either case together, empty cells
// last); SortOrder::File is the positions' own order. Equal cells keep it.
void sortTablePositions(const RecordTable &table, std::vector<quint32> &positions, int column, SortOrder order);

} // namespace pellaro
