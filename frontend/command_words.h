#pragma once

#include <QStringList>

namespace q7vc {

// The 34 accepted command words, in their fixed order. Filled on first use.
const QStringList& commandWords();

// Whether `word` is one of them (exact, case-sensitive comparison).
bool isCommandWord(const QString& word);

}  // namespace q7vc
