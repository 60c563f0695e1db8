#pragma once

#include <QFrame>
#include <QStringList>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;

namespace pellaro {

// A bar in the main window for what the program has to tell about the
// record file: notices and failures gather here, one line each (the same
// text is never shown twice), instead of boxes that stop the user. A line
// may carry the action that mends its cause (刷新数据, 重试保存): the newest
// such line's is offered as a button. Lines stay until the user closes the
// bar or their cause goes away; with none left the bar hides.
class MessageBar : public QFrame
{
    Q_OBJECT

public:
    enum class Kind { Information, Warning, Error };

    explicit MessageBar(QWidget *parent = nullptr);

    // A text already shown keeps its place and takes the new kind and action.
    void addMessage(Kind kind, const QString &text, const QString &actionText = QString(),
                    std::function<void()> action = {});
    // Takes away the messages of one kind (their cause has gone); the bar
    // hides when nothing is left.
    void removeMessages(Kind kind);
    void removeMessage(const QString &text);
    void clear();

    QStringList messages() const;
    bool hasMessage(const QString &text) const;
    // The button's text; empty when no line offers an action.
    QString actionText() const;
    // Every message shown since the start, for tests.
    const QStringList &history() const { return m_history; }
    Kind kind() const { return m_kind; }

signals:
    // Shown, hidden, or its lines changed (and so perhaps its height).
    void visibilityChanged();

private:
    void refresh();

    QLabel *m_icon = nullptr;
    QLabel *m_text = nullptr;
    QPushButton *m_action = nullptr;
    QToolButton *m_close = nullptr;
    struct Message
    {
        Kind kind;
        QString text;
        QString actionText;
        std::function<void()> action;
    };
    std::function<void()> m_onAction;
    QList<Message> m_messages;
    QStringList m_history;
    Kind m_kind = Kind::Information;
};

} // namespace pellaro
