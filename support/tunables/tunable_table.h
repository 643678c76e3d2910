#pragma once
// The process-wide table of named integer settings. Rows 0-27 are debug
// categories whose value is a trace level (-1: no trace); rows 28-255 are
// tunables (limits, buffer sizes, time-outs, switches) read instead of
// constants. The row number is the identity callers use.
//
// The table is written only while settings load (ApplyTunableSetting and
// ApplyTunableList, called by the settings store) and read afterwards
// without locks.

#include <cstdint>

#include "support/tunables/thread_debug.h"

struct TunableRow {
    const char* name;
    int32_t isSet;     // 0 until set from outside, then 1
    int32_t value;     // current value; starts as the default
    int32_t min;       // lowest value accepted when set
    int32_t max;       // highest value accepted when set
    int32_t multiple;  // a set value is rounded up to a multiple of this
    int32_t unit;      // factor for the suffix k/K; m/M multiplies by unit*unit
    int32_t saved;     // the value before the first set
};

constexpr int TunableRowCount = 256;

// 256 rows followed by a row whose name is null.
extern TunableRow TunableTable[TunableRowCount + 1];

// Debug categories (rows 0-27). The library traces under DebugHandle,
// DebugMap, DebugNet, DebugRecords, DebugRpc and DebugSsl.
enum DebugCategory {
    DebugDb = 0,
    DebugDiff,
    DebugDm,
    DebugDmc,
    DebugFtp,
    DebugHandle,
    DebugLbr,
    DebugMap,
    DebugNet,
    DebugOptions,
    DebugPeek,
    DebugRcs,
    DebugRecords,
    DebugRpc,
    DebugServer,
    DebugSpec,
    DebugTrack,
    DebugOb,
    DebugViewgen,
    DebugRpl,
    DebugSsl,
    DebugTime,
    DebugCluster,
    DebugZk,
    DebugLdap,
    DebugDvcs,
    DebugGraph,
    DebugGconn,
};
static_assert(DebugGconn + 1 == DebugCategoryCount, "one row per debug category");

// The tunables the client library reads.
enum TunableId {
    TunDiffSlimit1 = 52,
    TunDiffSlimit2 = 53,
    TunDiffSthresh = 54,
    TunFilesysBinaryscan = 108,
    TunFilesysBufsize = 109,
    TunFilesysDetectunicode = 112,
    TunFilesysDetectutf8 = 113,
    TunFilesysLockdelay = 114,
    TunFilesysLocktry = 115,
    TunFilesysMaketmp = 116,
    TunFilesysMaxtmp = 119,
    TunFilesysUtf8bom = 120,
    TunFilesysWindowsLfn = 122,
    TunFilesysClientNullsync = 123,
    TunLbrVerifyOut = 135,
    TunMapMaxwild = 140,
    TunNetAutotune = 141,
    TunNetBufsize = 142,
    TunNetKeepaliveDisable = 143,
    TunNetKeepaliveIdle = 144,
    TunNetKeepaliveInterval = 145,
    TunNetKeepaliveCount = 146,
    TunNetMaxwait = 148,
    TunNetRcvbuflowmark = 162,
    TunNetRcvbufmaxsize = 163,
    TunNetRcvbufsize = 164,
    TunNetRfc3484 = 166,
    TunNetSendlimit = 167,
    TunNetTcpsize = 168,
    TunNetBacklog = 169,
    TunRpcHimark = 177,
    TunRpcLowmark = 178,
    TunSysRenameMax = 239,
    TunSysRenameWait = 240,
    TunSslSecondarySuite = 245,
    TunSslClientTimeout = 246,
    TunSslTlsVersionMin = 247,
    TunSslTlsVersionMax = 248,
};

// The value of a row. For a debug category, the calling thread's override
// when it is set (not -1) and greater than the table value. Rows outside
// 0-255 read as 0. Inline because every trace site calls it: with a constant
// row it is one thread-local read, one table read and a maximum (overrides
// and debug rows never hold less than -1, so "set and greater" is "greater").
inline int32_t TunableValue(int row) {
    if (static_cast<unsigned>(row) < static_cast<unsigned>(DebugCategoryCount)) {
        const int32_t level = threadDebugRecord.levels[row];
        const int32_t value = TunableTable[row].value;
        return level > value ? level : value;
    }
    if (static_cast<unsigned>(row) < static_cast<unsigned>(TunableRowCount)) {
        return TunableTable[row].value;
    }
    return 0;
}

// 1 when text equals the name of a row exactly (case-sensitive), else 0.
int IsTunableName(const char* text);
int IsTunableName(const char* text, int32_t length);

// Sets rows from a comma-separated list of name=value items. A value is an
// optional '-' and decimal digits (none: 0), then optionally k/K (times the
// row's unit) and then m/M (times unit*unit); it is clamped to the row's
// limits and rounded up to its multiple. Names that match no row are
// skipped. Switches standard output to unbuffered when the list is not
// empty. Never fails.
void ApplyTunableList(const char* text);
void ApplyTunableList(const char* text, int32_t length);

// A text holding '=' is a list as above. Otherwise it is a decimal number
// (the C library's conversion) that becomes the level of all 28 debug
// categories, clamped to their limits -1..10 like a list item. Standard
// output is then unbuffered.
void ApplyTunableSetting(const char* text);
