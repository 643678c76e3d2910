/*
 * Builds, fills and serialises one command with its ordered arguments. The constructor lays out
 * the schema for the word, the setters change attributes that already exist, and toJson writes the
 * result. fromReply goes the other way and takes its arguments from the payload, without a schema.
 * Lookups by name share one search, so readers and setters agree on the same argument when a name
 * repeats.
 */
#include "frontend/command_message.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "frontend/command_words.h"

namespace q7vc {

namespace {

const QString kMessageVersion = QStringLiteral("messageversion");

bool isOneOf(const QString& word, std::initializer_list<const char*> words) {
    for (const char* w : words) {
        if (word == QLatin1String(w)) {
            return true;
        }
    }
    return false;
}

}  // namespace

CommandMessage::CommandMessage(const QString& word) : name_(word) {
    buildSchema();
}

void CommandMessage::add(const QString& name, const QString& enforcement) {
    arguments_.emplace_back(name);
    // setAttribute only replaces, so this works because the one-argument constructor has already
    // put an enforcement in place.
    arguments_.back().setAttribute(kEnforcement, enforcement);
}

void CommandMessage::buildSchema() {
    if (name_ == QLatin1String("message")) {
        add("infomessage");
        return;
    }
    if (name_ == QLatin1String("version")) {
        add("versionfield");
        return;
    }
    // Every word but "message" and "version" starts with these four, and an unknown word gets
    // nothing more. "-c" must stay first, since the submit case reaches it through front().
    add("-c");
    add("-C");
    add("-p", kRequired);
    add("-u", kRequired);

    if (isOneOf(name_, {"branch", "change", "pendingchange", "client", "workspace", "depot",
                        "group", "job", "label", "stream", "user"})) {
        add("spec", kRepeated);
    } else if (isOneOf(name_, {"diff", "streamgraph"})) {
        add("cwd");
        add("file(s)");
    } else if (name_ == QLatin1String("resolve")) {
        add("cwd");
        add("-f");
        // back() is the "-f" just added, so this line must directly follow that call.
        arguments_.back().setAttribute(kGeneralValue, QStringLiteral("false"));
        add("-c num");
        add("file(s)", kRepeated);
    } else if (isOneOf(name_, {"revisiongraph", "revgraph", "timelapse", "timelapseview", "tlv"})) {
        add("cwd", kRequired);
        add("file(s)", kRepeated);
    } else if (name_ == QLatin1String("submit")) {
        add("-c num");
        arguments_.front().setAttribute(kEnforcement, kRequired);
    }
}

CommandMessage CommandMessage::fromReply(const QByteArray& payload) {
    CommandMessage reply;
    const QJsonDocument doc = QJsonDocument::fromJson(payload);
    if (!doc.isObject()) {
        return reply;
    }
    const QJsonObject root = doc.object();
    // QJsonObject iterates its members in ascending key order.
    for (auto it = root.begin(); it != root.end(); ++it) {
        const QString member = it.key();
        if (member != QLatin1String("message") && !isCommandWord(member)) {
            continue;
        }
        // Each accepted member renames the reply and appends its arguments. With both "change" and
        // "message" present, the arguments of "change" come first and the name ends as "message".
        reply.name_ = member;
        const QJsonObject args = it.value().toObject();
        for (auto arg = args.begin(); arg != args.end(); ++arg) {
            reply.arguments_.emplace_back(arg.key(), arg.value().toObject());
        }
        // Stopping here keeps a member that sorts later, such as "workspaces", from taking over
        // the name.
        if (member == QLatin1String("version")) {
            break;
        }
    }
    return reply;
}

const CommandArgument* CommandMessage::find(const QString& name) const {
    for (const CommandArgument& arg : arguments_) {
        if (arg.name() == name) {
            return &arg;
        }
    }
    return nullptr;
}

CommandArgument* CommandMessage::find(const QString& name) {
    // Casting const away is allowed here because this overload is only chosen for a non-const
    // object.
    return const_cast<CommandArgument*>(static_cast<const CommandMessage*>(this)->find(name));
}

bool CommandMessage::hasArgument(const QString& name) const {
    return find(name) != nullptr;
}

bool CommandMessage::isMissing(const QString& name) const {
    const CommandArgument* arg = find(name);
    return arg == nullptr || arg->isUnset();
}

bool CommandMessage::hasMissingArgument() const {
    // Only arguments in the list are examined; one that is absent altogether goes unnoticed here,
    // whereas isMissing reports it.
    for (const CommandArgument& arg : arguments_) {
        if (arg.isUnset()) {
            return true;
        }
    }
    return false;
}

void CommandMessage::setArgumentValue(const QString& value, const QString& name,
                                      const QString& key) {
    if (CommandArgument* arg = find(name)) {
        arg->setAttribute(key, value);
    }
}

void CommandMessage::setArgumentList(const QStringList& values, const QString& name,
                                     const QString& key) {
    if (CommandArgument* arg = find(name)) {
        arg->setAttribute(key, QJsonArray::fromStringList(values));
    }
}

QVariant CommandMessage::argumentValue(const QString& name, const QString& key) const {
    const CommandArgument* arg = find(name);
    if (arg == nullptr) {
        return {};
    }
    const QJsonValue value = arg->attributes().value(key);
    if (value.isUndefined()) {
        return {};
    }
    if (value.isArray()) {
        QStringList texts;
        for (const QJsonValue& item : value.toArray()) {
            // Going through QVariant turns numbers into text too, so 5 reads as "5"; an item with
            // no text form becomes an empty string.
            texts << item.toVariant().toString();
        }
        return texts;
    }
    return value.toVariant().toString();
}

QByteArray CommandMessage::toJson() const {
    QJsonObject args;
    for (const CommandArgument& arg : arguments_) {
        // The object sorts its keys, so the payload does not follow the schema order. If a name
        // repeats, the last argument's attributes win.
        args.insert(arg.name(), arg.attributes());
    }
    QJsonObject root{{name_, args}};
    if (name_ != QLatin1String("version")) {
        root.insert(kMessageVersion, QJsonObject{{"msgversion", "1"}});
    }
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

}  // namespace q7vc
