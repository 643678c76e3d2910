#pragma once
// Traces about a connection begin with the side they come from: "-> " on
// the accepting side (a listening endpoint, an accepted transport) and
// "<- " on the connecting side.

inline const char* DirectionMark(bool acceptingSide) {
    return acceptingSide ? "-> " : "<- ";
}
