#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

namespace pellaro {

// Every message box of the program goes through here, so tests can answer
// them without a screen and see what the user would have been told.
class Prompt
{
public:
    // Yes/No question with the warning icon; Yes is the default button.
    static QMessageBox::StandardButton askYesNo(QWidget *parent, const QString &title, const QString &text);
    static void error(QWidget *parent, const QString &text);
    // Changes could not be saved and the user closes: save again (Retry),
    // close without them (Discard) or go back (Cancel).
    static QMessageBox::StandardButton askUnsavedClose(QWidget *parent, const QString &text);
    static void info(QWidget *parent, const QString &text);

    // Test hooks: once enabled, no box is shown; questions get the preset
    // answer and every text is recorded.
    static void enableTestMode(bool on);
    static void setNextAnswer(QMessageBox::StandardButton answer);
    static QStringList shown();
    static void clearShown();
};

// Answers every box without a screen for as long as it lives (tests), then
// lets boxes show again.
class ScopedPromptCapture
{
public:
    explicit ScopedPromptCapture(QMessageBox::StandardButton answer = QMessageBox::Yes)
    {
        Prompt::enableTestMode(true);
        Prompt::clearShown();
        Prompt::setNextAnswer(answer);
    }
    ~ScopedPromptCapture()
    {
        Prompt::enableTestMode(false);
        Prompt::clearShown();
    }
    ScopedPromptCapture(const ScopedPromptCapture &) = delete;
    ScopedPromptCapture &operator=(const ScopedPromptCapture &) = delete;
};

} // namespace pellaro
