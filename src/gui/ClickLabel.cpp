/*
 * Turns a left-button release inside the label into clicked(); releasing outside it emits nothing.
 */
#include "gui/ClickLabel.h"

#include <QMouseEvent>

namespace pellaro {

void ClickLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

} // namespace pellaro
