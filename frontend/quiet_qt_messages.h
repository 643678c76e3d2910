#pragma once

namespace q7vc {

// Drops Qt's own diagnostics: the front end writes nothing to standard error.
void silenceQtMessages();

}  // namespace q7vc
