#pragma once
// Debug trace output. Callers test the level of their category
// (TunableValue) before formatting, e.g.
//     if (TunableValue(DebugNet) > 0) TracePrint("%s connected\n", name);

#include <cstdarg>

// Formats like printf and writes to standard output, or to the calling
// thread's trace sink when one is installed (see tunables/trace_sink.h).
// A text that cannot be formatted at all is dropped.
void TracePrint(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The same with an argument list; args is left untouched (copied per use).
void TracePrintV(const char* fmt, va_list args) __attribute__((format(printf, 1, 0)));
