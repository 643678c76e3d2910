// Path texts to system names: drive and network-share forms refused, "\"
// rewritten only where it starts a character.

#include <cerrno>
#include <string>

#include <gtest/gtest.h>
#include "charset/charset_api.h"
#include "files/os_name.h"

namespace {

struct NameCase {
    std::string path;
    int charset;
    int error;
    std::string name;
};

TEST(OsNameTest, Table) {
    const int sjis = CharSetApi::CsShiftJis;
    const int cp950 = CharSetApi::CsCp950;
    const int cp936 = CharSetApi::CsCp936;
    const NameCase cases[] = {
        {"", 0, ENOENT, ""},
        {"C:\\x", 0, ENOENT, ""},
        {"c:x", 0, ENOENT, ""},
        {"C:", 0, ENOENT, ""},
        {"\\\\srv\\share\\f", 0, ENOENT, ""},
        {"\\/srv/share", 0, ENOENT, ""},
        {"/\\srv\\share", 0, ENOENT, ""},
        {"\\\\", 0, ENOENT, ""},
        {std::string("a\0b", 3), 0, EINVAL, ""},
        // Slashes only: unchanged, as POSIX allows.
        {"//srv/share/f", 0, 0, "//srv/share/f"},
        {"\\tmp\\x", 0, 0, "/tmp/x"},
        {"a\\b/c\\", 0, 0, "a/b/c/"},
        {"/abs/name", 0, 0, "/abs/name"},
        {"nul", 0, 0, "nul"},
        // Trail bytes 5C stay; the separators around them do not.
        {"d\\\x95\x5C\\f", sjis, 0, "d/\x95\x5C/f"},
        {"d\\\xFA\x5C\\f", sjis, 0, "d/\xFA\x5C/f"},
        {"d\\\xB3\x5C\\f", cp950, 0, "d/\xB3\x5C/f"},
        {"d\\\x81\x5C\\f", cp936, 0, "d/\x81\x5C/f"},
        // In a single-byte set 5C is a backslash wherever it stands.
        {"d\\\x95\x5C\\f", 0, 0, "d/\x95//f"},
        // A lead byte before "\" that is no trail there: still a separator
        // in CP949, whose trail bytes never include 5C.
        {"d\x81\\f", CharSetApi::CsCp949, 0, "d\x81/f"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE("\"" + c.path + "\" in charset " + std::to_string(c.charset));
        StrBuf out;
        out.AppendText("stale");
        const int error =
            OsName(StrPtr(c.path.data(), static_cast<int32_t>(c.path.size())), c.charset, &out);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(std::string(out.Chars(), static_cast<size_t>(out.Len())), c.name);
        EXPECT_EQ(out.Chars()[out.Len()], '\0');
    }
}

}  // namespace
