#pragma once

// A write past the process's file-size limit (ulimit -f) raises SIGXFSZ, which ends the program
// without a word. Each program ignores it from the start of main: the write then fails with EFBIG,
// and that failure is reported like any other (a download that fails, a journal that cannot grow).
void IgnoreFileSizeSignal();
