#pragma once

/// The last step of main(), once ExitInstance has stopped every thread: flushes the standard
/// streams (the log writes each line as it comes) and ends the process with `code`, leaving the
/// data tree and Qt's objects to the system instead of freeing them piece by piece (a loaded study
/// is gigabytes in thousands of records: up to half a second on a busy machine). Builds with
/// AddressSanitizer return `code` instead, so that main() returns and the leak check still runs.
/// When a worker was left running (`workersStopped` false), every build ends the process here:
/// static destructors would wait for it or free what it still uses.
int EndProcess(int code, bool workersStopped = true);
