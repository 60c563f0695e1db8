#pragma once

#include "gui/Prompt.h"

#include <QStringList>

#include <optional>

namespace pellaro::testing {

// Stands in for every message box while it lives, then puts back what stood
// in before (of two alive, the newer takes the boxes). Nothing is shown, each text is kept, and a question takes the
// answer set for it by answerNext(), once: a question that finds no answer
// fails the test (and gets the answer that changes nothing), and so does an
// answer no question took, so no box is answered by a word meant for another.
class ScopedPromptCapture
{
public:
    ScopedPromptCapture();
    ~ScopedPromptCapture();
    ScopedPromptCapture(const ScopedPromptCapture &) = delete;
    ScopedPromptCapture &operator=(const ScopedPromptCapture &) = delete;

    // The answer to the next question only.
    void answerNext(QMessageBox::StandardButton answer) { m_answer = answer; }
    // The text of every box since the start or the last clearShown(), in order.
    const QStringList &shown() const { return m_shown; }
    void clearShown() { m_shown.clear(); }

private:
    QMessageBox::StandardButton take(const Prompt::Box &box);

    Prompt::Handler m_previous;
    std::optional<QMessageBox::StandardButton> m_answer;
    QStringList m_shown;
};

} // namespace pellaro::testing
