#include "common/qt/ShellOpen.h"

#include <QUrl>

#include "common/qt/Desktop.h"

namespace kolvara {
namespace {

QUrl ParseWebUrl(const QString& target) {
    // The prefix is checked on the text itself, so that nothing QUrl would
    // repair or guess (blanks, missing schemes) slips through.
    if (!target.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !target.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        return {};
    }
    const QUrl url(target, QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty()) return {};
    return url;
}

}  // namespace

bool IsOpenableUrl(const QString& target) { return ParseWebUrl(target).isValid(); }

void ShellOpen(const QString& target) {
    const QUrl url = ParseWebUrl(target);
    if (!url.isValid()) return;
    TheDesktop().OpenUrl(url);
}

}  // namespace kolvara
