/*
 * Replaces Qt's process-wide message handler with one that ignores whatever it is given.
 */
#include "frontend/quiet_qt_messages.h"

#include <QtGlobal>

namespace q7vc {

namespace {

void dropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

void silenceQtMessages() {
    qInstallMessageHandler(dropMessage);
}

}  // namespace q7vc
