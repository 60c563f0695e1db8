#pragma once

#include "gui/WidgetHelpers.h"

#include <QLabel>

namespace pellaro {

// A label that reports a left click, for the status line and the links.
class ClickLabel : public QLabel
{
    Q_OBJECT

public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

} // namespace pellaro
