#include "gui/Shell.h"

// Every call this program makes to the window system, and what Qt does for
// it, is here; the record file's sync lives with the file (core).
//
// Always on top: Qt's Qt::WindowStaysOnTopHint. On Windows Qt sets it with
// SetWindowPos(HWND_TOPMOST, SWP_NOMOVE | SWP_NOSIZE), which is the layer the
// window keeps while others are activated; on X11 it asks the window manager
// for _NET_WM_STATE_ABOVE.
//
// Bringing a window forward for a second start: the running copy is not the
// program the user just started, so systems guard against it taking the focus.
// On Windows the second copy first allows it (AllowSetForegroundWindow), then
// Qt's activateWindow() reaches SetForegroundWindow. On X11 Qt stamps its
// focus request with the time of the last X event it saw, which the server
// drops as older than the focus change it has since had; the request here is
// stamped "now", and asks a window manager, where one runs, as a pager does.

#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>
#include <QWidget>

#ifdef Q_OS_WIN
#include <windows.h>
#endif
#ifdef PELLARO_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace pellaro {

namespace {

#ifdef PELLARO_HAVE_XCB
void activateOnX11(QWidget *window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !window->isVisible())
        return;
    xcb_connection_t *connection = x11->connection();
    const auto id = xcb_window_t(window->winId());
    const QByteArray name("_NET_ACTIVE_WINDOW");
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()), nullptr);
    if (atom) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id;
        message.type = atom->atom;
        message.data.data32[0] = 2; // from a pager: the user asked for it
        message.data.data32[1] = XCB_CURRENT_TIME;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&message));
        free(atom);
    }
    // Without a window manager nobody acts on that message.
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
    xcb_flush(connection);
}
#endif

} // namespace

void setTopMost(QWidget *window, bool flag)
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

void bringForward(QWidget *window)
{
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
#ifdef PELLARO_HAVE_XCB
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        activateOnX11(window);
#endif
}

void allowAnotherCopyForward()
{
#ifdef Q_OS_WIN
    AllowSetForegroundWindow(ASFW_ANY);
#endif
}

bool openDocument(const QString &target)
{
    const QUrl url(target.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto")))
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace pellaro
