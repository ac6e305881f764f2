/*
 * Each message passed in is discarded, whatever its type.
 */
#include "common/qt/QtMessages.h"

namespace kolvara {

void DropQtMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace kolvara
