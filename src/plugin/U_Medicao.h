#pragma once
// Figures of a running station for the per-box benchmark, written when the module is unloaded.
//
// Only when PRODUCAO_AUTOMATIZADA_MEDICAO names a file. Then, while statements run, a small
// thread asks the user-interface thread every 50 ms to run an empty call and times how late it
// runs (a late call is a window that does not respond); an idle station is not asked. At LibExit
// the file gets one `name=value` per line: the process's statements, prepares, commits and time
// in the database, the latest call, each call later than 20 ms, and, about once a second, the
// counters with the heap's and SQLite's memory and the messages answered with their time in the
// station, so that a reader can keep the interval it measured. Without the variable nothing runs.

// Starts watching (once; on the user-interface thread). Does nothing without the variable.
void IniciarMedicao();
// Writes the file and stops watching.
void GravarMedicao();
