/*
 * Pins the command vocabulary, the schema built for each word, the rules for missing values and
 * the exact JSON sent and read. Schemas are compared as flat strings made by schemaOf, which makes
 * a change in argument order or enforcement fail. Payloads are compared as text, which also fixes
 * the key order.
 */
#include "frontend/command_message.h"

#include <QJsonArray>
#include <map>

#include <gtest/gtest.h>
#include "frontend/command_words.h"

namespace q7vc {
namespace {

// "name(enforcement)" for every argument, in order.
std::string schemaOf(const CommandMessage& cmd) {
    std::string text;
    for (const CommandArgument& arg : cmd.arguments()) {
        if (!text.empty()) {
            text += " ";
        }
        // A missing enforcement would show as empty parentheses, since an undefined JSON value
        // reads as an empty string.
        text += arg.name().toStdString() + "(" +
                arg.attributes().value(kEnforcement).toString().toStdString() + ")";
    }
    return text;
}

TEST(CommandWordsTest, VocabularyIsFixed) {
    EXPECT_EQ(commandWords().size(), 34);
    EXPECT_EQ(commandWords().first(), "branchmappings");
    EXPECT_EQ(commandWords().last(), "help");
    EXPECT_TRUE(isCommandWord("tlv"));
    // Lookup is case-sensitive. "message" lies outside the vocabulary, which is why fromReply
    // accepts it by a check of its own.
    EXPECT_FALSE(isCommandWord("CHANGE"));
    EXPECT_FALSE(isCommandWord("message"));
}

TEST(CommandMessageTest, SchemaOfEveryCommandWord) {
    const std::string globals = "-c(optional) -C(optional) -p(required) -u(required)";
    // These words take nothing beyond the four common arguments.
    const std::string list = globals;
    const std::string spec = globals + " spec(repeated)";
    const std::string files = globals + " cwd(optional) file(s)(optional)";
    const std::string graph = globals + " cwd(required) file(s)(repeated)";
    const std::map<std::string, std::string> expected = {
        {"branchmappings", list},
        {"branches", list},
        {"groups", list},
        {"jobs", list},
        {"labels", list},
        {"pendingchanges", list},
        {"streams", list},
        {"submittedchanges", list},
        {"users", list},
        {"workspaces", list},
        {"clients", list},
        {"shutdown", list},
        {"help", list},
        {"branch", spec},
        {"change", spec},
        {"pendingchange", spec},
        {"client", spec},
        {"workspace", spec},
        {"depot", spec},
        {"group", spec},
        {"job", spec},
        {"label", spec},
        {"stream", spec},
        {"user", spec},
        {"diff", files},
        {"streamgraph", files},
        {"resolve", globals + " cwd(optional) -f(optional) -c num(optional) file(s)(repeated)"},
        {"revisiongraph", graph},
        {"revgraph", graph},
        {"timelapse", graph},
        {"timelapseview", graph},
        {"tlv", graph},
        {"submit", "-c(required) -C(optional) -p(required) -u(required) -c num(optional)"},
        {"version", "versionfield(optional)"},
    };
    for (const QString& word : commandWords()) {
        SCOPED_TRACE(word.toStdString());
        // A word added to the vocabulary without an entry in the map stops here with its name in
        // the trace, before at() could throw. The map has 34 entries, matching the size checked
        // above.
        ASSERT_EQ(expected.count(word.toStdString()), 1u);
        EXPECT_EQ(schemaOf(CommandMessage(word)), expected.at(word.toStdString()));
    }
    EXPECT_EQ(schemaOf(CommandMessage("message")), "infomessage(optional)");
    // An unknown word is not refused; it falls through every case and keeps the common arguments.
    EXPECT_EQ(schemaOf(CommandMessage("unknownword")), list);
    // schemaOf prints enforcement only, so the changed starting value of "-f" needs its own check.
    EXPECT_EQ(CommandMessage("resolve").argumentValue("-f", kGeneralValue).toString(), "false");
}

TEST(CommandMessageTest, MissingAndUnset) {
    CommandMessage version("version");
    EXPECT_TRUE(version.isMissing("-C"));  // no such argument
    // The only argument of "version" is optional, so nothing is owed even though "-C" is reported
    // missing.
    EXPECT_FALSE(version.hasMissingArgument());

    CommandMessage change("change");
    // "-p" and "-u" are required and start at "default". "spec" is repeated and never counts as
    // unset, so filling those two is enough to clear the result below.
    EXPECT_TRUE(change.hasMissingArgument());
    EXPECT_TRUE(change.isMissing("-p"));
    change.setArgumentValue("host:1666", "-p", kGeneralValue);
    EXPECT_FALSE(change.isMissing("-p"));
    change.setArgumentValue("default", "-p", kGeneralValue);  // the text "default" is no value
    EXPECT_TRUE(change.isMissing("-p"));
    change.setArgumentList({"a"}, "-p", kGeneralValue);  // a list is a value
    EXPECT_FALSE(change.isMissing("-p"));
    change.setArgumentValue("bob", "-u", kGeneralValue);
    EXPECT_FALSE(change.hasMissingArgument());

    // Unknown keys and names change nothing.
    change.setArgumentValue("x", "-u", "colour");
    // The setter dropped the unknown key, so reading it gives an invalid variant rather than an
    // empty text.
    EXPECT_FALSE(change.argumentValue("-u", "colour").isValid());
    change.setArgumentValue("x", "nosuch", kGeneralValue);
    EXPECT_FALSE(change.hasArgument("nosuch"));
    EXPECT_FALSE(change.argumentValue("nosuch", kGeneralValue).isValid());

    // Enforcement decides: unknown enforcement is always unset.
    CommandArgument odd("x", QJsonObject{{kEnforcement, "default"}, {kGeneralValue, "v"}});
    // The value "v" does not help: "default" is none of the three known enforcements, so the value
    // is never looked at.
    EXPECT_TRUE(odd.isUnset());
    EXPECT_TRUE(CommandArgument("y", QJsonObject{}).isUnset());
    // Here the enforcement is known but the value key is absent, which takes the undefined branch
    // instead of the comparison with "default".
    EXPECT_TRUE(CommandArgument("z", QJsonObject{{kEnforcement, kRequired}}).isUnset());
}

TEST(CommandMessageTest, VersionPayload) {
    // This is the one command payload without a "messageversion" member.
    EXPECT_EQ(
        CommandMessage("version").toJson().toStdString(),
        R"({"version":{"versionfield":{"enforcement":"optional","generalvalue":"default"}}})");
}

TEST(CommandMessageTest, ChangePayload) {
    CommandMessage cmd("change");
    // The arguments are set in a different order from the schema, and neither order shows in the
    // payload. Keys sort by character code, so "-C" precedes "-c".
    cmd.setArgumentValue("none", "-C", kGeneralValue);
    cmd.setArgumentValue("ws", "-c", kGeneralValue);
    cmd.setArgumentValue("1666", "-p", kGeneralValue);
    cmd.setArgumentValue("bob", "-u", kGeneralValue);
    // A list of one item is still written as an array, not as a plain text.
    cmd.setArgumentList({"12"}, "spec", kGeneralValue);
    EXPECT_EQ(cmd.toJson().toStdString(),
              R"({"change":{"-C":{"enforcement":"optional","generalvalue":"none"},)"
              R"("-c":{"enforcement":"optional","generalvalue":"ws"},)"
              R"("-p":{"enforcement":"required","generalvalue":"1666"},)"
              R"("-u":{"enforcement":"required","generalvalue":"bob"},)"
              R"("spec":{"enforcement":"repeated","generalvalue":["12"]}},)"
              R"("messageversion":{"msgversion":"1"}})");
}

TEST(CommandMessageTest, PayloadMemberOrderAndDefaults) {
    // "messageversion" sorts before "submit"; an empty spec stays "default".
    const std::string submit = CommandMessage("submit").toJson().toStdString();
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(submit.rfind(R"({"messageversion":{"msgversion":"1"},"submit":{"-C":)", 0), 0u)
        << submit;
    // "-c num" is added last in the schema but sorts between "-c" and "-p". Nothing was filled in:
    // toJson does not check for missing required values.
    EXPECT_NE(submit.find(R"("-c":{"enforcement":"required","generalvalue":"default"},)"
                          R"("-c num":{"enforcement":"optional","generalvalue":"default"},"-p")"),
              std::string::npos)
        << submit;
    const std::string job = CommandMessage("job").toJson().toStdString();
    EXPECT_NE(job.find(R"("spec":{"enforcement":"repeated","generalvalue":"default"})"),
              std::string::npos);
}

// One payload with the name and the argument names it must give, the latter in the order they are
// read.
struct ReplyCase {
    const char* payload;
    const char* name;
    std::vector<std::string> arguments;
};

TEST(CommandMessageTest, FromReply) {
    // The texts that are not JSON objects are turned away before the member loop. "{}" and the
    // lone "messageversion" enter it but offer no accepted member, so all of them end with an
    // empty name.
    const ReplyCase cases[] = {
        {"not json", "", {}},
        {"", "", {}},
        {"{}", "", {}},
        {"[1,2]", "", {}},
        {R"({"messageversion":{"msgversion":"1"}})", "", {}},
        {R"({"version":{"versionfield":{"generalvalue":"2018.3"}}})", "version", {"versionfield"}},
        {R"({"message":{"infomessage":{"generalvalue":"hi"}}})", "message", {"infomessage"}},
        // Both members: "message" is visited last and names the result.
        {R"({"message":{"infomessage":{}},"change":{"spec":{},"-c":{}}})",
         "message",
         {"-c", "spec", "infomessage"}},
        // "version" stops the visit.
        {R"({"version":{"versionfield":{}},"workspaces":{"-p":{}}})", "version", {"versionfield"}},
        {R"({"change":[1,2],"unknown":{"a":{}}})", "change", {}},
        {R"({"change":{"spec":"text"}})", "change", {"spec"}},
        {R"({"Message":{"infomessage":{}}})", "", {}},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.payload);
        const CommandMessage reply = CommandMessage::fromReply(QByteArray(c.payload));
        EXPECT_EQ(reply.name().toStdString(), c.name);
        std::vector<std::string> names;
        for (const CommandArgument& arg : reply.arguments()) {
            names.push_back(arg.name().toStdString());
        }
        // The order matters: "-c" comes before "spec" although the payload lists "spec" first,
        // because members are visited in key order.
        EXPECT_EQ(names, c.arguments);
    }
    const CommandMessage version =
        CommandMessage::fromReply(R"({"version":{"versionfield":{"generalvalue":"2018.3"}}})");
    // The table compares names only, so this checks that an argument's value survives the reading
    // too.
    EXPECT_EQ(version.argumentValue("versionfield", kGeneralValue).toString(), "2018.3");
    // A non-object argument value reads as an empty attributes object.
    const CommandMessage odd = CommandMessage::fromReply(R"({"change":{"spec":"text"}})");
    // at(0) would throw if the argument had been dropped; it must be kept, just without
    // attributes.
    EXPECT_TRUE(odd.arguments().at(0).attributes().isEmpty());
}

TEST(CommandMessageTest, ArgumentValueKinds) {
    CommandMessage cmd("diff");
    cmd.setArgumentList({"a.c", "b.c"}, "file(s)", kGeneralValue);
    // A stored list comes back as a list of texts with its order kept, while a single text comes
    // back as a string.
    EXPECT_EQ(cmd.argumentValue("file(s)", kGeneralValue).toStringList(),
              (QStringList{"a.c", "b.c"}));
    // "cwd" was never set, so this reads the starting value: argumentValue hands out "default"
    // like any other text, and telling it from a real value is left to isUnset.
    EXPECT_EQ(cmd.argumentValue("cwd", kGeneralValue).toString(), "default");
    EXPECT_EQ(cmd.argumentValue("cwd", kEnforcement).toString(), "optional");
}

}  // namespace
}  // namespace q7vc
