/*
 * Builds the small window that adds one record and carries its entries into the main window's
 * table. While the user types, an event filter swallows Enter in the two account boxes and
 * limitRemark() shortens the remark. A click on the button runs Command1_Click(), which cleans the
 * entries, appends the row, moves it to the top, has the main window save and refresh, then
 * closes. The window keeps no records of its own, so the Fmain it is given must outlive it.
 */
#include "Fadd.h"

#include "listcontrol/ReportListModel.h"
#include "mainwindow/Fmain.h"
#include "records/Clock.h"
#include "records/DateText.h"
#include "records/RowOrder.h"
#include "shell/Prompt.h"
#include "shell/Shell.h"
#include "shell/WidgetHelpers.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace pellaro {

namespace {

constexpr int RemarkLimit = 50;

QLabel *addLabel(QWidget *parent, const char *name, const QString &text, int l, int t, int w, int h)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(twips(l), twips(t), twips(w), twips(h));
    return label;
}

} // namespace

Fadd::Fadd(Fmain &main) : QWidget(nullptr), m_main(main)
{
    setUpSecondaryWindow(this, "Fadd", QStringLiteral("填加任务"), QIcon(QStringLiteral(":/icons/add.png")), 3300, 3120);

    addLabel(this, "Label1", QStringLiteral("QQ："), 840, 240, 375, 255);
    m_qq = new QLineEdit(this);
    m_qq->setObjectName(QStringLiteral("Tqq"));
    m_qq->setGeometry(twips(1200), twips(240), twips(1815), twips(270));
    m_qq->setMaxLength(12);

    addLabel(this, "Label2", QStringLiteral("   旺旺："), 360, 600, 855, 255);
    m_ww = new QLineEdit(this);
    m_ww->setObjectName(QStringLiteral("Tww"));
    m_ww->setGeometry(twips(1200), twips(600), twips(1815), twips(270));
    m_ww->setMaxLength(16);

    addLabel(this, "Label3", QStringLiteral("几天后提醒："), 120, 960, 1095, 255);
    addLabel(this, "Label4", QStringLiteral("备注："), 600, 1320, 615, 255);

    m_remark = new QPlainTextEdit(this);
    m_remark->setObjectName(QStringLiteral("Trec"));
    m_remark->setGeometry(twips(1200), twips(1320), twips(1815), twips(1215));
    m_remark->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_remark->setTabChangesFocus(true); // Tab moves on; it inserts no tab
    connect(m_remark, &QPlainTextEdit::textChanged, this, &Fadd::limitRemark);

    m_add = new QPushButton(QStringLiteral("填加"), this);
    m_add->setObjectName(QStringLiteral("Command1"));
    m_add->setGeometry(twips(2160), twips(2640), twips(855), twips(375));
    m_add->setAutoDefault(false);
    m_add->setDefault(false);
    connect(m_add, &QPushButton::clicked, this, [this] { Command1_Click(); });

    m_days = new QComboBox(this);
    m_days->setObjectName(QStringLiteral("Combo1"));
    m_days->setGeometry(twips(1200), twips(960), twips(1815), twips(300));
    m_days->setEditable(false);
    // Command1_Click() reads the chosen text back with toInt(), so the items must stay plain
    // numbers.
    for (int d = 1; d <= 15; ++d)
        m_days->addItem(QString::number(d));
    m_days->setCurrentIndex(6); // "7"

    // The day list comes last, after the button, although it stands above the remark.
    setTabOrder(m_qq, m_ww);
    setTabOrder(m_ww, m_remark);
    setTabOrder(m_remark, m_add);
    setTabOrder(m_add, m_days);
    m_qq->setFocus();

    // Enter in a text box must not add the record.
    m_qq->installEventFilter(this);
    m_ww->installEventFilter(this);
}

bool Fadd::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void Fadd::limitRemark()
{
    // The limit counts characters, a Chinese character as one; pasted text
    // is cut at the limit too.
    const QString text = m_remark->toPlainText();
    // One entry per code point: a character that takes two UTF-16 units in a QString counts once
    // and is not cut in half.
    const QList<uint> chars = text.toUcs4();
    if (chars.size() <= RemarkLimit)
        return;
    const QString cut = QString::fromUcs4(reinterpret_cast<const char32_t *>(chars.constData()), RemarkLimit);
    // Without this, setPlainText() would emit textChanged and run this method again from within
    // itself.
    const QSignalBlocker block(m_remark);
    m_remark->setPlainText(cut);
    // setPlainText() puts the cursor at the start; it goes back to the end so that typing
    // continues after the kept text.
    QTextCursor cursor = m_remark->textCursor();
    cursor.movePosition(QTextCursor::End);
    m_remark->setTextCursor(cursor);
}

// Makes an entry a single line without an ASCII bar: "a", a CR LF pair and "b|c" become "a-b｜c".
// The pair is replaced first, as its two halves would otherwise give two hyphens.
QString Fadd::cleanEntry(const QString &text)
{
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("-"));
    out.replace(QChar(u'\r'), QChar(u'-'));
    out.replace(QChar(u'\n'), QChar(u'-'));
    out.replace(QChar(0x2029), QChar(u'-')); // paragraph separator, as text widgets may hand it over
    out.replace(QChar(u'|'), QChar(0xFF5C));
    return out;
}

bool Fadd::Command1_Click()
{
    const QString qq = cleanEntry(m_qq->text());
    const QString ww = cleanEntry(m_ww->text());
    // Blanks count as empty only for this test; the record keeps the entries untrimmed.
    if (qq.trimmed().isEmpty() && ww.trimmed().isEmpty()) {
        Prompt::error(this, QStringLiteral("请至少填写QQ号码或旺旺账号。"));
        m_qq->setFocus();
        return false;
    }
    const int days = m_days->currentText().toInt();
    // Read once, so that the record's date and its reminder count from the same day even around
    // midnight: 7 days from 28 March gives 4 April.
    const QDate today = Clock::instance().today();
    ReportListModel &table = m_main.table();
    // All cells are set before the move and the save, so the file never
    // holds a half-filled record.
    table.appendRow(table.count() + 1, {dateToText(today), qq, ww, dateToText(today.addDays(days)), QString(),
                                        cleanEntry(m_remark->toPlainText())});
    MoveLastToTop(table);
    m_main.saveData(Fmain::SaveCause::Change);
    m_main.refreshResults();
    close();
    return true;
}

} // namespace pellaro
