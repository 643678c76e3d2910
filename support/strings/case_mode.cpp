#include "strings/case_mode.h"

int CaseMode = 1;
