#pragma once
// One catalog entry: a 32-bit code and a constant format text.
//
// Code layout, low bits first: sub-code (10 bits), subsystem (6), generic
// class (8), argument count (4), severity (4). The low 16 bits are the
// message's unique code; two entries are the same message when subsystem and
// sub-code agree.

#include <cstdint>

enum ErrorSeverity {
    SeverityEmpty = 0,
    SeverityInfo = 1,
    SeverityWarning = 2,
    SeverityFailed = 3,
    SeverityFatal = 4,
};

struct MessageDef {
    uint32_t code;
    const char* fmt;

    constexpr int SubCode() const { return static_cast<int>(code & 0x3ff); }
    constexpr int Subsystem() const { return static_cast<int>((code >> 10) & 0x3f); }
    constexpr int UniqueCode() const { return static_cast<int>(code & 0xffff); }
    constexpr int Generic() const { return static_cast<int>((code >> 16) & 0xff); }
    constexpr int ArgCount() const { return static_cast<int>((code >> 24) & 0xf); }
    constexpr int Severity() const { return static_cast<int>((code >> 28) & 0xf); }
};
