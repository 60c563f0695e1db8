#pragma once

#include <QEvent>
#include <QObject>

namespace pellaro::testing {

// Keeps what a team link hears from reaching its order book, for a test of a
// book that has not seen another agent's change: every answer the link's
// worker posts to it is dropped, and counted, so that the test can wait
// until the change has come (and gone) instead of waiting for a time.
class HeldLink : public QObject
{
public:
    explicit HeldLink(QObject *link) : m_link(link) { m_link->installEventFilter(this); }
    ~HeldLink() override { release(); }
    HeldLink(const HeldLink &) = delete;
    HeldLink &operator=(const HeldLink &) = delete;

    int dropped() const { return m_dropped; }
    void release()
    {
        if (m_link)
            m_link->removeEventFilter(this);
        m_link = nullptr;
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::MetaCall)
            return false;
        ++m_dropped;
        return true;
    }

private:
    QObject *m_link;
    int m_dropped = 0;
};

} // namespace pellaro::testing
