#pragma once

namespace pellaro {

class RecordTable;

// Renumbers the rows so that row i shows the number i.
void PaiXu(RecordTable &table);

// Makes the record in the last row the first one and moves every other
// record one row down; row numbers stay where they are. Does nothing on an
// empty table.
void MoveLastToTop(RecordTable &table);

} // namespace pellaro
