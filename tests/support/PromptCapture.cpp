/*
 * Swaps in a prompt handler that sends each box to take(), which records the text, then returns
 * the stored answer or fails the test.
 */
#include "support/PromptCapture.h"

#include <QTest>

namespace pellaro::testing {

ScopedPromptCapture::ScopedPromptCapture()
{
    m_previous = Prompt::setHandler([this](const Prompt::Box &box) { return take(box); });
}

ScopedPromptCapture::~ScopedPromptCapture()
{
    if (m_answer)
        QTest::qFail("an answer was set for a question that never came", __FILE__, __LINE__);
    Prompt::setHandler(std::move(m_previous));
}

QMessageBox::StandardButton ScopedPromptCapture::take(const Prompt::Box &box)
{
    m_shown << box.text;
    // A box with only OK asks nothing, so a stored answer stays for the next question.
    if (box.buttons == QMessageBox::Ok)
        return QMessageBox::Ok;
    if (!m_answer) {
        QTest::qFail(qPrintable(QStringLiteral("unanswered question: ") + box.text), __FILE__, __LINE__);
        return QMessageBox::NoButton;
    }
    const QMessageBox::StandardButton answer = *m_answer;
    m_answer.reset();
    return answer;
}

} // namespace pellaro::testing
