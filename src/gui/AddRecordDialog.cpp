#include "gui/AddRecordDialog.h"

#include "core/ChatText.h"
#include "core/Clock.h"
#include "core/DateText.h"
#include "core/OrderBook.h"
#include "gui/BookTexts.h"
#include "gui/Prompt.h"
#include "gui/Shell.h"
#include "gui/WidgetHelpers.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QValidator>

#include <functional>

namespace pellaro {

namespace {

constexpr int QQLimit = 12;
constexpr int WangWangLimit = 16;
constexpr int RemarkLimit = 50;
constexpr int ControlLeft = 1200; // twips: where every entry control starts

bool secondHalfOfPair(const QString &text, qsizetype i)
{
    return i > 0 && text[i].isLowSurrogate() && text[i - 1].isHighSurrogate();
}

qsizetype charCount(const QString &text)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        n += secondHalfOfPair(text, i) ? 0 : 1;
    return n;
}

// Keeps `text` to `limit` characters as the user sees them: a Chinese
// character is one whatever its plane, and the two halves of a surrogate
// pair are never parted (a text box's own limit counts UTF-16 units). What
// was just typed or pasted ends at `cursor`; the excess comes off its end,
// so the text that was already there stays, as with a text box's own limit.
bool cutToLimit(QString &text, int &cursor, int limit)
{
    qsizetype excess = charCount(text) - limit;
    if (excess <= 0)
        return false;
    int start = cursor;
    for (; excess > 0 && start > 0; --excess) {
        --start;
        if (secondHalfOfPair(text, start))
            --start;
    }
    text.remove(start, cursor - start);
    cursor = start;
    // Nothing before the cursor was left to take: the end goes.
    for (; excess > 0; --excess)
        text.chop(secondHalfOfPair(text, text.size() - 1) ? 2 : 1);
    cursor = qMin(cursor, int(text.size()));
    return true;
}

// A line edit's limit in characters. A validator may correct the text it is
// given, and the line edit then takes the corrected text and cursor.
class CharLimit : public QValidator
{
public:
    CharLimit(int limit, QObject *parent) : QValidator(parent), m_limit(limit) {}
    State validate(QString &input, int &pos) const override
    {
        cutToLimit(input, pos, m_limit);
        return Acceptable;
    }

private:
    int m_limit;
};

QLabel *addLabel(QWidget *parent, const char *name, const QString &text, int l, int t, int w, int h)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    // The label names the control that starts where it ends: it keeps clear
    // of it, whatever the rounding of twips to pixels.
    const int right = qMin(twips(l) + twips(w), twips(ControlLeft)) - 1;
    label->setGeometry(twips(l), twips(t), right - twips(l) + 1, twips(h));
    fitLabel(label, Grow::Left);
    return label;
}

// "12月23日": the month and day say which day without the year's noise.
QString shortDate(QDate date)
{
    return QStringLiteral("%1月%2日").arg(date.month()).arg(date.day());
}

} // namespace

QString AddRecordDialog::daysText(int days)
{
    return QStringLiteral("%1 天后（%2）").arg(days).arg(shortDate(Clock::instance().today().addDays(days)));
}

QString AddRecordDialog::unchangedText(const QString &remindDate)
{
    DateValue value;
    if (!parseDateText(remindDate, &value))
        return remindDate.trimmed().isEmpty() ? unchangedText()
                                              : QStringLiteral("%1（%2）").arg(unchangedText(), remindDate.trimmed());
    return QStringLiteral("%1（%2）").arg(unchangedText(), shortDate(QDate::fromJulianDay(value.julianDay)));
}

QString AddRecordDialog::qqShapeText()
{
    return QStringLiteral("QQ号码一般是 5～11 位数字，请核对。");
}

QString AddRecordDialog::nothingInClipboardText()
{
    return QStringLiteral("剪贴板里没有找到QQ号码或旺旺账号。");
}

QString AddRecordDialog::addedText(const QString &name)
{
    return QStringLiteral("已添加（%1），请填写下一单。").arg(name);
}

QString AddRecordDialog::remarkCutText()
{
    return QStringLiteral("备注超过 %1 字，多出的已截去").arg(RemarkLimit);
}

AddRecordDialog::AddRecordDialog(const RecordTable::Cells *record, int defaultDays)
    : QWidget(nullptr), m_edit(record != nullptr)
{
    // A row below the remark for notes, and one for the buttons.
    const int height = 3120 + 525;
    if (m_edit)
        setUpSecondaryWindow(this, "Fedit", QStringLiteral("修改记录"), QIcon(QStringLiteral(":/icons/add.png")), 3300,
                             height);
    else
        setUpSecondaryWindow(this, "Fadd", QStringLiteral("填加任务"), QIcon(QStringLiteral(":/icons/add.png")), 3300,
                             height);

    addLabel(this, "Label1", QStringLiteral("QQ："), 840, 240, 375, 255);
    m_qq = new QLineEdit(this);
    m_qq->setObjectName(QStringLiteral("Tqq"));
    m_qq->setGeometry(twips(1200), twips(240), twips(1815), twips(270));
    m_qq->setValidator(new CharLimit(QQLimit, m_qq));

    addLabel(this, "Label2", QStringLiteral("   旺旺："), 360, 600, 855, 255);
    m_ww = new QLineEdit(this);
    m_ww->setObjectName(QStringLiteral("Tww"));
    m_ww->setGeometry(twips(1200), twips(600), twips(1815), twips(270));
    m_ww->setValidator(new CharLimit(WangWangLimit, m_ww));

    addLabel(this, "Label3", QStringLiteral("几天后提醒："), 120, 960, 1095, 255);
    addLabel(this, "Label4", QStringLiteral("备注："), 600, 1320, 615, 255);

    m_remark = new QPlainTextEdit(this);
    m_remark->setObjectName(QStringLiteral("Trec"));
    m_remark->setGeometry(twips(1200), twips(1320), twips(1815), twips(1215));
    m_remark->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_remark->setTabChangesFocus(true); // Tab moves on; it inserts no tab
    connect(m_remark, &QPlainTextEdit::textChanged, this, &AddRecordDialog::limitRemark);

    m_add = new QPushButton(m_edit ? QStringLiteral("保存") : QStringLiteral("填加"), this);
    m_add->setObjectName(QStringLiteral("Command1"));
    m_add->setGeometry(twips(2160), twips(3165), twips(855), twips(375));
    // Enter on the focused button presses it, as Space does; the text boxes
    // keep Enter to themselves (see eventFilter).
    m_add->setAutoDefault(true);
    m_add->setDefault(false);
    connect(m_add, &QPushButton::clicked, this, [this] { requestAdd(); });
    if (!m_edit) {
        // Orders come one after another in a chat: the dialog stays for the next.
        m_addMore = new QPushButton(QStringLiteral("保存并继续"), this);
        m_addMore->setObjectName(QStringLiteral("addMore"));
        m_addMore->setToolTip(QStringLiteral("添加这一单，窗口留着填写下一单（Ctrl+Enter）"));
        const int w = qMax(twips(1095), m_addMore->sizeHint().width());
        m_addMore->setGeometry(twips(2160) - twips(90) - w, twips(3165), w, twips(375));
        m_addMore->setAutoDefault(true);
        connect(m_addMore, &QPushButton::clicked, this, [this] { requestAdd(true); });
    }

    // Said where the remark ends, so a paste that did not fit is noticed.
    m_cutNote = new QLabel(remarkCutText(), this);
    m_cutNote->setObjectName(QStringLiteral("remarkCut"));
    m_cutNote->setGeometry(twips(120), twips(2580), twips(2895), twips(255));
    setTextColour(m_cutNote, QColor(192, 0, 0));
    m_cutNote->hide();
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("note"));
    m_note->setGeometry(twips(120), twips(2850), twips(2895), twips(255));
    m_note->hide();
    connect(m_qq, &QLineEdit::textEdited, this, &AddRecordDialog::checkQQShape);

    m_days = new QComboBox(this);
    m_days->setObjectName(QStringLiteral("Combo1"));
    m_days->setGeometry(twips(1200), twips(960), twips(1815), twips(300));
    m_days->setEditable(false);
    if (m_edit) {
        // The reminder stays as it is unless the user picks a new day count.
        const QString remind = cellAt((*record), RecordTable::RemindDate);
        m_days->addItem(unchangedText(remind), 0);
        m_days->setItemData(0, QStringLiteral("提醒时间：%1").arg(remind), Qt::ToolTipRole);
        m_days->setToolTip(QStringLiteral("提醒时间：%1").arg(remind));
    }
    for (int d = 1; d <= 15; ++d)
        m_days->addItem(daysText(d), d);
    // The choices name their dates: the box is as wide as the longest of
    // them, and the window grows by what that takes, keeping its margin.
    if (m_days->sizeHint().width() > m_days->width()) {
        m_days->resize(m_days->sizeHint().width(), m_days->height());
        setFixedWidth(width() + m_days->sizeHint().width() - twips(1815));
    }
    m_days->setCurrentIndex(m_edit ? 0 : m_days->findData(qBound(1, defaultDays, 15)));
    if (m_edit) {
        // Below the controls, in a strip the edit window has in addition.
        m_editNote = new QLabel(this);
        m_editNote->setObjectName(QStringLiteral("editNote"));
        m_editNote->setGeometry(twips(120), twips(height), width() - twips(240), twips(540));
        m_editNote->setWordWrap(true);
        setTextColour(m_editNote, QColor(192, 96, 0));
        m_editNote->hide();
        setFixedHeight(this->height() + twips(600));
        m_qq->setText(cellAt((*record), RecordTable::QQ));
        m_ww->setText(cellAt((*record), RecordTable::WangWang));
        // A longer remark from the file stays whole until the user edits it.
        const QSignalBlocker keep(m_remark);
        m_remark->setPlainText(cellAt((*record), RecordTable::Remark));
    }

    // Top to bottom, as the controls stand on screen.
    setTabOrder(m_qq, m_ww);
    setTabOrder(m_ww, m_days);
    setTabOrder(m_days, m_remark);
    if (m_addMore) {
        setTabOrder(m_remark, m_addMore);
        setTabOrder(m_addMore, m_add);
    } else {
        setTabOrder(m_remark, m_add);
    }
    m_qq->setFocus();

    // Enter in a text box must not add the record.
    m_qq->installEventFilter(this);
    m_ww->installEventFilter(this);
    m_remark->installEventFilter(this);
}

bool AddRecordDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *press = static_cast<QKeyEvent *>(event);
        const int key = press->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Ctrl+Enter is 保存并继续 from wherever the user types.
            if (m_addMore && press->modifiers() & Qt::ControlModifier) {
                requestAdd(true);
                return true;
            }
            return watched != m_remark;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AddRecordDialog::limitRemark()
{
    QString text = m_remark->toPlainText();
    int cursor = m_remark->textCursor().position();
    const bool cut = cutToLimit(text, cursor, RemarkLimit);
    // Shown from a cut until the next edit that fits.
    m_cutNote->setVisible(cut);
    if (!cut)
        return;
    const QSignalBlocker block(m_remark);
    m_remark->setPlainText(text);
    QTextCursor at = m_remark->textCursor();
    at.setPosition(cursor);
    m_remark->setTextCursor(at);
}

void AddRecordDialog::checkQQShape()
{
    // A warning, not a refusal: the file has always taken any text here.
    const QString qq = m_qq->text().trimmed();
    const bool odd = !qq.isEmpty() && !looksLikeQQ(qq);
    setTextColour(m_note, QColor(160, 90, 0));
    m_note->setText(odd ? qqShapeText() : QString());
    m_note->setVisible(odd);
    m_qq->setToolTip(odd ? qqShapeText() : QString());
}

bool AddRecordDialog::fillFromText(const QString &text)
{
    const ChatEntry entry = parseChatLine(text);
    if (entry.isEmpty()) {
        setTextColour(m_note, QColor(192, 0, 0));
        m_note->setText(nothingInClipboardText());
        m_note->show();
        return false;
    }
    m_qq->setText(entry.qq);
    m_ww->setText(entry.wangWang);
    if (m_remark->toPlainText().isEmpty())
        m_remark->setPlainText(entry.remark);
    checkQQShape();
    m_qq->setFocus();
    return true;
}

void AddRecordDialog::addDone()
{
    if (!m_thenNext) {
        close();
        return;
    }
    m_thenNext = false;
    RecordTable::Cells added;
    cellAt(added, RecordTable::QQ) = m_qq->text();
    cellAt(added, RecordTable::WangWang) = m_ww->text();
    m_qq->clear();
    m_ww->clear();
    m_remark->clear();
    m_cutNote->hide();
    m_qq->setToolTip(QString());
    setTextColour(m_note, QColor(0, 110, 0));
    m_note->setText(addedText(recordName(added)));
    m_note->show();
    m_qq->setFocus();
}

bool AddRecordDialog::requestAdd(bool thenNext)
{
    NewRecord record;
    record.qq = OrderBook::cleanEntry(m_qq->text());
    record.wangWang = OrderBook::cleanEntry(m_ww->text());
    if (record.qq.trimmed().isEmpty() && record.wangWang.trimmed().isEmpty()) {
        Prompt::error(this, missingAccountText());
        m_qq->setFocus();
        return false;
    }
    if (m_edit) {
        RecordEdit edit;
        edit.qq = record.qq;
        edit.wangWang = record.wangWang;
        edit.remark = m_remark->toPlainText();
        edit.days = m_days->currentData().toInt(); // 0: unchanged
        emit editRequested(edit);
        return true;
    }
    record.days = m_days->currentData().toInt();
    record.remark = m_remark->toPlainText();
    m_thenNext = thenNext;
    emit addRequested(record);
    return true;
}

void AddRecordDialog::setHistory(const QStringList &lines)
{
    if (!m_history) {
        const int top = height();
        auto *label = new QLabel(QStringLiteral("最近的改动："), this);
        label->setObjectName(QStringLiteral("historyLabel"));
        label->setGeometry(twips(120), top, width() - twips(240), twips(255));
        m_history = new QPlainTextEdit(this);
        m_history->setObjectName(QStringLiteral("history"));
        m_history->setReadOnly(true);
        m_history->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        m_history->setGeometry(twips(120), top + twips(285), width() - twips(240), twips(1200));
        // Read, not typed into: Tab passes it by.
        m_history->setFocusPolicy(Qt::ClickFocus);
        setFixedHeight(top + twips(285 + 1200 + 120));
        label->show();
        m_history->show();
    }
    m_history->setPlainText(lines.isEmpty() ? QStringLiteral("（还没有改动记录）") : lines.join(u'\n'));
}

void AddRecordDialog::setNote(const QString &note)
{
    if (!m_editNote)
        return;
    m_editNote->setText(note);
    m_editNote->setVisible(!note.isEmpty());
}

void AddRecordDialog::takeChange(const RecordTable::Cells &now, RecordTable::Cells &shown, const QString &note)
{
    if (!m_edit)
        return;
    auto follow = [&](int subItem, const QString &typed, const std::function<void(const QString &)> &set) {
        const size_t k = size_t(subItem - 1);
        if (typed == shown[k] && now[k] != shown[k]) {
            set(now[k]);
            shown[k] = now[k];
        }
    };
    follow(RecordTable::QQ, m_qq->text(), [this](const QString &t) { m_qq->setText(t); });
    follow(RecordTable::WangWang, m_ww->text(), [this](const QString &t) { m_ww->setText(t); });
    follow(RecordTable::Remark, m_remark->toPlainText(), [this](const QString &t) {
        const QSignalBlocker keep(m_remark);
        m_remark->setPlainText(t);
    });
    // The reminder: unless the user picked a new one, the record's own stands.
    if (m_days->currentData().toInt() == 0) {
        for (int subItem : {int(RecordTable::RemindDate), int(RecordTable::Status)})
            shown[size_t(subItem - 1)] = now[size_t(subItem - 1)];
        const QString remind = cellAt(now, RecordTable::RemindDate);
        m_days->setItemText(0, unchangedText(remind));
        m_days->setItemData(0, QStringLiteral("提醒时间：%1").arg(remind), Qt::ToolTipRole);
    }
    cellAt(shown, RecordTable::RecordDate) = cellAt(now, RecordTable::RecordDate);
    setNote(note);
}

QString AddRecordDialog::unchangedText()
{
    return QStringLiteral("不变");
}

} // namespace pellaro
