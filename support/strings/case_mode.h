#pragma once
// The process-wide comparison mode for the operations named "Cased":
//   0  exact bytes
//   1  ASCII A-Z equal to a-z (the initial value)
//   2  ordered as 1, but texts that differ only in case are ordered by their
//      exact bytes and never compare equal
// A plain integer written before use and read without locks.
extern int CaseMode;
