#pragma once

#include <QString>

namespace kolvara {

// The folder the open and save dialogs start in: the folder of the current
// picture (picturePath; empty for none or a pasted picture), else the user's
// Pictures folder when it exists, else the home folder.
QString DialogStartFolder(const QString& picturePath);

}  // namespace kolvara
