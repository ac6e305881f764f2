#pragma once

#include <functional>

class QObject;

namespace kolvara {

// A notification event: receives the object that raises it.
using TNotifyEvent = std::function<void(QObject* sender)>;

}  // namespace kolvara
