// The real q7vc, its global flags, command options and trailing words, against
// the stand-in service: what it prints, its exit code and the exact message
// the service receives. The environment is controlled (no Q7 variables, a
// closed server port, scratch HOME and registry) and the cases give -p and -u
// themselves wherever they are about something else, so that they keep
// holding once the connection settings are filled from the client library.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include "tools/testsupport/file_checks.h"
#include "tools/testsupport/front_end_world.h"
#include "tools/testsupport/process_runner.h"
#include "tools/testsupport/service_peer.h"
#include "tools/testsupport/temp_dir.h"

namespace q7vc {
namespace {

using q7vc::testsupport::ReadFile;

using namespace testsupport;

const std::string kBinDir = Q7VC_BIN_DIR;

std::string unknown(const std::string& word) {
    return "Unknown command or option flag passed.\nq7vc help for usage.\nInvalid command: " + word;
}

// The attributes object of one argument.
std::string arg(const std::string& name, const std::string& enforcement, const std::string& value) {
    return "\"" + name + "\":{\"enforcement\":\"" + enforcement + "\",\"generalvalue\":" + value +
           "}";
}
std::string text(const std::string& s) {
    return "\"" + s + "\"";
}

const std::string kGlobals =
    arg("-C", "optional", text("none")) + "," + arg("-c", "optional", text("default")) + "," +
    arg("-p", "required", text("srv:1666")) + "," + arg("-u", "required", text("bob"));
const std::string kVersion = ",\"messageversion\":{\"msgversion\":\"1\"}";

struct Case {
    std::vector<std::string> words;
    std::string out;
    int exitCode;
    std::string payload;                // empty: nothing may reach the service
    std::vector<std::string> env = {};  // added to the environment for this case
};

class FlagsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world_.start(kBinDir)) << world_.why();
        world_.options().env.push_back("Q7PORT=127.0.0.1:" + std::to_string(closedLoopbackPort()));
        world_.options().unsetEnv.push_back("Q7USER");
    }

    void run(const Case& c) {
        std::vector<std::string> argv{kBinDir + "/q7vc"};
        argv.insert(argv.end(), c.words.begin(), c.words.end());
        std::string label;
        for (const std::string& w : c.words) {
            label += "[" + w + "]";
        }
        SCOPED_TRACE(label);
        const size_t before = world_.recorded().size();
        ProcessOptions options = world_.options();
        options.env.insert(options.env.end(), c.env.begin(), c.env.end());
        const ProcessResult result = runProcess(argv, options);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exitCode, c.exitCode);
        const std::string delivered = world_.recorded().substr(before);
        EXPECT_EQ(delivered, c.payload.empty() ? "" : c.payload + "\n");
    }

    FrontEndWorld world_;
};

TEST_F(FlagsTest, GlobalFlagScans) {
    const Case cases[] = {
        // -V after another global flag is taken as the command word.
        {{"-C", "utf8", "-V"}, unknown("-v"), 255, ""},
        {{"-h", "-p", "x"}, "", 255, "*help"},
        {{"-p", "x", "-h"}, unknown("-h"), 255, ""},
        {{"-p", "x"}, "No command was passed to q7vc...\n", 255, ""},
        {{"-p", "srv:1666", "-u", "bob", "CHANGE", "12"},
         "",
         0,
         "{\"change\":{" + kGlobals + "," + arg("spec", "repeated", "[\"12\"]") + "}" + kVersion +
             "}"},
        // Global flags after the command word are trailing words.
        {{"-p", "srv:1666", "-u", "bob", "change", "-u", "bob2"},
         "",
         0,
         "{\"change\":{" + kGlobals + "," + arg("spec", "repeated", "[\"-u\",\"bob2\"]") + "}" +
             kVersion + "}"},
        // The first value of a repeated global flag counts.
        {{"-p", "srv:1666", "-p", "other", "-u", "bob", "-C", "cs", "branches"},
         "",
         0,
         "{\"branches\":{" + arg("-C", "optional", text("cs")) + "," +
             arg("-c", "optional", text("default")) + "," +
             arg("-p", "required", text("srv:1666")) + "," + arg("-u", "required", text("bob")) +
             "}" + kVersion + "}"},
        {{"-p", "srv:1666", "-u", "bob", "version"}, "Required charset is missing...\n", 255, ""},
        {{"-p", "srv:1666", "-u", "bob", "workspaces", "extra"},
         "Unexpected argument at the end of the command line...\n",
         255,
         ""},
    };
    for (Case c : cases) {
        if (c.payload == "*help") {
            c.payload.clear();
            ASSERT_EQ(c.out, "");
            c.out = "\nq7vc [options] command [arg ...]\n\n";  // checked whole in the help tests
            std::vector<std::string> argv{kBinDir + "/q7vc"};
            argv.insert(argv.end(), c.words.begin(), c.words.end());
            const ProcessResult result = runProcess(argv, world_.options());
            EXPECT_EQ(result.out.rfind(c.out, 0), 0u) << result.out;
            EXPECT_EQ(result.exitCode, 255);
            continue;
        }
        run(c);
    }
}

TEST_F(FlagsTest, CommandOptionsAndTrailingWords) {
    const std::string cwd = text(world_.dir().filePath("work"));
    // Members come in UTF-16 order: "-c num" sorts between "-c" and "-p",
    // "messageversion" before "resolve", "submit" and "timelapse".
    auto submitGlobals = [](const std::string& change) {
        return arg("-C", "optional", text("none")) + "," + arg("-c", "required", text("ws")) + "," +
               arg("-c num", "optional", text(change)) + "," +
               arg("-p", "required", text("srv:1666")) + "," + arg("-u", "required", text("bob"));
    };
    auto resolveArgs = [&cwd](const std::string& change, const std::string& force,
                              const std::string& files) {
        return arg("-C", "optional", text("none")) + "," + arg("-c", "optional", text("default")) +
               "," + arg("-c num", "optional", text(change)) + "," +
               arg("-f", "optional", text(force)) + "," + arg("-p", "required", text("srv:1666")) +
               "," + arg("-u", "required", text("bob")) + "," + arg("cwd", "optional", cwd) + "," +
               arg("file(s)", "repeated", files);
    };
    const Case cases[] = {
        {{"-p", "srv:1666", "-u", "bob", "submit"}, "Required workspace is missing...\n", 255, ""},
        {{"-c", "ws", "-p", "srv:1666", "-u", "bob", "submit", "-c", "12a"},
         "Changelist id must be a number...\n",
         255,
         ""},
        {{"-c", "ws", "-p", "srv:1666", "-u", "bob", "submit", "-c", "12"},
         "",
         0,
         "{\"messageversion\":{\"msgversion\":\"1\"},\"submit\":{" + submitGlobals("12") + "}}"},
        // An empty changelist passes the digit check.
        {{"-c", "ws", "-p", "srv:1666", "-u", "bob", "submit", "-c", ""},
         "",
         0,
         "{\"messageversion\":{\"msgversion\":\"1\"},\"submit\":{" + submitGlobals("") + "}}"},
        // A command without a changelist argument drops -c.
        {{"-p", "srv:1666", "-u", "bob", "change", "-c", "5", "123"},
         "",
         0,
         "{\"change\":{" + kGlobals + "," + arg("spec", "repeated", "[\"123\"]") + "}" + kVersion +
             "}"},
        // -l is no command option: it and its number become file names.
        {{"-p", "srv:1666", "-u", "bob", "timelapse", "-l", "120", "f.c"},
         "",
         0,
         "{\"messageversion\":{\"msgversion\":\"1\"},\"timelapse\":{" + kGlobals + "," +
             arg("cwd", "required", cwd) + "," +
             arg("file(s)", "repeated", "[\"-l\",\"120\",\"f.c\"]") + "}}"},
        {{"-p", "srv:1666", "-u", "bob", "resolve", "-f", "-c", "7", "a.c", "b.c"},
         "",
         0,
         "{\"messageversion\":{\"msgversion\":\"1\"},\"resolve\":{" +
             resolveArgs("7", "true", "[\"a.c\",\"b.c\"]") + "}}"},
        {{"-p", "srv:1666", "-u", "bob", "resolve"},
         "",
         0,
         "{\"messageversion\":{\"msgversion\":\"1\"},\"resolve\":{" +
             resolveArgs("default", "false", text("default")) + "}}"},
    };
    for (const Case& c : cases) {
        run(c);
    }
}

// The payload of "change" with the given -C value and spec words.
std::string changePayload(const std::string& charset, const std::string& spec) {
    return "{\"change\":{" + arg("-C", "optional", text(charset)) + "," +
           arg("-c", "optional", text("default")) + "," + arg("-p", "required", text("srv:1666")) +
           "," + arg("-u", "required", text("bob")) + "," + arg("spec", "repeated", spec) + "}" +
           kVersion + "}";
}

TEST_F(FlagsTest, CommandLineCharacterSet) {
    // The independent reading of byte E9 in code page 1252.
    ProcessOptions iconvOptions;
    iconvOptions.stdinText = "\xE9";
    const ProcessResult iconv = runProcess({"iconv", "-f", "CP1252", "-t", "UTF-8"}, iconvOptions);
    ASSERT_EQ(iconv.exitCode, 0) << iconv.err;
    const std::string eAcute = iconv.out;
    ASSERT_EQ(eAcute, "\xC3\xA9");

    const std::vector<std::string> account = {"-p", "srv:1666", "-u", "bob"};
    auto words = [&account](std::vector<std::string> leading, std::vector<std::string> rest) {
        leading.insert(leading.end(), account.begin(), account.end());
        leading.insert(leading.end(), rest.begin(), rest.end());
        return leading;
    };
    const Case cases[] = {
        {words({"-Q", "winansi"}, {"change", "\xE9"}), "", 0,
         changePayload("winansi", "[\"" + eAcute + "\"]")},
        // Q7COMMANDCHARSET wins over Q7CHARSET and names -C.
        {words({}, {"change", "\xE9"}),
         "",
         0,
         changePayload("winansi", "[\"" + eAcute + "\"]"),
         {"Q7COMMANDCHARSET=winansi", "Q7CHARSET=utf8"}},
        {words({}, {"change", "x"}), "", 0, changePayload("utf8", "[\"x\"]"), {"Q7CHARSET=utf8"}},
        // The -C flag names the set when nothing stronger does; UTF-8 words
        // are copied, less a leading byte-order mark.
        {words({"-C", "utf8"}, {"change",
                                "\xEF\xBB\xBF"
                                "abc"}),
         "", 0, changePayload("utf8", "[\"abc\"]")},
        // An unknown name converts nothing and still fills -C.
        {words({"-C", "None"}, {"change", "x"}), "", 0, changePayload("None", "[\"x\"]")},
        {words({"-Q", "shiftjis"}, {"change", "\x81"}),
         "Command line could not be converted from character set shiftjis...\n", 255, ""},
    };
    for (const Case& c : cases) {
        run(c);
    }
}

}  // namespace
}  // namespace q7vc
