#pragma once
// A stretch of units common to both sequences: [s1, e1) of the first equals
// [s2, e2) of the second, unit by unit.

struct CommonRun {
    int s1;
    int e1;
    int s2;
    int e2;
};
