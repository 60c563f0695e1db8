/*
 * Keeps a list of notices keyed by their text and draws them as one tinted strip with an icon, a
 * close button and at most one action button. Adding or removing notices changes only the list and
 * then calls refresh(), which works out the severity, the button, the colours and the visibility
 * from scratch. The button's click runs the callback that the last refresh() stored.
 */
#include "gui/MessageBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

namespace pellaro {

MessageBar::MessageBar(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("messageBar"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 4, 4);
    m_icon = new QLabel(this);
    m_icon->setAlignment(Qt::AlignTop);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("messageText"));
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse); // paths can be copied
    m_action = new QPushButton(this);
    m_action->setObjectName(QStringLiteral("messageAction"));
    m_action->hide();
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("messageClose"));
    m_close->setAutoRaise(true);
    m_close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    m_close->setToolTip(QStringLiteral("关闭"));
    row->addWidget(m_icon);
    row->addWidget(m_text, 1);
    row->addWidget(m_action, 0, Qt::AlignTop);
    row->addWidget(m_close, 0, Qt::AlignTop);
    connect(m_action, &QPushButton::clicked, this, [this] {
        // refresh() assigns m_onAction, so running the member itself could destroy the callable in
        // the middle of its own call.
        const auto action = m_onAction; // the action may clear the bar
        // A line may have a button text but no callback; the click then does nothing.
        if (action)
            action();
    });
    connect(m_close, &QToolButton::clicked, this, &MessageBar::clear);
    // An explicit hide keeps the bar from appearing along with its parent while it has no
    // messages.
    hide();
}

void MessageBar::addMessage(Kind kind, const QString &text, const QString &actionText, std::function<void()> action)
{
    // Repeats are recorded too, and clear() leaves this list alone.
    m_history << text;
    const auto same =
        std::find_if(m_messages.begin(), m_messages.end(), [&text](const Message &m) { return m.text == text; });
    // Overwriting in place keeps the line's position, and refresh() picks the button by position:
    // with A then B both offering actions, adding A again still leaves B's button.
    if (same != m_messages.end())
        *same = {kind, text, actionText, std::move(action)};
    else
        m_messages.append({kind, text, actionText, std::move(action)});
    refresh();
}

bool MessageBar::hasMessage(const QString &text) const
{
    return std::any_of(m_messages.begin(), m_messages.end(), [&text](const Message &m) { return m.text == text; });
}

QString MessageBar::actionText() const
{
    return m_action->text();
}

void MessageBar::removeMessages(Kind kind)
{
    m_messages.removeIf([kind](const Message &m) { return m.kind == kind; });
    refresh();
}

void MessageBar::removeMessage(const QString &text)
{
    m_messages.removeIf([&text](const Message &m) { return m.text == text; });
    refresh();
}

void MessageBar::clear()
{
    m_messages.clear();
    refresh();
}

QStringList MessageBar::messages() const
{
    QStringList out;
    for (const auto &m : m_messages)
        out << m.text;
    return out;
}

void MessageBar::refresh()
{
    // Start from the lowest kind, so that a removed error no longer colours the bar.
    m_kind = Kind::Information;
    m_onAction = {};
    m_action->setText(QString());
    for (const auto &m : m_messages) {
        // Relies on Kind being declared in rising severity: a Warning followed by an Information
        // stays Warning.
        m_kind = qMax(m_kind, m.kind);
        // Later lines overwrite earlier ones, so the last line with an action text supplies both
        // label and callback; lines without one leave them as they are.
        if (!m.actionText.isEmpty()) {
            m_action->setText(m.actionText);
            m_onAction = m.action;
        }
    }
    m_action->setVisible(!m_action->text().isEmpty());
    m_text->setText(messages().join(u'\n'));
    // KDE's message widget colours: a pale tint of the kind's colour, with
    // the window's own text colour on it for contrast.
    const QColor tint = m_kind == Kind::Error     ? QColor(0xF8, 0xD7, 0xDA)
                        : m_kind == Kind::Warning ? QColor(0xFF, 0xF3, 0xCD)
                                                  : QColor(0xD1, 0xEC, 0xF1);
    // The Window colour shows because the constructor turned on autoFillBackground.
    QPalette p = palette();
    p.setColor(QPalette::Window, tint);
    p.setColor(QPalette::WindowText, QColor(0x21, 0x25, 0x29));
    setPalette(p);
    const QStyle::StandardPixmap icon = m_kind == Kind::Error     ? QStyle::SP_MessageBoxCritical
                                        : m_kind == Kind::Warning ? QStyle::SP_MessageBoxWarning
                                                                  : QStyle::SP_MessageBoxInformation;
    m_icon->setPixmap(style()->standardIcon(icon).pixmap(16, 16));
    // A button or an icon alone says nothing: no line, no bar.
    const bool show = !m_messages.isEmpty();
    // Asked of the bar itself: a bar in a window not yet shown is not
    // visible, and must still hide.
    if (show == isHidden())
        setVisible(show);
    // Its height changes with its lines too.
    emit visibilityChanged();
}

} // namespace pellaro
