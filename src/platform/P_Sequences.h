#pragma once
// Sequences of the embedded database.
//
// A draw must never fail because another thread is writing, must never hand out a number twice
// (not even after the caller's transaction rolls back), and must cost far less than a disk sync.
// So numbers are not drawn by the connection that runs the statement: one allocator per process
// reserves blocks of numbers in a file of its own ("sequences.db" beside the schema files, which
// ordinary connections never attach), each reservation committed and synced before any number of
// the block is handed out, and hands the numbers out from memory. Several processes on one folder
// reserve disjoint blocks. Numbers left in a block when the process ends are given back when no
// other process has reserved after it, so an orderly stop leaves no gap.
//
// A sequence exists when the schema declared it (a row of main.zelta_sequences, whose value is
// the last number drawn before this allocator took the sequence over).
#include "P_Exception.h"

#include <QString>

namespace pa {

// The next value of `name` (lower case, schema-qualified) in the database folder `folder`.
// Throws EDatabaseError: kind Busy when the sequence file stayed locked past the busy timeout,
// kind Statement with "does not exist" when the schema never declared the sequence.
qint64 nextSequenceValue(const QString& folder, const QString& name);

// Numbers reserved per block (a setting for tests and benchmarks; at least 1).
void setSequenceBlockSize(int size);

// Gives back what is left of this process's blocks (also done when the process ends).
void releaseSequenceBlocks();

} // namespace pa
