#pragma once

#include <QFrame>
#include <QStringList>

#include <functional>

class QLabel;
class QPushButton;
class QToolButton;

namespace pellaro {

// A bar at the top of the main window for what the program has to tell
// about the record file: notices and failures gather here, one line each,
// instead of boxes that stop the user. It may offer one action (刷新数据)
// and stays until the user closes it or the cause goes away.
class MessageBar : public QFrame
{
    Q_OBJECT

public:
    enum class Kind { Information, Warning, Error };

    explicit MessageBar(QWidget *parent = nullptr);

    void addMessage(Kind kind, const QString &text);
    // A button beside the text; an empty text removes it.
    void setAction(const QString &text, std::function<void()> action);
    // Takes away the messages of one kind (their cause has gone); the bar
    // hides when nothing is left.
    void removeMessages(Kind kind);
    void removeMessage(const QString &text);
    void clear();

    QStringList messages() const;
    // Every message shown since the start, for tests.
    const QStringList &history() const { return m_history; }
    Kind kind() const { return m_kind; }

signals:
    void visibilityChanged();

private:
    void refresh();

    QLabel *m_icon = nullptr;
    QLabel *m_text = nullptr;
    QPushButton *m_action = nullptr;
    QToolButton *m_close = nullptr;
    std::function<void()> m_onAction;
    QList<QPair<Kind, QString>> m_messages;
    QStringList m_history;
    Kind m_kind = Kind::Information;
};

} // namespace pellaro
