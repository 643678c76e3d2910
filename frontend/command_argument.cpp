/*
 * Keeps an argument's attributes in one JSON object and judges from its enforcement whether a
 * value is still owed.
 */
#include "frontend/command_argument.h"

namespace q7vc {

CommandArgument::CommandArgument(const QString& name) : name_(name) {
    resetAttributes();
}

CommandArgument::CommandArgument(const QString& name, const QJsonObject& attributes)
    : name_(name), attributes_(attributes) {}

void CommandArgument::resetAttributes() {
    attributes_ = QJsonObject{{kEnforcement, kOptional}, {kGeneralValue, kDefaultValue}};
}

bool CommandArgument::isUnset() const {
    const QString enforcement = attributes_.value(kEnforcement).toString();
    if (enforcement == kOptional || enforcement == kRepeated) {
        return false;
    }
    if (enforcement == kRequired) {
        // Only a missing value or the text "default" counts as unset. A list is not a string, so
        // even an empty one passes as a value.
        const QJsonValue value = attributes_.value(kGeneralValue);
        return value.isUndefined() || (value.isString() && value.toString() == kDefaultValue);
    }
    return true;
}

void CommandArgument::setAttribute(const QString& key, const QJsonValue& value) {
    auto it = attributes_.find(key);
    if (it != attributes_.end()) {
        it.value() = value;
    }
}

}  // namespace q7vc
