/*
 * Defines the process-wide comparison mode, initially ignoring ASCII case.
 */
#include "support/strings/case_mode.h"

int CaseMode = 1;
