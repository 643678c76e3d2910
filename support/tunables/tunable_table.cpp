/*
 * Defines the process-wide settings table with its defaults already in place, so a row looked up
 * before settings are loaded still gives its default. Two constexpr builders fill the rows: one
 * for trace categories, which share the same limits, and one for tunables, which bring their own.
 * Since the initialisers are constant expressions, the table is filled before dynamic
 * initialisation runs, and constructors of globals elsewhere can read it. A row's position is its
 * identity: TunableValue indexes the array with the numbers in the header's enums, so the order
 * here and those numbers must change together.
 */
#include "support/tunables/tunable_table.h"

namespace {

// The largest int32_t, 2^31 - 1, used as the upper limit of rows that need no tighter one. It
// suits only rows whose multiple is 1: a value is clamped first and rounded up afterwards, so
// 2147483647 in a row with multiple 1024 would round to 2147483648, one more than int32_t holds.
// The limit below is 2147483647 - 1023 = 2147482624, which is 1024 * 2097151, so rounding leaves
// it alone. Row 168 also rounds to 1024, but its own limit, 268435456, is already 1024 * 262144.
constexpr int32_t kMax = 2147483647;
// The largest multiple of 1024 that fits, for rows rounded to 1024.
constexpr int32_t kMaxMultiple1024 = kMax - 1023;

// Builds the row of a trace category. A level is clamped to -1..10, so a setting of 20 ends up as
// 10 and -5 as -1. The lower limit matters elsewhere: TunableValue takes the larger of the
// thread's level and the row's value without testing whether an override is set, which works only
// while no debug row holds less than -1. The calls must fill rows 0 to 27 in the order of
// DebugCategory. Inserting a category moves the tunables behind it, so the numbers in TunableId
// would have to move too.
constexpr TunableRow Debug(const char* name) {
    // The values are positional and follow TunableRow's members: name, isSet, value, min, max,
    // multiple, unit, saved. Those after the name are all int32_t, so two of them swapped here, or
    // reordered in the struct, would still compile and quietly change their meaning. Multiple 1
    // means no rounding, and unit 1 makes the suffixes harmless: "3k" is 3 * 1 and "3m" is 3 * 1 *
    // 1, both level 3. The saved level equals the starting one, since nothing has been set yet.
    return {name, 0, -1, -1, 10, 1, 1, -1};
}

// Builds the row of a tunable from its default, limits, multiple and unit. The default is stored
// as given: clamping and rounding apply to values set from outside, so a new default must itself
// lie within min..max and be a multiple of the fifth argument. With filesys.bufsize (4096,
// 4096..10485760, unit 1024), "1k" is 1024 and is raised to 4096, while "20m" is 20 * 1024 * 1024
// = 20971520 and is lowered to 10485760. With net.tcpsize, whose multiple is 1024, 1500 becomes
// 2048.
constexpr TunableRow Tunable(const char* name, int32_t value, int32_t min, int32_t max,
                             int32_t multiple, int32_t unit) {
    // The default goes in twice, as the current value and as the saved one, so both agree until
    // the first set. Only the name's pointer is kept, so the text must live as long as the table,
    // as string literals do. The unit decides what a suffix means: "2k" is 2000 with unit 1000,
    // 2048 with 1024 and still 2 with unit 1. Keep the row count when editing the table: with one
    // row too few the array still compiles, its tail is filled with zeros, and the later rows
    // answer to the wrong numbers.
    return {name, 0, value, min, max, multiple, unit, value};
}

}  // namespace

// Rows the library reads have fixed defaults and limits; the others exist so
// that configuration files written for the server and its companions are
// accepted, and take 0 within 0..max (unit 1024 for sizes, else 1000).
// Row 214 has no known name: a placeholder that no file uses keeps the rows
// after it reachable by name.
TunableRow TunableTable[TunableRowCount + 1] = {
    Debug("db"),                                                           // 0
    Debug("diff"),                                                         // 1
    Debug("dm"),                                                           // 2
    Debug("dmc"),                                                          // 3
    Debug("ftp"),                                                          // 4
    Debug("handle"),                                                       // 5
    Debug("lbr"),                                                          // 6
    Debug("map"),                                                          // 7
    Debug("net"),                                                          // 8
    Debug("options"),                                                      // 9
    Debug("peek"),                                                         // 10
    Debug("rcs"),                                                          // 11
    Debug("records"),                                                      // 12
    Debug("rpc"),                                                          // 13
    Debug("server"),                                                       // 14
    Debug("spec"),                                                         // 15
    Debug("track"),                                                        // 16
    Debug("ob"),                                                           // 17
    Debug("viewgen"),                                                      // 18
    Debug("rpl"),                                                          // 19
    Debug("ssl"),                                                          // 20
    Debug("time"),                                                         // 21
    Debug("cluster"),                                                      // 22
    Debug("zk"),                                                           // 23
    Debug("ldap"),                                                         // 24
    Debug("dvcs"),                                                         // 25
    Debug("graph"),                                                        // 26
    Debug("gconn"),                                                        // 27
    Tunable("cluster.journal.shared", 0, 0, kMax, 1, 1000),                // 28
    Tunable("db.isalive", 0, 0, kMax, 1, 1000),                            // 29
    Tunable("db.jnlack.shared", 0, 0, kMax, 1, 1000),                      // 30
    Tunable("db.monitor.interval", 0, 0, kMax, 1, 1000),                   // 31
    Tunable("db.monitor.shared", 0, 0, kMax, 1, 1000),                     // 32
    Tunable("db.page.migrate", 0, 0, kMax, 1, 1000),                       // 33
    Tunable("db.peeking", 0, 0, kMax, 1, 1000),                            // 34
    Tunable("db.peeking.usemaxlock", 0, 0, kMax, 1, 1000),                 // 35
    Tunable("db.reorg.disable", 0, 0, kMax, 1, 1000),                      // 36
    Tunable("db.reorg.misorder", 0, 0, kMax, 1, 1000),                     // 37
    Tunable("db.reorg.occup", 0, 0, kMax, 1, 1000),                        // 38
    Tunable("db.trylock", 0, 0, kMax, 1, 1000),                            // 39
    Tunable("dbarray.putcheck", 0, 0, kMax, 1, 1000),                      // 40
    Tunable("dbarray.reserve", 0, 0, kMax, 1, 1000),                       // 41
    Tunable("dbjournal.bufsize", 0, 0, kMax, 1, 1024),                     // 42
    Tunable("dbjournal.wordsize", 0, 0, kMax, 1, 1024),                    // 43
    Tunable("dbopen.cache", 0, 0, kMax, 1, 1000),                          // 44
    Tunable("dbopen.cache.wide", 0, 0, kMax, 1, 1000),                     // 45
    Tunable("dbopen.freepct", 0, 0, kMax, 1, 1000),                        // 46
    Tunable("dbopen.mismatch.delay", 0, 0, kMax, 1, 1000),                 // 47
    Tunable("dbopen.nofsync", 0, 0, kMax, 1, 1000),                        // 48
    Tunable("dbopen.pagesize", 0, 0, kMax, 1, 1024),                       // 49
    Tunable("dbopen.retry", 0, 0, kMax, 1, 1000),                          // 50
    Tunable("diff.binary.rcs", 0, 0, kMax, 1, 1000),                       // 51
    Tunable("diff.slimit1", 10000000, 10000, kMax, 1, 1000),               // 52
    Tunable("diff.slimit2", 100000000, 10000, kMax, 1, 1000),              // 53
    Tunable("diff.sthresh", 50000, 1000, kMax, 1, 1000),                   // 54
    Tunable("dm.annotate.maxsize", 0, 0, kMax, 1, 1024),                   // 55
    Tunable("dm.batch.domains", 0, 0, kMax, 1, 1000),                      // 56
    Tunable("dm.changes.thresh1", 0, 0, kMax, 1, 1000),                    // 57
    Tunable("dm.changes.thresh2", 0, 0, kMax, 1, 1000),                    // 58
    Tunable("dm.changeview.openable", 0, 0, kMax, 1, 1000),                // 59
    Tunable("dm.copy.movewarn", 0, 0, kMax, 1, 1000),                      // 60
    Tunable("dm.domain.accessupdate", 0, 0, kMax, 1, 1000),                // 61
    Tunable("dm.domain.accessforce", 0, 0, kMax, 1, 1000),                 // 62
    Tunable("dm.flushforce", 0, 0, kMax, 1, 1000),                         // 63
    Tunable("dm.flushtry", 0, 0, kMax, 1, 1000),                           // 64
    Tunable("dm.fstat.maxcontent", 0, 0, kMax, 1, 1000),                   // 65
    Tunable("dm.graph.enabled", 0, 0, kMax, 1, 1000),                      // 66
    Tunable("dm.grep.maxlinelength", 0, 0, kMax, 1, 1000),                 // 67
    Tunable("dm.grep.maxrevs", 0, 0, kMax, 1, 1000),                       // 68
    Tunable("dm.grep.maxcontext", 0, 0, kMax, 1, 1000),                    // 69
    Tunable("dm.info.hide", 0, 0, kMax, 1, 1000),                          // 70
    Tunable("dm.integ.engine", 0, 0, kMax, 1, 1000),                       // 71
    Tunable("dm.integ.maxact", 0, 0, kMax, 1, 1000),                       // 72
    Tunable("dm.integ.tweaks", 0, 0, kMax, 1, 1000),                       // 73
    Tunable("dm.integ.undo", 0, 0, kMax, 1, 1000),                         // 74
    Tunable("dm.isalive", 0, 0, kMax, 1, 1000),                            // 75
    Tunable("dm.keys.hide", 0, 0, kMax, 1, 1000),                          // 76
    Tunable("dm.maxkey", 0, 0, kMax, 1, 1000),                             // 77
    Tunable("dm.password.minlength", 0, 0, kMax, 1, 1000),                 // 78
    Tunable("dm.protects.allow.admin", 0, 0, kMax, 1, 1000),               // 79
    Tunable("dm.protects.hide", 0, 0, kMax, 1, 1000),                      // 80
    Tunable("dm.proxy.protects", 0, 0, kMax, 1, 1000),                     // 81
    Tunable("dm.quick.clients", 0, 0, kMax, 1, 1000),                      // 82
    Tunable("dm.quick.domains", 0, 0, kMax, 1, 1000),                      // 83
    Tunable("dm.quick.have", 0, 0, kMax, 1, 1000),                         // 84
    Tunable("dm.quick.integ", 0, 0, kMax, 1, 1000),                        // 85
    Tunable("dm.quick.resolve", 0, 0, kMax, 1, 1000),                      // 86
    Tunable("dm.quick.rev", 0, 0, kMax, 1, 1000),                          // 87
    Tunable("dm.quick.working", 0, 0, kMax, 1, 1000),                      // 88
    Tunable("dm.repo.noautocreate", 0, 0, kMax, 1, 1000),                  // 89
    Tunable("dm.resolve.attrib", 0, 0, kMax, 1, 1000),                     // 90
    Tunable("dm.revcx.thresh1", 0, 0, kMax, 1, 1000),                      // 91
    Tunable("dm.revcx.thresh2", 0, 0, kMax, 1, 1000),                      // 92
    Tunable("dm.rotatelogwithjnl", 0, 0, kMax, 1, 1000),                   // 93
    Tunable("dm.shelve.accessupdate", 0, 0, kMax, 1, 1000),                // 94
    Tunable("dm.shelve.maxfiles", 0, 0, kMax, 1, 1000),                    // 95
    Tunable("dm.shelve.maxsize", 0, 0, kMax, 1, 1024),                     // 96
    Tunable("dm.shelve.promote", 0, 0, kMax, 1, 1000),                     // 97
    Tunable("dm.status.matchlines", 0, 0, kMax, 1, 1000),                  // 98
    Tunable("dm.status.matchsize", 0, 0, kMax, 1, 1024),                   // 99
    Tunable("dm.subprotects.grant.admin", 0, 0, kMax, 1, 1000),            // 100
    Tunable("dm.user.accessupdate", 0, 0, kMax, 1, 1000),                  // 101
    Tunable("dm.user.accessforce", 0, 0, kMax, 1, 1000),                   // 102
    Tunable("dm.user.allowselfupdate", 0, 0, kMax, 1, 1000),               // 103
    Tunable("dm.user.insecurelogin", 0, 0, kMax, 1, 1000),                 // 104
    Tunable("dm.user.loginattempts", 0, 0, kMax, 1, 1000),                 // 105
    Tunable("dm.user.noautocreate", 0, 0, kMax, 1, 1000),                  // 106
    Tunable("dm.user.resetpassword", 0, 0, kMax, 1, 1000),                 // 107
    Tunable("filesys.binaryscan", 65536, 0, kMax, 1, 1024),                // 108
    Tunable("filesys.bufsize", 4096, 4096, 10485760, 1, 1024),             // 109
    Tunable("filesys.cachehint", 0, 0, kMax, 1, 1000),                     // 110
    Tunable("filesys.checklinks", 0, 0, kMax, 1, 1000),                    // 111
    Tunable("filesys.detectunicode", 1, 0, 1, 1, 1),                       // 112
    Tunable("filesys.detectutf8", 2, 0, 2, 1, 1),                          // 113
    Tunable("filesys.lockdelay", 300, 1, kMax, 1, 1),                      // 114
    Tunable("filesys.locktry", 100, 1, kMax, 1, 1),                        // 115
    Tunable("filesys.maketmp", 10, 1, kMax, 1, 1000),                      // 116
    Tunable("filesys.maxmap", 0, 0, kMax, 1, 1000),                        // 117
    Tunable("filesys.maxsymlink", 0, 0, kMax, 1, 1000),                    // 118
    Tunable("filesys.maxtmp", 1000000, 1, kMax, 1, 1000),                  // 119
    Tunable("filesys.utf8bom", 1, 0, 2, 1, 1),                             // 120
    Tunable("filesys.extendlowmark", 0, 0, kMaxMultiple1024, 1024, 1024),  // 121
    Tunable("filesys.windows.lfn", 1, 0, 10, 1, 1),                        // 122
    Tunable("filesys.client.nullsync", 0, 0, 1, 1, 1),                     // 123
    Tunable("index.domain.owner", 0, 0, kMax, 1, 1000),                    // 124
    Tunable("lbr.autocompress", 0, 0, kMax, 1, 1000),                      // 125
    Tunable("lbr.bufsize", 0, 0, kMax, 1, 1024),                           // 126
    Tunable("lbr.fabricate", 0, 0, kMax, 1, 1000),                         // 127
    Tunable("lbr.proxy.case", 0, 0, kMax, 1, 1000),                        // 128
    Tunable("lbr.rcs.existcheck", 0, 0, kMax, 1, 1000),                    // 129
    Tunable("lbr.rcs.maxlen", 0, 0, kMax, 1, 1024),                        // 130
    Tunable("lbr.replica.notransfer", 0, 0, kMax, 1, 1000),                // 131
    Tunable("lbr.retry.max", 0, 0, kMax, 1, 1000),                         // 132
    Tunable("lbr.stat.interval", 0, 0, kMax, 1, 1000),                     // 133
    Tunable("lbr.verify.in", 0, 0, kMax, 1, 1000),                         // 134
    Tunable("lbr.verify.out", 1, 0, 1, 1, 1),                              // 135
    Tunable("lbr.verify.script.out", 0, 0, kMax, 1, 1000),                 // 136
    Tunable("log.originhost", 0, 0, kMax, 1, 1000),                        // 137
    Tunable("map.joinmax1", 0, 0, kMax, 1, 1000),                          // 138
    Tunable("map.joinmax2", 0, 0, kMax, 1, 1000),                          // 139
    Tunable("map.maxwild", 10, 1, 10, 1, 1),                               // 140
    Tunable("net.autotune", 0, 0, 1, 1, 1),                                // 141
    Tunable("net.bufsize", 4096, 1, kMax, 1, 1024),                        // 142
    Tunable("net.keepalive.disable", 0, 0, 1, 1, 1000),                    // 143
    Tunable("net.keepalive.idle", 0, 0, kMax, 1, 1000),                    // 144
    Tunable("net.keepalive.interval", 0, 0, kMax, 1, 1000),                // 145
    Tunable("net.keepalive.count", 0, 0, kMax, 1, 1000),                   // 146
    Tunable("net.maxfaultpub", 0, 0, kMax, 1, 1000),                       // 147
    Tunable("net.maxwait", 0, 0, kMax, 1, 1024),                           // 148
    Tunable("net.parallel.max", 0, 0, kMax, 1, 1000),                      // 149
    Tunable("net.parallel.threads", 0, 0, kMax, 1, 1000),                  // 150
    Tunable("net.parallel.batch", 0, 0, kMax, 1, 1000),                    // 151
    Tunable("net.parallel.batchsize", 0, 0, kMax, 1, 1024),                // 152
    Tunable("net.parallel.min", 0, 0, kMax, 1, 1000),                      // 153
    Tunable("net.parallel.minsize", 0, 0, kMax, 1, 1024),                  // 154
    Tunable("net.parallel.shelve.threads", 0, 0, kMax, 1, 1000),           // 155
    Tunable("net.parallel.shelve.batch", 0, 0, kMax, 1, 1000),             // 156
    Tunable("net.parallel.shelve.min", 0, 0, kMax, 1, 1000),               // 157
    Tunable("net.parallel.submit.threads", 0, 0, kMax, 1, 1000),           // 158
    Tunable("net.parallel.submit.batch", 0, 0, kMax, 1, 1000),             // 159
    Tunable("net.parallel.submit.min", 0, 0, kMax, 1, 1000),               // 160
    Tunable("net.parallel.sync.svrthreads", 0, 0, kMax, 1, 1000),          // 161
    Tunable("net.rcvbuflowmark", 0, 0, 32768, 1, 1024),                    // 162
    Tunable("net.rcvbufmaxsize", 104857600, 1, 1073741824, 1, 1024),       // 163
    Tunable("net.rcvbufsize", 1048576, 1, kMax, 1, 1024),                  // 164
    Tunable("net.reuseport", 0, 0, kMax, 1, 1000),                         // 165
    Tunable("net.rfc3484", 0, 0, 1, 1, 1),                                 // 166
    Tunable("net.sendlimit", 4096, 1, kMax, 1, 1024),                      // 167
    Tunable("net.tcpsize", 524288, 1024, 268435456, 1024, 1024),           // 168
    Tunable("net.backlog", 128, 1, 65536, 1, 1024),                        // 169
    Tunable("net.x3.minsize", 0, 0, kMaxMultiple1024, 1024, 1024),         // 170
    Tunable("proxy.deliver.fix", 0, 0, kMax, 1, 1000),                     // 171
    Tunable("proxy.monitor.interval", 0, 0, kMax, 1, 1000),                // 172
    Tunable("proxy.monitor.level", 0, 0, kMax, 1, 1000),                   // 173
    Tunable("rcs.maxinsert", 0, 0, kMax, 1, 1000),                         // 174
    Tunable("rcs.nofsync", 0, 0, kMax, 1, 1000),                           // 175
    Tunable("rpc.durablewait", 0, 0, kMax, 1, 1000),                       // 176
    Tunable("rpc.himark", 2000, 2000, kMax, 1, 1024),                      // 177
    Tunable("rpc.lowmark", 700, 700, kMax, 1, 1024),                       // 178
    Tunable("rpc.ipaddr.mismatch", 0, 0, kMax, 1, 1000),                   // 179
    Tunable("rpl.archive.graph", 0, 0, kMax, 1, 1000),                     // 180
    Tunable("rpl.awaitjnl.count", 0, 0, kMax, 1, 1000),                    // 181
    Tunable("rpl.awaitjnl.interval", 0, 0, kMax, 1, 1000),                 // 182
    Tunable("rpl.checksum.auto", 0, 0, kMax, 1, 1000),                     // 183
    Tunable("rpl.checksum.change", 0, 0, kMax, 1, 1000),                   // 184
    Tunable("rpl.checksum.table", 0, 0, kMax, 1, 1000),                    // 185
    Tunable("rpl.compress", 0, 0, kMax, 1, 1000),                          // 186
    Tunable("rpl.counter.hook", 0, 0, kMax, 1, 1000),                      // 187
    Tunable("rpl.jnl.batch.size", 0, 0, kMax, 1, 1024),                    // 188
    Tunable("rpl.jnlwait.adjust", 0, 0, kMax, 1, 1000),                    // 189
    Tunable("rpl.jnlwait.interval", 0, 0, kMax, 1, 1000),                  // 190
    Tunable("rpl.jnlwait.max", 0, 0, kMax, 1, 1000),                       // 191
    Tunable("rpl.journal.ack", 0, 0, kMax, 1, 1000),                       // 192
    Tunable("rpl.journal.ack.min", 0, 0, kMax, 1, 1000),                   // 193
    Tunable("rpl.journalcopy.location", 0, 0, kMax, 1, 1000),              // 194
    Tunable("rpl.labels.global", 0, 0, kMax, 1, 1000),                     // 195
    Tunable("rpl.replay.userrp", 0, 0, kMax, 1, 1000),                     // 196
    Tunable("rpl.verify.cache", 0, 0, kMax, 1, 1000),                      // 197
    Tunable("run.move.allow", 0, 0, kMax, 1, 1000),                        // 198
    Tunable("run.obliterate.allow", 0, 0, kMax, 1, 1000),                  // 199
    Tunable("run.prune.allow", 0, 0, kMax, 1, 1000),                       // 200
    Tunable("run.unzip.user.allow", 0, 0, kMax, 1, 1000),                  // 201
    Tunable("run.users.authorize", 0, 0, kMax, 1, 1000),                   // 202
    Tunable("server.commandlimits", 0, 0, kMax, 1, 1000),                  // 203
    Tunable("server.filecharset", 0, 0, kMax, 1, 1000),                    // 204
    Tunable("server.locks.archive", 0, 0, kMax, 1, 1000),                  // 205
    Tunable("server.locks.sync", 0, 0, kMax, 1, 1000),                     // 206
    Tunable("server.locks.global", 0, 0, kMax, 1, 1000),                   // 207
    Tunable("server.allowfetch", 0, 0, kMax, 1, 1000),                     // 208
    Tunable("server.allowpush", 0, 0, kMax, 1, 1000),                      // 209
    Tunable("server.allowremotelocking", 0, 0, kMax, 1, 1000),             // 210
    Tunable("server.allowrewrite", 0, 0, kMax, 1, 1000),                   // 211
    Tunable("server.global.client.views", 0, 0, kMax, 1, 1000),            // 212
    Tunable("server.maxcommands", 0, 0, kMax, 1, 1000),                    // 213
    Tunable("server.reserved214", 0, 0, kMax, 1, 1000),                    // 214
    Tunable("filetype.bypasslock", 0, 0, kMax, 1, 1000),                   // 215
    Tunable("filetype.maxtextsize", 0, 0, kMax, 1, 1024),                  // 216
    Tunable("spec.hashbuckets", 0, 0, kMax, 1, 1000),                      // 217
    Tunable("spec.custom", 0, 0, kMax, 1, 1000),                           // 218
    Tunable("streamview.dots.low", 0, 0, kMax, 1, 1000),                   // 219
    Tunable("streamview.sort.remap", 0, 0, kMax, 1, 1000),                 // 220
    Tunable("submit.collision.check", 0, 0, kMax, 1, 1000),                // 221
    Tunable("submit.forcenoretransfer", 0, 0, kMax, 1, 1000),              // 222
    Tunable("submit.noretransfer", 0, 0, kMax, 1, 1000),                   // 223
    Tunable("submit.unlocklocked", 0, 0, kMax, 1, 1000),                   // 224
    Tunable("sys.memory.poolfree", 0, 0, kMax, 1, 1024),                   // 225
    Tunable("sys.memory.procfree", 0, 0, kMax, 1, 1024),                   // 226
    Tunable("sys.memory.poolgrowinc", 0, 0, kMax, 1, 1024),                // 227
    Tunable("sys.memory.procgrowinc", 0, 0, kMax, 1, 1024),                // 228
    Tunable("sys.memory.subpools", 0, 0, kMax, 1, 1024),                   // 229
    Tunable("sys.memory.limit", 0, 0, kMax, 1, 1024),                      // 230
    Tunable("sys.memory.debug", 0, 0, kMax, 1, 1024),                      // 231
    Tunable("cmd.memory.poolfree", 0, 0, kMax, 1, 1024),                   // 232
    Tunable("cmd.memory.procfree", 0, 0, kMax, 1, 1024),                   // 233
    Tunable("cmd.memory.limit", 0, 0, kMax, 1, 1024),                      // 234
    Tunable("cmd.memory.flushpool", 0, 0, kMax, 1, 1024),                  // 235
    Tunable("cmd.memory.listpools", 0, 0, kMax, 1, 1024),                  // 236
    Tunable("cmd.memory.chkpt", 0, 0, kMax, 1, 1024),                      // 237
    Tunable("sys.memory.stacksize", 0, 0, kMax, 1, 1024),                  // 238
    Tunable("sys.rename.max", 10, 10, kMax, 1, 1000),                      // 239
    Tunable("sys.rename.wait", 1000, 50, kMax, 1, 1000),                   // 240
    Tunable("rpl.forward.all", 0, 0, kMax, 1, 1000),                       // 241
    Tunable("rpl.forward.login", 0, 0, kMax, 1, 1000),                     // 242
    Tunable("rpl.pull.position", 0, 0, kMax, 1, 1000),                     // 243
    Tunable("rpl.pull.reload", 0, 0, kMax, 1, 1000),                       // 244
    Tunable("ssl.secondary.suite", 0, 0, 1, 1, 1),                         // 245
    Tunable("ssl.client.timeout", 30, 1, kMax, 1, 1),                      // 246
    Tunable("ssl.tls.version.min", 10, 10, 12, 1, 1),                      // 247
    Tunable("ssl.tls.version.max", 12, 10, 12, 1, 1),                      // 248
    Tunable("triggers.io", 0, 0, kMax, 1, 1000),                           // 249
    Tunable("istat.mimic.ichanges", 0, 0, kMax, 1, 1000),                  // 250
    Tunable("info.q7auth.usercheck", 0, 0, kMax, 1, 1000),                 // 251
    Tunable("auth.autologinprompt", 0, 0, kMax, 1, 1000),                  // 252
    Tunable("rpl.submit.nocopy", 0, 0, kMax, 1, 1000),                     // 253
    Tunable("auth.2fa.persist", 0, 0, kMax, 1, 1000),                      // 254
    Tunable("auth.tickets.nounlocked", 0, 0, kMax, 1, 1000),               // 255
    {nullptr, 0, 0, 0, 0, 0, 0, 0},
};
