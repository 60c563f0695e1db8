#pragma once

#include "gui/TrayReminder.h"

#include <QPointer>
#include <QStringList>

namespace pellaro::testing {

// A desktop tray without a desktop: it keeps what the program shows in it,
// and the tests click it.
class FakeTray : public TrayHost
{
    Q_OBJECT

public:
    bool available = true;
    bool shown = false;
    QString toolTip;
    QIcon icon;
    QMenu *menu = nullptr;
    QStringList messages; // every notification's text, in order

    bool isAvailable() const override { return available; }
    void show(const QIcon &i, const QString &tip, QMenu *m) override
    {
        shown = true;
        icon = i;
        toolTip = tip;
        menu = m;
    }
    void hide() override { shown = false; }
    void showMessage(const QString &, const QString &text) override { messages << text; }

    void click() { emit activated(); }
    void clickMessage() { emit messageClicked(); }
};

// Every main window made while it lives gets a fake tray (available or not);
// tray() is the newest one's.
class ScopedFakeTray
{
public:
    explicit ScopedFakeTray(bool available = true);
    ~ScopedFakeTray();
    ScopedFakeTray(const ScopedFakeTray &) = delete;
    ScopedFakeTray &operator=(const ScopedFakeTray &) = delete;

    FakeTray *tray() const { return m_tray; }

private:
    QPointer<FakeTray> m_tray;
};

} // namespace pellaro::testing
