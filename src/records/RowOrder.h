#pragma once

namespace pellaro {

class ReportListModel;

// Renumbers the rows so that row i shows the number i.
void PaiXu(ReportListModel &table);

// Makes the record in the last row the first one and moves every other
// record one row down; row numbers stay where they are. Does nothing on an
// empty table.
void MoveLastToTop(ReportListModel &table);

} // namespace pellaro
