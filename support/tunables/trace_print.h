#pragma once
// Debug trace output. Callers test the level of their category
// (TunableValue) before formatting.

// Formats like printf and writes to standard output, or to the calling
// thread's trace sink when one is installed.
void TracePrint(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
