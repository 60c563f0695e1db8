#include "gui/Shell.h"

#include <QDesktopServices>
#include <QUrl>
#include <QWidget>

namespace pellaro {

void SetTopMost(QWidget *window, bool flag)
{
    if (!window)
        return;
    if (window->testAttribute(Qt::WA_WState_Created) == false || !window->isVisible()) {
        window->setWindowFlag(Qt::WindowStaysOnTopHint, flag);
        return;
    }
    // Changing a flag of a shown window hides it; show it again where it was.
    const QRect geometry = window->geometry();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, flag);
    window->setGeometry(geometry);
    window->show();
}

bool OpenDocument(const QString &target)
{
    const QUrl url(target.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto")))
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace pellaro
