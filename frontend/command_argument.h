#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace q7vc {

// Attribute keys and values of an argument descriptor.
inline const QString kEnforcement = QStringLiteral("enforcement");
inline const QString kGeneralValue = QStringLiteral("generalvalue");
inline const QString kOptional = QStringLiteral("optional");
inline const QString kRequired = QStringLiteral("required");
inline const QString kRepeated = QStringLiteral("repeated");
inline const QString kDefaultValue = QStringLiteral("default");

// One argument of a command: its name and a JSON object of attributes
// ("enforcement" and "generalvalue"; a reply may carry others or fewer).
class CommandArgument {
public:
    // Starts as "optional" with the value "default".
    explicit CommandArgument(const QString& name);
    // Takes the attributes as they are (used for replies).
    CommandArgument(const QString& name, const QJsonObject& attributes);

    const QString& name() const { return name_; }
    const QJsonObject& attributes() const { return attributes_; }

    void resetAttributes();

    // True for a "required" argument without a value, and for an argument
    // whose enforcement is missing or unknown.
    bool isUnset() const;

    // Replaces an existing attribute; a key the object lacks is not added.
    void setAttribute(const QString& key, const QJsonValue& value);

private:
    QString name_;
    QJsonObject attributes_;
};

}  // namespace q7vc
