/*
 * Tests how name=value texts change the tunable table, which names are recognised, what the
 * built-in rows contain, and how a thread's own debug level combines with the table. The table is
 * shared by the whole process, so the tests that write to it run in a fixture that copies it
 * beforehand and puts it back afterwards. The tests of the built-in rows use no fixture and rely
 * on that restoring. The larger tests loop over arrays of cases.
 */
#include <cstring>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include "support/tunables/tunable_table.h"

namespace {

// Every test starts from the built-in table and leaves it as it found it.
class TunableTest : public ::testing::Test {
protected:
    // Rows are copied whole, so value, saved and isSet return together. If only the value came
    // back, isSet would stay 1 and the next set would not record saved again.
    void SetUp() override { std::memcpy(saved_, TunableTable, sizeof saved_); }
    void TearDown() override { std::memcpy(TunableTable, saved_, sizeof saved_); }

private:
    // One more than the row count, for the terminator whose name is null.
    TunableRow saved_[TunableRowCount + 1];
};

// One list text and the state it must leave in a single row. Unit, limits and multiple apply in
// that order: net.tcpsize=1500 is within its limits, lies 476 above a multiple of 1024 and gains
// 548 to reach 2048. net.bufsize=2km is 2 * 1024 * 1024 * 1024 = 2147483648, one above the
// maximum, and becomes 2147483647.
struct SettingCase {
    const char* text;
    int row;
    int32_t value;
    // What the row held before it was first set. A second set in the same list leaves it alone, so
    // 8k followed by 16k ends with value 16384 and saved 4096.
    int32_t saved;
    // Stays 0 if no item names the row, but becomes 1 even when the stored value equals the old
    // one, as for net=-1.
    int32_t isSet;
};

// clang-format off
const SettingCase kSettingCases[] = {
    // Units: k is the row's unit, m its square.
    {"net.bufsize=8k", TunNetBufsize, 8192, 4096, 1},
    {"net.bufsize=8K", TunNetBufsize, 8192, 4096, 1},
    {"sys.rename.wait=2k", TunSysRenameWait, 2000, 1000, 1},
    {"net.bufsize=1m", TunNetBufsize, 1048576, 4096, 1},
    {"net.bufsize=3M", TunNetBufsize, 3145728, 4096, 1},
    {"filesys.maxtmp=1km", TunFilesysMaxtmp, 1000000000, 1000000, 1},
    {"net.bufsize=1mk", TunNetBufsize, 1048576, 4096, 1},  // k only before m
    {"net.keepalive.disable=1k", TunNetKeepaliveDisable, 1, 0, 1},
    {"net=2k", DebugNet, 2, -1, 1},  // debug categories have unit 1
    // Clamping and rounding to the multiple.
    {"net.tcpsize=1500", TunNetTcpsize, 2048, 524288, 1},
    {"net.tcpsize=100", TunNetTcpsize, 1024, 524288, 1},
    {"net.tcpsize=268435455", TunNetTcpsize, 268435456, 524288, 1},
    {"net.tcpsize=268435457", TunNetTcpsize, 268435456, 524288, 1},
    {"net.x3.minsize=2147483647", 170, 2147482624, 0, 1},
    {"rpc.himark=10", TunRpcHimark, 2000, 2000, 1},
    {"ssl.tls.version.max=13", TunSslTlsVersionMax, 12, 12, 1},
    {"filesys.binaryscan=-5", TunFilesysBinaryscan, 0, 65536, 1},
    {"net=11", DebugNet, 10, -1, 1},
    {"net=-1", DebugNet, -1, -1, 1},
    {"net=-7", DebugNet, -1, -1, 1},
    // Saturation instead of overflow.
    {"net.bufsize=2km", TunNetBufsize, 2147483647, 4096, 1},
    {"net.bufsize=99999999999999999999", TunNetBufsize, 2147483647, 4096, 1},
    {"net.bufsize=99999999999999999999km", TunNetBufsize, 2147483647, 4096, 1},
    {"net.bufsize=-99999999999999999999km", TunNetBufsize, 1, 4096, 1},
    {"filesys.maxtmp=-1km", TunFilesysMaxtmp, 1, 1000000, 1},
    // Values that are not plain numbers.
    {"net.bufsize=1.5k", TunNetBufsize, 1, 4096, 1},
    {"net.bufsize=k", TunNetBufsize, 1, 4096, 1},
    {"net.bufsize=", TunNetBufsize, 1, 4096, 1},
    {"net.bufsize", TunNetBufsize, 1, 4096, 1},
    {"map.maxwild=5x", TunMapMaxwild, 5, 10, 1},
    {"map.maxwild=+5", TunMapMaxwild, 1, 10, 1},
    {"map.maxwild= 5", TunMapMaxwild, 1, 10, 1},
    // Lists: every known item applies, unknown ones are skipped.
    {"net=3,rpc=5", DebugNet, 3, -1, 1},
    {"net=3,rpc=5", DebugRpc, 5, -1, 1},
    {"nosuch=1,net=2", DebugNet, 2, -1, 1},
    {",net=2,", DebugNet, 2, -1, 1},
    {"net.bufsize=8k,net.bufsize=16k", TunNetBufsize, 16384, 4096, 1},  // saved once
    {"ssl.tls.version.min=11", TunSslTlsVersionMin, 11, 10, 1},  // past row 214
    {"server.reserved214=7", 214, 7, 0, 1},
    // Nothing set: names match by exact length and bytes.
    {"", TunNetBufsize, 4096, 4096, 0},
    {",,", TunNetBufsize, 4096, 4096, 0},
    {"net.bufsizeX=5", TunNetBufsize, 4096, 4096, 0},
    {"net.buf=5", TunNetBufsize, 4096, 4096, 0},
    {"NET.BUFSIZE=5", TunNetBufsize, 4096, 4096, 0},
    {"=5", TunNetBufsize, 4096, 4096, 0},
};
// clang-format on

TEST_F(TunableTest, ListSetsRowValueSavedAndIsSet) {
    for (const SettingCase& c : kSettingCases) {
        SCOPED_TRACE(c.text);
        // Puts the built-in rows back before each case; otherwise saved and isSet would carry
        // over, and the cases that expect isSet 0 for net.bufsize would find the 1 left by earlier
        // ones.
        TearDown();
        ApplyTunableList(c.text);
        const TunableRow& row = TunableTable[c.row];
        EXPECT_EQ(row.value, c.value);
        EXPECT_EQ(row.saved, c.saved);
        EXPECT_EQ(row.isSet, c.isSet);
        EXPECT_EQ(TunableValue(c.row), c.value);
    }
}

TEST_F(TunableTest, LengthBoundsTheList) {
    // Five characters cover net=3 only; the comma and the rpc item lie past the end.
    ApplyTunableList("net=3,rpc=5", 5);
    EXPECT_EQ(TunableValue(DebugNet), 3);
    EXPECT_EQ(TunableTable[DebugRpc].isSet, 0);
    ApplyTunableList("rpc=4", 3);  // the name alone, no value: 0
    EXPECT_EQ(TunableValue(DebugRpc), 0);
    // A negative length returns before anything is parsed, so net keeps its 3.
    ApplyTunableList("net=9", -1);
    EXPECT_EQ(TunableValue(DebugNet), 3);
}

TEST_F(TunableTest, SettingWithoutEqualsSetsAllDebugCategories) {
    ApplyTunableSetting("3");
    for (int row = 0; row < DebugCategoryCount; ++row) {
        EXPECT_EQ(TunableTable[row].value, 3) << row;
        EXPECT_EQ(TunableTable[row].saved, -1) << row;
        EXPECT_EQ(TunableTable[row].isSet, 1) << row;
    }
    // The first row past the debug categories must stay untouched.
    EXPECT_EQ(TunableTable[DebugCategoryCount].isSet, 0);

    ApplyTunableSetting("  7 apples");  // strtol: blanks, then digits
    EXPECT_EQ(TunableValue(DebugGconn), 7);
    // The first call had already set this row, so saved still holds the built-in -1 and not 3.
    EXPECT_EQ(TunableTable[DebugGconn].saved, -1);
    // strtol finds no digits and gives 0, which lies within -1 to 10 and is stored as it is.
    ApplyTunableSetting("none");
    EXPECT_EQ(TunableValue(DebugDb), 0);
    // Clamped to the categories' limits, as list items are.
    ApplyTunableSetting("11");
    EXPECT_EQ(TunableValue(DebugDb), 10);
    // The conversion saturates at the largest long, then the row's maximum brings it down to 10.
    ApplyTunableSetting("99999999999999999999");
    EXPECT_EQ(TunableValue(DebugDb), 10);
    ApplyTunableSetting("-3");
    EXPECT_EQ(TunableValue(DebugDb), -1);
    EXPECT_EQ(TunableTable[DebugDb].saved, -1);
}

TEST_F(TunableTest, SettingWithEqualsIsAList) {
    // An '=' anywhere sends the whole text to the list parser, so only the named rows change; 2k
    // is 2 * 1024 here.
    ApplyTunableSetting("rpc=4,net.bufsize=2k");
    EXPECT_EQ(TunableValue(DebugRpc), 4);
    EXPECT_EQ(TunableValue(DebugNet), -1);
    EXPECT_EQ(TunableValue(TunNetBufsize), 2048);
}

// Lookup compares lengths first and then bytes, so a prefix, a trailing blank or a different case
// does not match.
TEST(TunableNames, ExactCaseSensitiveMatch) {
    EXPECT_EQ(IsTunableName("net.bufsize"), 1);
    EXPECT_EQ(IsTunableName("db"), 1);
    EXPECT_EQ(IsTunableName("gconn"), 1);
    EXPECT_EQ(IsTunableName("cluster.journal.shared"), 1);
    EXPECT_EQ(IsTunableName("auth.tickets.nounlocked"), 1);
    EXPECT_EQ(IsTunableName("NET.BUFSIZE"), 0);
    EXPECT_EQ(IsTunableName("net.bufsiz"), 0);
    EXPECT_EQ(IsTunableName("net.bufsize "), 0);
    EXPECT_EQ(IsTunableName(""), 0);
    EXPECT_EQ(IsTunableName(nullptr), 0);
    // The length ends the text after 11 characters, which leaves net.bufsize; the X is not looked
    // at.
    EXPECT_EQ(IsTunableName("net.bufsizeX", 11), 1);
    EXPECT_EQ(IsTunableName("net.bufsize", 0), 0);
    EXPECT_EQ(IsTunableName("net.bufsize", -1), 0);
}

// Checks rules that setting and lookup lean on. It reads the shared table directly, so tests that
// ran earlier must have restored it.
TEST(TunableRows, TableIsConsistent) {
    std::set<std::string> names;
    for (int row = 0; row < TunableRowCount; ++row) {
        const TunableRow& r = TunableTable[row];
        SCOPED_TRACE(row);
        // Ends the test on a null name, because building a std::string from it below would be
        // undefined.
        ASSERT_NE(r.name, nullptr);
        // insert reports false for a name already seen. Lookup returns the first match, so a
        // second row of the same name could not be set by name.
        EXPECT_TRUE(names.insert(r.name).second) << r.name;
        EXPECT_EQ(r.isSet, 0);
        EXPECT_EQ(r.saved, r.value);
        EXPECT_LE(r.min, r.value);
        EXPECT_LE(r.value, r.max);
        // A unit of 0 would turn 8k into 0.
        EXPECT_GE(r.unit, 1);
        // With a maximum that is itself a multiple, rounding up cannot pass it:
        // net.x3.minsize=2147483647 is clamped to 2147482624, which is 2097151 * 1024, and stays
        // there.
        EXPECT_EQ(r.max % r.multiple, 0);
        // Only these three rows round; elsewhere a multiple of 1 leaves the clamped value alone.
        const bool rounded = std::strcmp(r.name, "net.tcpsize") == 0 ||
                             std::strcmp(r.name, "filesys.extendlowmark") == 0 ||
                             std::strcmp(r.name, "net.x3.minsize") == 0;
        EXPECT_EQ(r.multiple, rounded ? 1024 : 1) << r.name;
        // ApplyTunableSetting gives one number to the first 28 rows, so the debug categories must
        // fill exactly these indexes and share one range.
        if (row < DebugCategoryCount) {
            EXPECT_EQ(r.value, -1);
            EXPECT_EQ(r.min, -1);
            EXPECT_EQ(r.max, 10);
            EXPECT_EQ(r.unit, 1);
        }
    }
    EXPECT_EQ(names.size(), 256u);
    // The terminator comes right after the last row. Scans by index must stop before it, since
    // strlen on its null name would be undefined.
    EXPECT_EQ(TunableTable[TunableRowCount].name, nullptr);
}

// Expected index and built-in contents of one row. Rows are read by index without a check of the
// name, so a row inserted in the wrong place would silently shift the ones after it.
struct NamedRow {
    int row;
    const char* name;
    // Filled by position and all of one type, so two swapped numbers in an entry would still
    // compile.
    int32_t value, min, max, multiple, unit;
};

// clang-format off
const NamedRow kNamedRows[] = {
    {DebugDb, "db", -1, -1, 10, 1, 1},
    {DebugHandle, "handle", -1, -1, 10, 1, 1},
    {DebugMap, "map", -1, -1, 10, 1, 1},
    {DebugNet, "net", -1, -1, 10, 1, 1},
    {DebugRecords, "records", -1, -1, 10, 1, 1},
    {DebugRpc, "rpc", -1, -1, 10, 1, 1},
    {DebugSsl, "ssl", -1, -1, 10, 1, 1},
    {DebugGconn, "gconn", -1, -1, 10, 1, 1},
    {28, "cluster.journal.shared", 0, 0, INT32_MAX, 1, 1000},
    {TunDiffSlimit1, "diff.slimit1", 10000000, 10000, INT32_MAX, 1, 1000},
    {TunDiffSlimit2, "diff.slimit2", 100000000, 10000, INT32_MAX, 1, 1000},
    {TunDiffSthresh, "diff.sthresh", 50000, 1000, INT32_MAX, 1, 1000},
    {TunFilesysBinaryscan, "filesys.binaryscan", 65536, 0, INT32_MAX, 1, 1024},
    {TunFilesysBufsize, "filesys.bufsize", 4096, 4096, 10485760, 1, 1024},
    {TunFilesysDetectunicode, "filesys.detectunicode", 1, 0, 1, 1, 1},
    {TunFilesysDetectutf8, "filesys.detectutf8", 2, 0, 2, 1, 1},
    {TunFilesysLockdelay, "filesys.lockdelay", 300, 1, INT32_MAX, 1, 1},
    {TunFilesysLocktry, "filesys.locktry", 100, 1, INT32_MAX, 1, 1},
    {TunFilesysMaketmp, "filesys.maketmp", 10, 1, INT32_MAX, 1, 1000},
    {TunFilesysMaxtmp, "filesys.maxtmp", 1000000, 1, INT32_MAX, 1, 1000},
    {TunFilesysUtf8bom, "filesys.utf8bom", 1, 0, 2, 1, 1},
    {TunFilesysWindowsLfn, "filesys.windows.lfn", 1, 0, 10, 1, 1},
    {TunFilesysClientNullsync, "filesys.client.nullsync", 0, 0, 1, 1, 1},
    {TunLbrVerifyOut, "lbr.verify.out", 1, 0, 1, 1, 1},
    {TunMapMaxwild, "map.maxwild", 10, 1, 10, 1, 1},
    {TunNetAutotune, "net.autotune", 0, 0, 1, 1, 1},
    {TunNetBufsize, "net.bufsize", 4096, 1, INT32_MAX, 1, 1024},
    {TunNetKeepaliveDisable, "net.keepalive.disable", 0, 0, 1, 1, 1000},
    {TunNetKeepaliveIdle, "net.keepalive.idle", 0, 0, INT32_MAX, 1, 1000},
    {TunNetKeepaliveInterval, "net.keepalive.interval", 0, 0, INT32_MAX, 1, 1000},
    {TunNetKeepaliveCount, "net.keepalive.count", 0, 0, INT32_MAX, 1, 1000},
    {TunNetMaxwait, "net.maxwait", 0, 0, INT32_MAX, 1, 1024},
    {TunNetRcvbuflowmark, "net.rcvbuflowmark", 0, 0, 32768, 1, 1024},
    {TunNetRcvbufmaxsize, "net.rcvbufmaxsize", 104857600, 1, 1073741824, 1, 1024},
    {TunNetRcvbufsize, "net.rcvbufsize", 1048576, 1, INT32_MAX, 1, 1024},
    {TunNetRfc3484, "net.rfc3484", 0, 0, 1, 1, 1},
    {TunNetSendlimit, "net.sendlimit", 4096, 1, INT32_MAX, 1, 1024},
    {TunNetTcpsize, "net.tcpsize", 524288, 1024, 268435456, 1024, 1024},
    {TunNetBacklog, "net.backlog", 128, 1, 65536, 1, 1024},
    {TunRpcHimark, "rpc.himark", 2000, 2000, INT32_MAX, 1, 1024},
    {TunRpcLowmark, "rpc.lowmark", 700, 700, INT32_MAX, 1, 1024},
    {TunSysRenameMax, "sys.rename.max", 10, 10, INT32_MAX, 1, 1000},
    {TunSysRenameWait, "sys.rename.wait", 1000, 50, INT32_MAX, 1, 1000},
    {TunSslSecondarySuite, "ssl.secondary.suite", 0, 0, 1, 1, 1},
    {TunSslClientTimeout, "ssl.client.timeout", 30, 1, INT32_MAX, 1, 1},
    {TunSslTlsVersionMin, "ssl.tls.version.min", 10, 10, 12, 1, 1},
    {TunSslTlsVersionMax, "ssl.tls.version.max", 12, 10, 12, 1, 1},
    {255, "auth.tickets.nounlocked", 0, 0, INT32_MAX, 1, 1000},
};
// clang-format on

TEST(TunableRows, NamedRowsSitAtTheirIndexes) {
    for (const NamedRow& n : kNamedRows) {
        const TunableRow& r = TunableTable[n.row];
        SCOPED_TRACE(n.name);
        ASSERT_NE(r.name, nullptr);
        EXPECT_STREQ(r.name, n.name);
        EXPECT_EQ(r.value, n.value);
        EXPECT_EQ(r.min, n.min);
        EXPECT_EQ(r.max, n.max);
        EXPECT_EQ(r.multiple, n.multiple);
        EXPECT_EQ(r.unit, n.unit);
    }
}

TEST_F(TunableTest, ThreadOverrideRaisesOnlyItsOwnThreadsLevel) {
    // Gives the table a 1, so that one override can lie above it and one below.
    ApplyTunableList("net=1");
    // Written by the threads and read after join, which orders the writes before the checks.
    int32_t raised = 0;
    int32_t lowered = 0;
    int32_t fresh = 0;
    int32_t tunable = 0;
    std::thread([&] {
        SetThreadDebugLevel(DebugNet, 5);
        raised = TunableValue(DebugNet);
        // 0 is below the table's 1, so the table value must win and lowered becomes 1.
        SetThreadDebugLevel(DebugNet, 0);
        lowered = TunableValue(DebugNet);
        SetThreadDebugLevel(TunNetBufsize, 99);  // not a debug category: ignored
        tunable = TunableValue(TunNetBufsize);
    }).join();
    // A new thread starts without overrides; the 5 belonged to the thread before it.
    std::thread([&] { fresh = TunableValue(DebugNet); }).join();
    EXPECT_EQ(raised, 5);
    EXPECT_EQ(lowered, 1);
    EXPECT_EQ(tunable, 4096);
    EXPECT_EQ(fresh, 1);
    EXPECT_EQ(TunableValue(DebugNet), 1);
    EXPECT_EQ(ThreadDebugLevel(DebugNet), -1);

    // An override only counts when it is set and above the table value.
    ApplyTunableSetting("3");
    SetThreadDebugLevel(DebugRpc, 2);
    EXPECT_EQ(TunableValue(DebugRpc), 3);
    SetThreadDebugLevel(DebugRpc, 4);
    EXPECT_EQ(TunableValue(DebugRpc), 4);
    // This also leaves the main thread without an override. The fixture restores only the table,
    // so a remaining 4 would raise rpc in later tests.
    SetThreadDebugLevel(DebugRpc, -5);  // no override
    EXPECT_EQ(ThreadDebugLevel(DebugRpc), -1);
    EXPECT_EQ(TunableValue(DebugRpc), 3);
    ApplyTunableSetting("0");
    EXPECT_EQ(TunableValue(DebugRpc), 0);
}

TEST(TunableValueTest, RowsOutsideTheTableReadZero) {
    EXPECT_EQ(TunableValue(-1), 0);
    // The row count is the terminator's index and must already count as outside.
    EXPECT_EQ(TunableValue(TunableRowCount), 0);
    EXPECT_EQ(TunableValue(1 << 30), 0);
    // Out of range gives -1 here, the same as no override, whereas a table value reads 0.
    EXPECT_EQ(ThreadDebugLevel(-1), -1);
    EXPECT_EQ(ThreadDebugLevel(DebugCategoryCount), -1);
}

}  // namespace
