/*
 * Pins the option table and its help texts to exact data and to the rules their users rely on. One
 * test compares a sample of rows, and lookups by their codes, with literals; a second walks the
 * whole table for unique codes, valid types and the closing null name. A third ties help texts to
 * rows through message sub-codes, which follow from row position, so inserting or removing a row
 * shifts the sub-codes expected for the rows after it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "support/messages/msg_support.h"
#include "support/options/long_option_table.h"
#include "support/options/msg_option_help.h"

namespace {

// The sub-code the row at `index` owns: 37 upward in table order, passing over
// the sub-codes of the other support messages.
int HelpSubCodeOfRow(int index) {
    std::set<int> taken;
    for (const CatalogEntry& entry : MsgSupport::kAll) {
        taken.insert(entry.def->SubCode());
    }
    // Each row uses up a number even when it has no help text, so giving a row a help text later
    // leaves the sub-codes of the other rows alone. With nothing taken, the last row (index 278)
    // would get 37 + 278 = 315; the 326 expected below means 11 numbers are passed over.
    int subCode = 36;
    for (int i = 0; i <= index; ++i) {
        do {
            ++subCode;
        } while (taken.count(subCode) != 0);
    }
    return subCode;
}

struct KnownRow {
    int index;
    const char* name;
    int code;
    int shortFlag;
    int type;
    const char* help;
};

// The rows whose data is fixed, with their help texts byte for byte.
const KnownRow kKnownRows[] = {
    {3, "client", 99, 'c', 0, nullptr},
    {5, "delete", 100, 'd', 0, "%'--delete (-d)'%: specifies that the object should be deleted."},
    {6, "force", 102, 'f', 0, "%'--force (-f)'%: overrides the normal safety checks."},
    {10, "max", 109, 'm', '#', nullptr},
    {27, "client", 1006, 'C', 0, nullptr},
    {35, "batchsize", 1010, 'b', '#', nullptr},
    {36, "blocksize", 1045, 'b', '#', nullptr},
    {44, "retries", 1017, 'r', '#', nullptr},
    {143, "repeat", 1116, 'i', '#', nullptr},
    {144, "backoff", 1117, 'b', '#', nullptr},
    {146, "status", 1119, 'l', 0,
     "%'--status (-l)'%: specifies that status information should be displayed"},
    {159, "start", 1132, 's', '#', nullptr},
    {194, "yes", 1167, 'y', 0, "%'--yes (-y)'%: causes prompts to be automatically accepted."},
    {195, "no", 1168, 'n', 0, "%'--no (-n)'%: causes prompts to be automatically refused."},
    {196, "value", 1169, 'i', ':', "%'--value (-i)'%: specifies the value."},
    {197, "replacement", 1170, 'r', 0,
     "%'--replacement (-r)'%: specifies that a replacement is affected."},
    {223, "tab", 1195, 'T', '?', nullptr},
    {239, "pid-file", 2007, 0, '?', nullptr},
    {240, "noretransfer", 2008, 0, '#', nullptr},
    {247, "batch", 2015, 0, '#', nullptr},
    {258, "discard-archives", 2026, 0, '#', nullptr},
};

TEST(LongOptionTable, KnownRowsAreExact) {
    for (const KnownRow& known : kKnownRows) {
        SCOPED_TRACE(known.name);
        const LongOptionRow& row = kLongOptionTable[known.index];
        EXPECT_STREQ(row.name, known.name);
        EXPECT_EQ(row.code, known.code);
        EXPECT_EQ(row.shortFlag, known.shortFlag);
        EXPECT_EQ(row.type, known.type);
        // Compares addresses, so it passes only if no earlier row has the same code.
        EXPECT_EQ(FindLongOptionRow(known.code), &row);
        if (known.help == nullptr) {
            EXPECT_EQ(row.help, nullptr);
        } else {
            // Fatal, because the next line dereferences the pointer; a failure also ends the test
            // before the later known rows are checked.
            ASSERT_NE(row.help, nullptr);
            EXPECT_STREQ(row.help->fmt, known.help);
        }
    }
}

TEST(LongOptionTable, ShapeAndCodes) {
    std::set<int> codes;
    std::map<std::string, int> names;
    for (int i = 0; i < kLongOptionRowCount; ++i) {
        const LongOptionRow& row = kLongOptionTable[i];
        // Fatal, since the trace and the name count below need a real string.
        ASSERT_NE(row.name, nullptr) << "row " << i;
        SCOPED_TRACE(row.name);
        ++names[row.name];
        EXPECT_TRUE(codes.insert(row.code).second) << "code " << row.code;
        // Codes below 1000 are the letter's own; long-only rows are 1000 up.
        if (row.code < 1000) {
            // Holds in this direction only: rows 35 and 36 both store 'b' but have codes 1010 and
            // 1045, as unique codes cannot both be the letter's.
            EXPECT_EQ(row.code, row.shortFlag);
        }
        if (row.shortFlag == 0) {
            EXPECT_GE(row.code, 1000);
        }
        EXPECT_TRUE(row.type == 0 || row.type == ':' || row.type == '#' || row.type == '?');
    }
    EXPECT_EQ(kLongOptionTable[kLongOptionRowCount].name, nullptr);
    EXPECT_EQ(codes.count(0), 0u);
    // 279 rows share 246 names, so a name alone does not identify a row; its code does.
    EXPECT_EQ(names.size(), 246u);
    EXPECT_EQ(names["client"], 3);
    EXPECT_EQ(names["status"], 5);
    EXPECT_STREQ(kLongOptionTable[0].name, "change");
    EXPECT_STREQ(kLongOptionTable[kLongOptionRowCount - 1].name, "first-parent");
    EXPECT_EQ(FindLongOptionRow(0), nullptr);
    EXPECT_EQ(FindLongOptionRow(2999), nullptr);
}

TEST(LongOptionTable, HelpTextsOwnTheirRowsSubCodes) {
    std::set<const MessageDef*> used;
    for (int i = 0; i < kLongOptionRowCount; ++i) {
        const MessageDef* help = kLongOptionTable[i].help;
        if (help == nullptr) {
            continue;
        }
        SCOPED_TRACE(kLongOptionTable[i].name);
        // Fails when two rows point at the same text, whose single sub-code could not match both
        // rows.
        EXPECT_TRUE(used.insert(help).second);
        EXPECT_EQ(help->SubCode(), HelpSubCodeOfRow(i));
        EXPECT_EQ(help->Subsystem(), MsgSupport::kSubsystem);
        EXPECT_EQ(help->Severity(), 1);
        EXPECT_EQ(help->Generic(), 0);
        EXPECT_EQ(help->ArgCount(), 0);
    }
    EXPECT_EQ(HelpSubCodeOfRow(kLongOptionRowCount - 1), 326);
    // Every help text belongs to a row, and none shares a sub-code with
    // another support message.
    std::set<int> supportSubCodes;
    for (const CatalogEntry& entry : MsgSupport::kAll) {
        supportSubCodes.insert(entry.def->SubCode());
    }
    for (const CatalogEntry& entry : MsgOptionHelp::kAll) {
        EXPECT_EQ(used.count(entry.def), 1u) << entry.name;
        EXPECT_EQ(supportSubCodes.count(entry.def->SubCode()), 0u) << entry.name;
    }
    // With each catalog entry found in the set above, equal counts also show that no row takes its
    // text from outside the catalog, given distinct entries.
    EXPECT_EQ(used.size(), std::size(MsgOptionHelp::kAll));
}

}  // namespace
