#pragma once

// Keeps the process's memory, which holds keys and plain passwords while it runs, away from other
// programs: no core dump is written, and on Linux other processes of the same user cannot attach to it or
// read /proc/<pid>/mem. The process itself can still read its own memory.
void hardenProcess();
