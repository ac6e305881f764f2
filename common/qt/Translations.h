#pragma once

namespace kolvara {

// Loads Qt's own Japanese texts (the standard buttons of message boxes, the
// context menus of edits), so that they read like the rest of the program,
// whatever the desktop's language. Without the translation files Qt's English
// texts stay. Call once, after the application object exists.
void InstallQtTranslations();

}  // namespace kolvara
