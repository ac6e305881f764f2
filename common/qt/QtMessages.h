#pragma once

#include <QtGlobal>

namespace kolvara {

// A message handler that drops Qt's own messages (its decoders' and plugins'
// warnings), so that standard error carries the program's words only.
void DropQtMessages(QtMsgType, const QMessageLogContext&, const QString&);

}  // namespace kolvara
