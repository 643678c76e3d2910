// The path algebra: one table for the joins, canonical forms, parents, the
// under-root tests and the predicates, with the multibyte names whose trail
// byte is "\"; fixtures made by iconv; python's ntpath as an oracle for the
// joins and parents it agrees on; the permitted-path rule.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "charset/charset_api.h"
#include "files/file_hooks.h"
#include "files/path_permit.h"
#include "files/path_sys.h"
#include "tools/testsupport/process_runner.h"

namespace {

using q7vc::testsupport::runProcess;

StrPtr View(const std::string& s) {
    return StrPtr(s.c_str(), static_cast<int32_t>(s.size()));
}

std::string Text(const StrPtr& s) {
    return std::string(s.Chars(), static_cast<size_t>(s.Len()));
}

constexpr int kSjis = CharSetApi::CsShiftJis;
constexpr int kCp936 = CharSetApi::CsCp936;
constexpr int kCp950 = CharSetApi::CsCp950;
constexpr int kUtf8 = CharSetApi::CsUtf8;

// Characters whose second byte is 0x5C ("\").
const std::string kSjisHyo = "\x95\x5C";   // U+8868 in Shift-JIS
const std::string kSjisExt = "\xFA\x5C";   // U+7E8A, an extended-row lead
const std::string kBig5Xu = "\xB3\x5C";    // U+8A31 in CP950
const std::string kGbkCheng = "\x81\x5C";  // U+4E58 in CP936
// Trail bytes that look like letters: 83 41 and 83 61 are different.
const std::string kSjisA = "\x83\x41";
const std::string kSjisSmallA = "\x83\x61";

enum class Op {
    SetLocal,      // a = root, b = local → path
    SetCanon,      // a = root, b = canonical → path
    GetCanon,      // a = path, b = root → target appended to "", result
    IsUnder,       // a = path, b = root → result
    IsUnderExact,  // a = path, b = root → result
    ToParent,      // a = path → path, result, component
    IsRelative,    // a → result
    IsUNC,         // a → result
    HasDotDot,     // a → result
};

struct PathCase {
    Op op;
    int charset;
    std::string a;
    std::string b;
    std::string text;  // resulting path, target or component
    bool result;
    std::string component;
};

const std::vector<PathCase>& Cases() {
    static const std::vector<PathCase> cases = {
        // SetLocal: the examples, then the edges pinned here.
        {Op::SetLocal, 0, "C:\\ws", "sub\\f.txt", "C:\\ws\\sub\\f.txt", true, ""},
        {Op::SetLocal, 0, "C:\\ws\\a", "..\\b", "C:\\ws\\b", true, ""},
        {Op::SetLocal, 0, "C:\\ws", "\\top\\f", "C:\\top\\f", true, ""},
        {Op::SetLocal, 0, "C:\\ws", "\\\\srv\\share\\f", "\\\\srv\\share\\f", true, ""},
        {Op::SetLocal, 0, "C:\\ws", "D:\\x", "D:\\x", true, ""},
        {Op::SetLocal, 0, "C:\\ws", ".", "C:\\ws", true, ""},
        {Op::SetLocal, 0, "C:\\ws", ".\\x", "C:\\ws\\x", true, ""},
        {Op::SetLocal, 0, "C:\\a\\b", "..\\..\\x", "C:\\x", true, ""},
        {Op::SetLocal, 0, "C:\\ws", "", "C:\\ws", true, ""},
        {Op::SetLocal, 0, "C:\\ws\\", "x", "C:\\ws\\x", true, ""},
        {Op::SetLocal, 0, "C:\\ws", "..x", "C:\\ws\\..x", true, ""},
        {Op::SetLocal, 0, "C:\\ws", ".x/y", "C:\\ws\\.x/y", true, ""},
        {Op::SetLocal, 0, "/home/u/ws", "a/b", "/home/u/ws\\a/b", true, ""},
        {Op::SetLocal, 0, "/home/u/ws", "../x", "/home/u\\x", true, ""},
        // Only two backslashes mark a network local; "//" takes the drive.
        {Op::SetLocal, 0, "C:\\ws", "//srv/share/f", "C://srv/share/f", true, ""},
        // A drive-relative local keeps its drive and is never joined.
        {Op::SetLocal, 0, "C:\\ws", "D:x", "D:x", true, ""},
        // "null" is no root.
        {Op::SetLocal, 0, "null", "sub\\x", "sub\\x", true, ""},
        {Op::SetLocal, 0, "null", ".\\x", "x", true, ""},
        // A root ending in a character whose trail byte is 5C still gets
        // its separator, and ".." removes that whole character.
        {Op::SetLocal, kSjis, "C:\\" + kSjisHyo, "x", "C:\\" + kSjisHyo + "\\x", true, ""},
        {Op::SetLocal, kSjis, "C:\\a\\" + kSjisHyo, "..\\x", "C:\\a\\x", true, ""},
        {Op::SetLocal, kCp950, "C:\\" + kBig5Xu, "x", "C:\\" + kBig5Xu + "\\x", true, ""},

        // SetCanon.
        {Op::SetCanon, 0, "C:\\ws", "a/b.c", "C:\\ws\\a\\b.c", true, ""},
        {Op::SetCanon, 0, "C:\\ws\\", "a/b", "C:\\ws\\a\\b", true, ""},
        {Op::SetCanon, 0, "null", "a/b", "a\\b", true, ""},
        {Op::SetCanon, 0, "", "a", "a", true, ""},
        {Op::SetCanon, kSjis, "C:\\" + kSjisHyo, "f", "C:\\" + kSjisHyo + "\\f", true, ""},

        // GetCanon.
        {Op::GetCanon, 0, "C:\\ws\\a\\b.c", "C:\\ws", "/a/b.c", true, ""},
        {Op::GetCanon, 0, "C:\\ws\\a\\b.c", "null", "/C:/ws/a/b.c", true, ""},
        {Op::GetCanon, 0, "\\top\\x", "null", "/top/x", true, ""},
        {Op::GetCanon, 0, "C:\\WS\\a", "c:/ws", "/a", true, ""},
        {Op::GetCanon, 0, "C:\\ws", "C:\\ws", "", true, ""},
        {Op::GetCanon, 0, "C:\\wsx\\a", "C:\\ws", "", false, ""},
        {Op::GetCanon, kSjis, "C:\\ws\\" + kSjisHyo + "\\f", "C:\\ws", "/" + kSjisHyo + "/f", true,
         ""},

        // IsUnder.
        {Op::IsUnder, 0, "C:\\Work\\File.txt", "c:/work", "", true, ""},
        {Op::IsUnder, 0, "C:\\Work\\File.txt", "C:\\Wor", "", false, ""},
        {Op::IsUnder, 0, "C:\\Work\\File.txt", "C:\\Work\\", "", true, ""},
        {Op::IsUnder, 0, "C:\\Work", "C:\\Work", "", true, ""},
        {Op::IsUnder, 0, "C:\\Work", "C:\\Work\\", "", false, ""},
        {Op::IsUnder, 0, "\\x", "", "", true, ""},
        {Op::IsUnder, 0, "x", "", "", false, ""},
        // Trail bytes are never folded, and never end a root early.
        {Op::IsUnder, kSjis, "C:\\" + kSjisA, "C:\\" + kSjisSmallA, "", false, ""},
        {Op::IsUnder, 0, "C:\\" + kSjisA, "C:\\" + kSjisSmallA, "", true, ""},
        {Op::IsUnder, kSjis, "C:\\" + kSjisHyo + "\\x", "C:\\\x95", "", false, ""},
        {Op::IsUnder, kSjis, "C:\\" + kSjisHyo + "\\x", "c:\\" + kSjisHyo, "", true, ""},
        // The exact-case form for permitted paths.
        {Op::IsUnderExact, 0, "/home/u/WS/x", "/home/u/ws", "", false, ""},
        {Op::IsUnderExact, 0, "/home/u/ws\\x", "/home/u/ws/", "", true, ""},
        {Op::IsUnderExact, 0, "/home/u/wsx", "/home/u/ws", "", false, ""},

        // ToParent.
        {Op::ToParent, 0, "C:\\a\\b", "", "C:\\a", true, "b"},
        {Op::ToParent, 0, "C:\\a", "", "C:\\", true, "a"},
        {Op::ToParent, 0, "C:\\", "", "C:\\", false, ""},
        {Op::ToParent, 0, "\\\\srv\\share\\x", "", "\\\\srv\\share\\", true, "x"},
        {Op::ToParent, 0, "\\\\srv\\share", "", "\\\\srv\\share", false, ""},
        {Op::ToParent, 0, "//srv/share/x/y", "", "//srv/share/x", true, "y"},
        // A trailing separator stays with the component removed.
        {Op::ToParent, 0, "C:\\a\\b\\", "", "C:\\a", true, "b\\"},
        {Op::ToParent, 0, "a\\b", "", "a", true, "b"},
        {Op::ToParent, 0, "a", "", "", true, "a"},
        {Op::ToParent, 0, "", "", "", false, ""},
        {Op::ToParent, 0, "\\a", "", "\\", true, "a"},
        {Op::ToParent, 0, "/a/b", "", "/a", true, "b"},
        {Op::ToParent, kSjis, "C:\\d\\" + kSjisHyo, "", "C:\\d", true, kSjisHyo},
        {Op::ToParent, kSjis, "C:\\d\\" + kSjisExt, "", "C:\\d", true, kSjisExt},
        {Op::ToParent, kCp950, "C:\\d\\" + kBig5Xu, "", "C:\\d", true, kBig5Xu},
        {Op::ToParent, kCp936, "C:\\d\\" + kGbkCheng, "", "C:\\d", true, kGbkCheng},
        {Op::ToParent, kUtf8, "C:\\d\\\xC3\xA9", "", "C:\\d", true, "\xC3\xA9"},
        // Single bytes split the character: what the stepping prevents.
        {Op::ToParent, kSjis, "C:\\d\\" + kSjisHyo + "x", "", "C:\\d", true, kSjisHyo + "x"},
        {Op::ToParent, 0, "C:\\d\\" + kSjisHyo + "x", "", "C:\\d\\\x95", true, "x"},
        // A lead byte never swallows "/": the kernel splits there too.
        {Op::ToParent, kSjis, "C:\\d\x81/e", "", "C:\\d\x81", true, "e"},

        // Predicates.
        {Op::IsRelative, 0, "", "", "", true, ""},
        {Op::IsRelative, 0, "a\\b", "", "", true, ""},
        {Op::IsRelative, 0, ".\\x", "", "", true, ""},
        {Op::IsRelative, 0, "\\a", "", "", false, ""},
        {Op::IsRelative, 0, "/a", "", "", false, ""},
        {Op::IsRelative, 0, "C:x", "", "", false, ""},
        {Op::IsUNC, 0, "\\\\srv\\share", "", "", true, ""},
        {Op::IsUNC, 0, "//srv/s", "", "", true, ""},
        {Op::IsUNC, 0, "\\/srv\\s", "", "", true, ""},
        {Op::IsUNC, 0, "\\\\srv", "", "", false, ""},
        {Op::IsUNC, 0, "\\x\\y", "", "", false, ""},
        {Op::HasDotDot, 0, "..", "", "", true, ""},
        {Op::HasDotDot, 0, "C:\\ws\\..\\secret", "", "", true, ""},
        {Op::HasDotDot, 0, "a/../b", "", "", true, ""},
        {Op::HasDotDot, 0, "a\\..", "", "", true, ""},
        {Op::HasDotDot, 0, "..x\\y", "", "", false, ""},
        {Op::HasDotDot, 0, "a\\x..", "", "", false, ""},
        {Op::HasDotDot, 0, "a\\.b\\.", "", "", false, ""},
    };
    return cases;
}

TEST(PathTest, TableOfOperations) {
    for (size_t i = 0; i < Cases().size(); ++i) {
        const PathCase& c = Cases()[i];
        SCOPED_TRACE("row " + std::to_string(i) + ": \"" + c.a + "\", \"" + c.b + "\"");
        PathNT path(c.charset);
        switch (c.op) {
            case Op::SetLocal:
                path.SetLocal(View(c.a), View(c.b));
                EXPECT_EQ(Text(path), c.text);
                break;
            case Op::SetCanon:
                path.SetCanon(View(c.a), View(c.b));
                EXPECT_EQ(Text(path), c.text);
                break;
            case Op::GetCanon: {
                path.AssignText(View(c.a));
                StrBuf target;
                EXPECT_EQ(path.GetCanon(View(c.b), &target), c.result);
                EXPECT_EQ(Text(target), c.text);
                break;
            }
            case Op::IsUnder:
                path.AssignText(View(c.a));
                EXPECT_EQ(path.IsUnder(View(c.b)), c.result);
                break;
            case Op::IsUnderExact:
                path.AssignText(View(c.a));
                EXPECT_EQ(path.IsUnderExactCase(View(c.b)), c.result);
                break;
            case Op::ToParent: {
                path.AssignText(View(c.a));
                StrBuf component;
                EXPECT_EQ(path.ToParent(&component), c.result);
                EXPECT_EQ(Text(path), c.text);
                if (c.result) {
                    EXPECT_EQ(Text(component), c.component);
                }
                EXPECT_EQ(path.Chars()[path.Len()], '\0');
                break;
            }
            case Op::IsRelative:
                EXPECT_EQ(PathSys::IsRelative(View(c.a)), c.result);
                break;
            case Op::IsUNC:
                EXPECT_EQ(PathSys::IsUNC(View(c.a)), c.result);
                break;
            case Op::HasDotDot:
                EXPECT_EQ(PathSys::HasDotDot(View(c.a)), c.result);
                break;
        }
    }
}

// Inputs that point into the path itself, as in p.SetLocal(p, name).
TEST(PathTest, InputsMayBeThePathItself) {
    PathNT path(0);
    path.AssignText(StrPtr("C:\\ws", 5));
    path.SetLocal(path, StrPtr("sub\\f", 5));
    EXPECT_EQ(Text(path), "C:\\ws\\sub\\f");
    path.SetLocal(StrPtr("D:\\r", 4), StrPtr(path.Chars() + 3, path.Len() - 3));
    EXPECT_EQ(Text(path), "D:\\r\\ws\\sub\\f");
    path.SetCanon(StrPtr(path.Chars(), 4), StrPtr("a/b", 3));
    EXPECT_EQ(Text(path), "D:\\r\\a\\b");
}

TEST(PathTest, CreatePathTakesTheProcessFileNameCharset) {
    const int saved = FileNameCharset;
    FileNameCharset = kSjis;
    std::unique_ptr<PathSys> path = CreatePath();
    FileNameCharset = saved;
    ASSERT_TRUE(path);
    EXPECT_EQ(path->Len(), 0);
    path->AssignText(View("C:\\d\\" + kSjisHyo));
    StrBuf component;
    EXPECT_TRUE(path->ToParent(&component));
    EXPECT_EQ(Text(component), kSjisHyo);
}

// The bytes of a UTF-8 text in another encoding, by iconv.
// A text as a python expression, whatever bytes it holds.
std::string PyText(const std::string& s) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "bytes.fromhex('";
    for (unsigned char c : s) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out + "').decode('latin-1')";
}

std::string Encode(const std::string& utf8, const std::string& encoding) {
    q7vc::testsupport::ProcessOptions options;
    options.stdinText = utf8;
    const auto result = runProcess({"iconv", "-f", "UTF-8", "-t", encoding}, options);
    EXPECT_TRUE(result.started && result.exitCode == 0) << result.error << result.err;
    return result.out;
}

// Names of characters whose trail byte is "\" in each double-byte
// encoding, made by an independent converter: every operation keeps them
// whole.
TEST(PathTest, DoubleByteNamesFromIconvAreNeverSplit) {
    struct Fixture {
        const char* utf8;
        const char* encoding;
        int charset;
    };
    const Fixture fixtures[] = {
        {"\xE8\xA1\xA8", "SHIFT_JIS", kSjis},  // U+8868
        {"\xE7\xBA\x8A", "CP932", kSjis},      // U+7E8A, lead FA
        {"\xE8\xA8\xB1", "CP950", kCp950},     // U+8A31
        {"\xE5\x8A\x9F", "BIG5", kCp950},      // U+529F
        {"\xE4\xB9\x97", "GBK", kCp936},       // U+4E58
    };
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.encoding);
        const std::string ch = Encode(f.utf8, f.encoding);
        ASSERT_EQ(ch.size(), 2u);
        ASSERT_EQ(ch[1], '\\');

        PathNT path(f.charset);
        path.SetLocal(View("C:\\ws\\" + ch), View(ch + "\\" + ch));
        EXPECT_EQ(Text(path), "C:\\ws\\" + ch + "\\" + ch + "\\" + ch);
        EXPECT_TRUE(path.IsUnder(View("C:\\WS\\" + ch)));
        EXPECT_FALSE(path.IsUnder(View("C:\\ws\\" + ch.substr(0, 1))));
        StrBuf canon;
        EXPECT_TRUE(path.GetCanon(View("C:\\ws"), &canon));
        EXPECT_EQ(Text(canon), "/" + ch + "/" + ch + "/" + ch);
        StrBuf component;
        EXPECT_TRUE(path.ToParent(&component));
        EXPECT_EQ(Text(component), ch);
        EXPECT_TRUE(path.ToParent(&component));
        EXPECT_TRUE(path.ToParent(&component));
        EXPECT_EQ(Text(path), "C:\\ws");
    }
}

// python's ntpath agrees with SetLocal on drive switching, rooted and
// network locals and plain joins, and with ToParent on clean paths
// (ntpath.dirname); the inputs avoid the known differences (".." only at
// the start of local, the "null" root, trailing separators).
TEST(PathTest, AgreesWithNtpathOnCleanInputs) {
    const std::vector<std::string> roots = {"C:\\ws", "C:\\ws\\sub", "D:\\", "\\\\srv\\share\\d"};
    const std::vector<std::string> locals = {
        "f.txt", "a\\b.c", "\\top\\f", "D:\\x\\y", "\\\\srv\\share\\f", "E:\\"};
    const std::vector<std::string> parents = {
        "C:\\a\\b", "C:\\a", "\\\\srv\\share\\x\\y", "\\\\srv\\share\\x", "a\\b\\c", "\\a\\b"};
    std::string script = "import ntpath, sys\n";
    std::string expected;
    for (const std::string& root : roots) {
        for (const std::string& local : locals) {
            // ntpath keeps the share of a network root for a rooted local.
            if (root[0] == '\\' && local[0] == '\\' && local[1] != '\\') {
                continue;
            }
            script += "print(ntpath.join(" + PyText(root) + ", " + PyText(local) + "))\n";
            PathNT path(0);
            path.SetLocal(View(root), View(local));
            expected += Text(path) + "\n";
        }
    }
    for (const std::string& p : parents) {
        script += "print(ntpath.dirname(" + PyText(p) + "))\n";
        PathNT path(0);
        path.AssignText(View(p));
        path.ToParent();
        expected += Text(path) + "\n";
    }
    q7vc::testsupport::ProcessOptions options;
    options.stdinText = script;
    const auto result = runProcess({"python3", "-"}, options);
    ASSERT_TRUE(result.started && result.exitCode == 0) << result.error << result.err;
    EXPECT_EQ(result.out, expected);
}

// The current directory the permitted-path tests see.
bool FixedDirectory(void*, StrBuf* out) {
    out->Reset();
    out->AppendText("/cur");
    return true;
}

class PermittedPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        FileSettingHooks hooks;
        hooks.currentDirectory = FixedDirectory;
        InstallFileSettingHooks(hooks);
    }
    void TearDown() override { InstallFileSettingHooks(FileSettingHooks()); }
};

TEST_F(PermittedPathTest, ListAndRootRules) {
    struct Case {
        const char* file;
        const char* list;
        bool permitted;
    };
    const Case cases[] = {
        {"C:\\anything", "", true},
        {"/etc/../x", "", true},  // an empty list permits everything
        {"C:\\ws\\..\\secret", "C:\\ws", false},
        {"C:\\ws\\a", "D:\\x;C:\\ws", true},
        {"C:\\WS\\a", "C:\\ws", false},  // letters by exact case
        {"/home/u/ws/x", "/home/u/ws", true},
        {"/home/u/ws\\x", "/home/u/ws", true},
        {"/home/u/wsx", "/home/u/ws", false},
        {"/a/x", ";;/a;", true},
        {"/a/x", ";;", false},
        // Relative files stand for the current directory.
        {"sub\\f", "/cur", true},
        {"sub\\f", "/other", false},
        {"sub\\..\\f", "/cur", false},
        // Relative roots are taken from the current directory.
        {"/cur/sub/x", ".", true},
        {"/cur/sub/x", ".\\sub", true},
        {"/cur/x", ".\\sub", false},
        {"/cur/sub/x", "sub", true},
        {"/cur/x", "..\\cur", true},
        {"/curx/y", ".", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " in " + c.list);
        EXPECT_EQ(IsUnderPathList(View(c.file), View(c.list), 0), c.permitted);
    }
    EXPECT_TRUE(IsUnderRoot(View("/cur/a"), View("."), 0));
    EXPECT_FALSE(IsUnderRoot(View("/Cur/a"), View("/cur"), 0));
}

TEST_F(PermittedPathTest, UnknownCurrentDirectoryRefusesRelativeRoots) {
    FileSettingHooks hooks;
    hooks.currentDirectory = [](void*, StrBuf*) { return false; };
    InstallFileSettingHooks(hooks);
    EXPECT_FALSE(IsUnderPathList(View("/cur/x"), View("."), 0));
    EXPECT_FALSE(IsUnderPathList(View("x"), View("/cur"), 0));
    EXPECT_TRUE(IsUnderPathList(View("/abs/x"), View("/abs"), 0));
}

}  // namespace
