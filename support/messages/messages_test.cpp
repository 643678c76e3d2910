/*
 * Holds the message tables to the rules their users depend on: a code's packed fields must agree
 * with the text and with the catalog that lists it. A small scanner extracts the variables from
 * each format text, and it has a test of its own because the catalog checks rest on its result.
 * The coded catalogs are walked through kMessageCatalogs, while the two lists whose entries share
 * one code are checked separately. The remaining tests pin exact codes and texts and the lookup by
 * code.
 */
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/messages/message_catalogs.h"
#include "support/messages/msg_ad_hoc.h"
#include "support/messages/msg_front_end.h"

namespace {

// The variables of a format text in the order the arguments fill them, read
// with the format rules: "%%" is a literal percent, "%'text'%" a quoted section
// without variables, anything else between two "%" a variable. Outside those,
// "[" and "]" of conditional sections must pair up.
struct FormatScan {
    // Repeats are kept, so comparing the size with that of a set shows a variable used twice.
    std::vector<std::string> variables;
    bool wellFormed = true;
};

// Walks the text once with an index that jumps past each whole %...% group, so brackets and
// percents inside a group are not looked at on their own. A group without its end stops the scan
// at once, with the variables found so far still in the result.
FormatScan ScanFormat(const char* fmt) {
    FormatScan scan;
    const std::string text = fmt;
    int depth = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '[' || c == ']') {
            depth += c == '[' ? 1 : -1;
            // A "]" ahead of its "[" has to be recorded at once: "][" ends with depth 0 and would
            // pass the final check.
            if (depth < 0) {
                scan.wellFormed = false;
            }
            ++i;
        } else if (c != '%') {
            ++i;
        } else if (i + 1 < text.size() && text[i + 1] == '%') {
            // Tested before the variable case, which would otherwise take the two percents as an
            // empty name.
            i += 2;
        } else if (i + 1 < text.size() && text[i + 1] == '\'') {
            // Searching from i + 2 skips the opening quote. In "%'text'%" at i = 0 the closing
            // pair is found at 6 and the scan goes on at 8.
            const size_t end = text.find("'%", i + 2);
            if (end == std::string::npos) {
                scan.wellFormed = false;
                return scan;
            }
            i = end + 2;
        } else {
            const size_t end = text.find('%', i + 1);
            if (end == std::string::npos || end == i + 1) {
                scan.wellFormed = false;
                return scan;
            }
            // For "%arg%" at i = 0, end is 4: the name is the 3 characters from 1, and the scan
            // goes on at 5, past the closing percent. A "%" right after it can therefore open the
            // next variable, as in "%flag%%flag2%".
            scan.variables.push_back(text.substr(i + 1, end - i - 1));
            i = end + 1;
        }
    }
    scan.wellFormed = scan.wellFormed && depth == 0;
    return scan;
}

TEST(FormatScanTest, ReadsVariablesAsTheArgumentsFillThem) {
    struct Case {
        const char* fmt;
        std::vector<std::string> variables;
        bool wellFormed;
    };
    // In the illegal-characters row the "%" before "#" opens a variable that never closes, so the
    // scan ends there with only path found. The last row fails only at the end, its "[" left open.
    const Case cases[] = {
        {"plain", {}, true},
        {"-%flag%%flag2%='%value%'", {"flag", "flag2", "value"}, true},
        {"100%% of %'%quoted%'% %x%", {"x"}, true},
        {"line %arg%[ file %name%]", {"arg", "name"}, true},
        {"Filepath '%path%' contains illegal characters [@%#*]", {"path"}, false},
        {"open %'quote", {}, false},
        {"[%a%", {"a"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fmt);
        const FormatScan scan = ScanFormat(c.fmt);
        EXPECT_EQ(scan.variables, c.variables);
        EXPECT_EQ(scan.wellFormed, c.wellFormed);
    }
}

// Codes whose argument-count bits differ from the variables of their text.
// Such entries exist among the server's messages, but none of the ones the
// client carries is one of them, so the count is checked strictly; add a code
// here, with its reason, only for a carried message whose declared count
// differs from its text.
const std::set<uint32_t> kDeclaredCountDiffers = {};

// How many messages each catalog carries: a lost or doubled row shows here.
const std::map<int, size_t> kCarriedCount = {
    {0, 8}, {1, 46}, {3, 39}, {7, 4}, {8, 34}, {10, 3},
};

TEST(MessageCatalogsTest, EveryEntryAgreesWithItsCodeAndCatalog) {
    std::set<int> subsystems;
    size_t total = 0;
    for (const MessageCatalog& catalog : kMessageCatalogs) {
        SCOPED_TRACE(catalog.name);
        EXPECT_TRUE(subsystems.insert(catalog.subsystem).second);
        ASSERT_EQ(kCarriedCount.count(catalog.subsystem), 1u);
        EXPECT_EQ(catalog.count, kCarriedCount.at(catalog.subsystem));
        total += catalog.count;

        std::set<int> subCodes;
        std::set<std::string> names;
        for (size_t i = 0; i < catalog.count; ++i) {
            const CatalogEntry& entry = catalog.entries[i];
            const MessageDef& def = *entry.def;
            SCOPED_TRACE(entry.name);
            EXPECT_EQ(def.Subsystem(), catalog.subsystem);
            EXPECT_LE(def.Severity(), SeverityFatal);
            // FindCatalogMessage returns the first entry with a matching sub-code, so a second
            // entry with the same one could not be found by code.
            EXPECT_TRUE(subCodes.insert(def.SubCode()).second) << "sub-code " << def.SubCode();
            EXPECT_TRUE(names.insert(entry.name).second);
            ASSERT_NE(def.fmt, nullptr);
            EXPECT_GT(std::strlen(def.fmt), 0u);

            const FormatScan scan = ScanFormat(def.fmt);
            EXPECT_TRUE(scan.wellFormed) << def.fmt;
            const std::set<std::string> distinct(scan.variables.begin(), scan.variables.end());
            EXPECT_EQ(distinct.size(), scan.variables.size()) << def.fmt;
            if (kDeclaredCountDiffers.count(def.code) == 0) {
                // SystemError, 0x33210001, has 3 in bits 24 to 27, and its text has three
                // variables: operation, arg and errmsg.
                EXPECT_EQ(static_cast<size_t>(def.ArgCount()), scan.variables.size()) << def.fmt;
            }
        }
    }
    // 8 + 46 + 39 + 4 + 34 + 3. The loop sees only catalogs that are in the table, so a whole
    // catalog dropped from kMessageCatalogs is caught by this sum and not by the checks above.
    EXPECT_EQ(total, 134u);
}

TEST(MessageCatalogsTest, CodeLessTextsHaveNoVariables) {
    struct List {
        const char* name;
        const CatalogEntry* entries;
        size_t count;
        uint32_t code;
    };
    // One code serves a whole list. 0x30000000 is severity 3, SeverityFailed, with the other
    // fields 0. Both codes declare no arguments, which is why a variable in a text counts as an
    // error.
    const List lists[] = {
        {"MsgFrontEnd", MsgFrontEnd::kAll, std::size(MsgFrontEnd::kAll), 0},
        {"MsgAdHoc", MsgAdHoc::kAll, std::size(MsgAdHoc::kAll), 0x30000000},
    };
    for (const List& list : lists) {
        SCOPED_TRACE(list.name);
        std::set<std::string> names;
        std::set<std::string> texts;
        for (size_t i = 0; i < list.count; ++i) {
            const CatalogEntry& entry = list.entries[i];
            SCOPED_TRACE(entry.name);
            EXPECT_EQ(entry.def->code, list.code);
            EXPECT_TRUE(names.insert(entry.name).second);
            ASSERT_NE(entry.def->fmt, nullptr);
            // With the code shared, the text is what tells two entries apart for a reader, so no
            // text may occur twice.
            EXPECT_TRUE(texts.insert(entry.def->fmt).second);
            EXPECT_GT(std::strlen(entry.def->fmt), 0u);
            const FormatScan scan = ScanFormat(entry.def->fmt);
            EXPECT_TRUE(scan.wellFormed);
            EXPECT_TRUE(scan.variables.empty());
        }
    }
}

// Texts that other parts of the system show or compare verbatim.
TEST(MessageCatalogsTest, TextsOtherPartsRelyOn) {
    struct Case {
        const MessageDef& def;
        uint32_t code;
        const char* text;
    };
    // Codes are written out in full so that a change to any field fails. 0x30260c10 reads as
    // sub-code 16, subsystem 3, generic class 38, no arguments and severity 3.
    const Case cases[] = {
        {MsgOs::SystemError, 0x33210001, "%operation%: %arg%: %errmsg%"},
        {MsgSupport::NoTranslation, 0x22040401,
         "No Translation for parameter '%arg%' value '%value%'!"},
        {MsgSupport::RequiredParameterNotSet, 0x41210409, "Required parameter '%arg%' not set!"},
        {MsgSupport::JsonKeyNotFound, 0x3224053d,
         "JSON error: not found key name \"%tname%\" in token at index %index%."},
        {MsgNet::TcpSendFailed, 0x30260c10, "TCP send failed."},
        {MsgClient::MergePrompt, 0x11222016,
         "Accept(a) Edit(e) Diff(d) Merge (m) Skip(s) Help(?) [%mergeDefault%]: "},
        {MsgFrontEnd::HelpForUsage, 0, "q7vc help for usage."},
        {MsgFrontEnd::CommandHelpForUsage, 0, "q7vc help <command> for usage."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.def.code, c.code);
        EXPECT_STREQ(c.def.fmt, c.text);
    }
}

TEST(MessageCatalogsTest, SeverityAndGenericClassTravelInTheCode) {
    EXPECT_EQ(MsgClient::UnknownCharset.Severity(), SeverityFatal);
    EXPECT_EQ(MsgClient::UnknownCharset.Generic(), 34);
    EXPECT_EQ(MsgClient::ConnectFailed.Severity(), SeverityFailed);
    EXPECT_EQ(MsgClient::ConnectFailed.Generic(), 38);
    EXPECT_EQ(MsgFrontEnd::HelpForUsage.Severity(), SeverityEmpty);
}

TEST(MessageCatalogsTest, TrustHelpIsTheFullParagraph) {
    const char* expected =
        "\n\ttrust -- Establish trust of an SSL connection\n\n\tq7 trust [ -l -y -n -d -f -r -i "
        "<fingerprint> ]\n\n\tEstablish trust of an SSL connection.  This client command "
        "manages\n\tthe q7 trust file.  This file contains fingerprints of the keys\n\treceived "
        "on ssl connections.  When an SSL connection is made, this\n\tfile is examined to "
        "determine if the SSL connection has been used\n\tbefore and if the key is the same as a "
        "previously seen key for that\n\tconnection.  Establishing trust with a connection "
        "prevents undetected\n\tcommunication interception (man-in-the-middle) attacks.\n\n\tMost "
        "options are mutually exclusive.  Only the -r and -f options\n\tcan be combined with the "
        "others.\n\n\tThe -l flag lists existing known fingerprints.\n\n\tWithout options, this "
        "command will make a connection to a server\n\tand examine the key if present, if one "
        "cannot be found this command\n\twill show a fingerprint and ask if this connection "
        "should be trusted.\n\tIf a fingerprint exists and does not match, an error that a "
        "possible\n\tsecurity problems exists will be displayed.\n\n\tThe -y flag will cause "
        "prompts to be automatically accepted.\n\n\tThe -n flag will cause prompts to be "
        "automatically refused.\n\n\tThe -d flag will remove an existing trusted "
        "fingerprint.\n\n\tThe -f flag will force the replacement of a mismatched "
        "fingerprint.\n\n\tThe -i flag will allow a specific fingerprint to be installed.\n\n\tThe "
        "-r flag specifies that a replacement fingerprint is to be\n\taffected.  Replacement "
        "fingerprints can be used in anticipation\n\tof a server replacing its key.  If a "
        "replacement fingerprint\n\texists for a connection and the primary fingerprint does not "
        "match\n\twhile the replacement fingerprint does, the replacement fingerprint\n\twill "
        "replace the primary.  This flag can be combined with -l, -i,\n\tor -d.\n";
    EXPECT_EQ(MsgClientHelp::TrustHelp.code, 0x10002800u);
    EXPECT_STREQ(MsgClientHelp::TrustHelp.fmt, expected);
}

TEST(MessageCatalogsTest, FindsACarriedMessageByItsIdentityOnly) {
    // Compares addresses: the result must be the catalog's own constant, not an equal copy.
    EXPECT_EQ(FindCatalogMessage(0x30260c10), &MsgNet::TcpSendFailed);
    // Severity, argument count and generic class do not take part.
    EXPECT_EQ(FindCatalogMessage(0x00000c10), &MsgNet::TcpSendFailed);
    // Sub-code 0 is an ordinary value: this code is subsystem 10, sub-code 0.
    EXPECT_EQ(FindCatalogMessage(0x10002800), &MsgClientHelp::TrustHelp);
    // Neighbours of carried messages that only the server raises.
    EXPECT_EQ(FindCatalogMessage(0x30260c02), nullptr);
    EXPECT_EQ(FindCatalogMessage(0x00001001), nullptr);  // subsystem 4: none carried
    // Subsystem 0 has a catalog, but no entry there may have sub-code 0. The front-end texts,
    // whose code is 0, are not in the searched table.
    EXPECT_EQ(FindCatalogMessage(0), nullptr);
}

}  // namespace
