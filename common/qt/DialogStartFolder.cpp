/*
 * Tries the candidate folders in order and returns the first that is a directory at the time of
 * the call; the home folder comes last and is not checked.
 */
#include "common/qt/DialogStartFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kolvara {

QString DialogStartFolder(const QString& picturePath) {
    if (!picturePath.isEmpty()) {
        const QFileInfo folder(QFileInfo(picturePath).absolutePath());
        if (folder.isDir()) return folder.absoluteFilePath();
    }
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) return pictures;
    return QDir::homePath();
}

}  // namespace kolvara
