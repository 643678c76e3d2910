#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

#include "frontend/command_argument.h"

namespace q7vc {

// A command word and its ordered argument descriptors: the schema the parser
// fills and checks, the source of the usage text, the message sent to the GUI
// service, and the form in which the service's replies are read.
class CommandMessage {
public:
    // Builds the schema of `word`.
    explicit CommandMessage(const QString& word);

    // Reads a reply payload; an unreadable or empty payload gives an empty name.
    static CommandMessage fromReply(const QByteArray& payload);

    const QString& name() const { return name_; }
    const std::vector<CommandArgument>& arguments() const { return arguments_; }

    // Lookups by name take the first argument of that name.
    bool hasArgument(const QString& name) const;
    // True when no argument has that name, else that argument's isUnset().
    bool isMissing(const QString& name) const;
    bool hasMissingArgument() const;

    void setArgumentValue(const QString& value, const QString& name, const QString& key);
    void setArgumentList(const QStringList& values, const QString& name, const QString& key);

    // The attribute as a text or a list of texts; invalid when the argument or
    // the key does not exist.
    QVariant argumentValue(const QString& name, const QString& key) const;

    // The compact JSON payload of the command message.
    QByteArray toJson() const;

private:
    CommandMessage() = default;
    void buildSchema();
    void add(const QString& name, const QString& enforcement = kOptional);
    const CommandArgument* find(const QString& name) const;
    CommandArgument* find(const QString& name);

    QString name_;
    std::vector<CommandArgument> arguments_;
};

}  // namespace q7vc
