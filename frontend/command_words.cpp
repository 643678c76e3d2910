/*
 * Keeps the command words in one static list that isCommandWord scans linearly, so a word added to
 * it is accepted by the lookup and also reaches whoever walks commandWords().
 */
#include "frontend/command_words.h"

namespace q7vc {

const QStringList& commandWords() {
    static const QStringList words = {
        "branchmappings",
        "branches",
        "diff",
        "groups",
        "branch",
        "change",
        "pendingchange",
        "client",
        "workspace",
        "depot",
        "group",
        "job",
        "label",
        "stream",
        "user",
        "jobs",
        "labels",
        "pendingchanges",
        "resolve",
        "revisiongraph",
        "revgraph",
        "streamgraph",
        "streams",
        "submit",
        "submittedchanges",
        "timelapse",
        "timelapseview",
        "tlv",
        "users",
        "workspaces",
        "clients",
        "shutdown",
        "version",
        "help",
    };
    return words;
}

bool isCommandWord(const QString& word) {
    // "Submit" fails here although "submit" is listed; a caller that wants to accept it must
    // lower-case it first.
    return commandWords().contains(word, Qt::CaseSensitive);
}

}  // namespace q7vc
