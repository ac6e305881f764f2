#pragma once

namespace kolvara {

// Makes SIGTERM (sent at logout), SIGINT and SIGHUP end the application the
// way quitting does: the event loop ends, aboutToQuit runs and the windows
// are freed. Call once, after the application object exists.
void QuitOnTerminationSignals();

}  // namespace kolvara
