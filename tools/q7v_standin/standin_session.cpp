/*
 * Turns one connection's byte stream into reply frames and a decision to close. feed() appends the
 * new bytes to the frame buffer and takes out each whole frame, handlePayload() parses it, and
 * standinReply() chooses the answer, which is framed into the step. A closing step is final:
 * closed_ stays set, so later calls return an empty step.
 */
#include "tools/q7v_standin/standin_session.h"

#include <QJsonDocument>

#include "frontend/command_words.h"

namespace q7vc {

const char kStandinVersion[] = "2026.1/standin";

namespace {

constexpr int kMaxWordShown = 60;

// The compact form has no line breaks, and QJsonObject keeps its keys sorted, so equal replies are
// equal byte for byte.
QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject field(const QString& value) {
    return {{"enforcement", "optional"}, {"generalvalue", value}};
}

QByteArray messageReply(const QString& text) {
    return compact({{"message", QJsonObject{{"infomessage", field(text)}}}});
}

QByteArray versionReply() {
    return compact({{"version", QJsonObject{{"versionfield", field(kStandinVersion)}}}});
}

// A member name as it may appear inside a one-line explanation: control
// characters replaced, long names cut.
QString shownWord(const QString& word) {
    // The cut comes before the clean-up, so at most 60 characters are scanned; a name of 200
    // becomes its first 60 plus "...".
    QString shown = word.left(kMaxWordShown);
    for (QChar& c : shown) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator) {
            c = QLatin1Char('?');
        }
    }
    return word.size() > kMaxWordShown ? shown + QStringLiteral("...") : shown;
}

}  // namespace

QByteArray standinReply(const QJsonObject& message, bool* shutDown) {
    QStringList members = message.keys();
    // The version tag travels beside the command, so it must go before counting:
    // {"change":..,"messageversion":..} leaves just "change".
    members.removeAll(QStringLiteral("messageversion"));
    if (members.isEmpty()) {
        return messageReply(QStringLiteral("q7v stand-in: the message names no command"));
    }
    if (members.size() > 1) {
        return messageReply(QStringLiteral("q7v stand-in: the message names %1 commands, not one")
                                .arg(members.size()));
    }
    const QString& word = members.front();
    if (!isCommandWord(word)) {
        return messageReply(
            QStringLiteral("q7v stand-in: unknown command \"%1\"").arg(shownWord(word)));
    }
    if (word == QLatin1String("version")) {
        return versionReply();
    }
    if (word == QLatin1String("shutdown")) {
        *shutDown = true;
    }
    // A shutdown gets this same reply; only the flag sets it apart.
    return messageReply(QStringLiteral("received"));
}

SessionStep StandinSession::feed(const char* data, qsizetype size) {
    SessionStep step;
    if (closed_) {
        return step;
    }
    buffer_.append(data, size);
    // One chunk can hold several frames or just part of one. Leaving at the first close keeps
    // frames behind it unanswered.
    while (!step.close) {
        QByteArray payload;
        qint32 badLength = 0;
        const FrameBuffer::Next next = buffer_.next(&payload, &badLength);
        if (next == FrameBuffer::Next::NeedMore) {
            break;
        }
        if (next == FrameBuffer::Next::BadLength) {
            step.close = true;
            step.closeReason = QStringLiteral("bad frame length %1").arg(badLength);
            break;
        }
        handlePayload(payload, &step);
    }
    closed_ = step.close;
    if (closed_) {
        buffer_ = FrameBuffer();  // nothing more will be read from it
    }
    return step;
}

void StandinSession::handlePayload(const QByteArray& payload, SessionStep* step) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        // Replies to earlier frames of the same chunk stay in the step and are still to be
        // written.
        step->close = true;
        step->closeReason = QStringLiteral("payload is not a JSON object");
        return;
    }
    // Recorded before the command word is checked, so unknown commands are recorded too.
    step->received.push_back(payload);
    bool shutDown = false;
    step->replies += encodeFrame(standinReply(doc.object(), &shutDown));
    if (shutDown) {
        step->shutDown = true;
        step->close = true;
    }
}

}  // namespace q7vc
