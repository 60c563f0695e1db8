#pragma once

#include <QtGlobal>

namespace pellaro {

// Asks the system to back a fresh buffer with memory now, in one call,
// instead of one page fault for every page as it is first written: for the
// file's bytes at load, where those faults cost about as much as the read.
// Where the system cannot, nothing happens.
void prefault(void *data, qsizetype size);

} // namespace pellaro
