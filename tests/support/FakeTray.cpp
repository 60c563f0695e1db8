/*
 * Hands the main window a factory that captures `this`; the destructor clears it, so no later
 * window calls a factory whose owner is gone.
 */
#include "support/FakeTray.h"

#include "gui/MainWindow.h"

namespace pellaro::testing {

ScopedFakeTray::ScopedFakeTray(bool available)
{
    MainWindow::setTrayHostFactory([this, available] {
        auto tray = std::make_unique<FakeTray>();
        tray->available = available;
        m_tray = tray.get();
        return std::unique_ptr<TrayHost>(std::move(tray));
    });
}

ScopedFakeTray::~ScopedFakeTray()
{
    MainWindow::setTrayHostFactory({});
}

} // namespace pellaro::testing
