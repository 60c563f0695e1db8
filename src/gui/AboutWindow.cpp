/*
 * Fills a small fixed window with labels, links and two read-only boxes, at positions given in
 * twips. The static functions hand out texts fixed by macros at build time; the place of the
 * records comes in through the constructor. Each label gets an object name as it is made, and the
 * constructor later finds the labels by those names to fit them to their texts, so creation has to
 * come before fitting.
 */
#include "gui/AboutWindow.h"

#include "gui/ClickLabel.h"
#include "gui/Prompt.h"
#include "gui/Shell.h"
#include "gui/WidgetHelpers.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMenu>

namespace pellaro {

namespace {

ClickLabel *addLabel(QWidget *parent, const char *name, const QString &text, int l, int t, int w, int h)
{
    auto *label = new ClickLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(twips(l), twips(t), twips(w), twips(h));
    return label;
}

// A link that cannot be opened (no browser, no handler for it) says so,
// instead of a click that does nothing.
void makeLink(ClickLabel *label, const QColor &colour, const QString &address)
{
    setTextColour(label, colour);
    label->setCursor(Qt::PointingHandCursor);
    // The label is also the connection's context, so the connection ends with it. The address is
    // captured by value because the click comes long after the caller's string is gone.
    QObject::connect(label, &ClickLabel::clicked, label, [label, address] {
        if (!openDocument(address))
            Prompt::error(
                label->window(),
                QStringLiteral("无法打开 %1\n这台电脑上可能没有设置默认的浏览器。可以把这个地址输入浏览器打开。")
                    .arg(address));
    });
}

// Text that can be selected and copied, never edited.
QLineEdit *addReadOnlyText(QWidget *parent, const char *name, const QString &text, int l, int t, int w, int h)
{
    auto *box = new QLineEdit(text, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(twips(l), twips(t), twips(w), twips(h));
    box->setReadOnly(true);
    // A text longer than the box then shows its beginning, not its end.
    box->setCursorPosition(0);
    QPalette p = box->palette();
    p.setColor(QPalette::Base, QApplication::palette("QMenu").color(QPalette::Window));
    box->setPalette(p);
    return box;
}

// 9-point 宋体, or the nearest Chinese font this machine has.
QFont songTi()
{
    QFont font;
    QStringList families{QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun")};
    // The first families are listed unchecked, as Qt passes over a family it cannot find; the
    // substitutes join the list, in order of preference, only if they are installed for Simplified
    // Chinese.
    const QStringList installed = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    for (const QString &f :
         {QStringLiteral("Noto Serif CJK SC"), QStringLiteral("AR PL UMing CN"), QStringLiteral("Noto Sans CJK SC")}) {
        if (installed.contains(f))
            families << f;
    }
    font.setFamilies(families);
    font.setPointSize(9);
    font.setUnderline(true);
    return font;
}

} // namespace

QString AboutWindow::version()
{
    // QStringLiteral takes only a literal, so the build must define this macro, and those below,
    // as quoted strings.
    return QStringLiteral(PELLARO_VERSION);
}
QString AboutWindow::makerLine()
{
    return QStringLiteral(PELLARO_MAKER_LINE);
}
QString AboutWindow::siteAddress()
{
    return QStringLiteral(PELLARO_SITE_ADDRESS);
}
QString AboutWindow::secondSiteAddress()
{
    return QStringLiteral(PELLARO_SECOND_SITE_ADDRESS);
}
QString AboutWindow::contactEmail()
{
    return QStringLiteral(PELLARO_CONTACT_EMAIL);
}
QString AboutWindow::mailingListAddress()
{
    return QStringLiteral(PELLARO_MAILING_LIST_ADDRESS);
}

AboutWindow::AboutWindow(const QIcon &icon, const QString &recordsPlace) : QWidget(nullptr)
{
    // Two rows below the maker's texts: the version, and where the records
    // are (the record file, or the team's database), which is where the user
    // looks for them to back them up.
    setUpSecondaryWindow(this, "Fabout", QStringLiteral("关于"), icon, 4230, 2520);

    QLineEdit *email = addReadOnlyText(this, "Text1", contactEmail(), 1080, 1200, 2175, 270);

    addLabel(this, "Label7", QStringLiteral("邮箱："), 480, 1215, 615, 255);
    makeLink(addLabel(this, "Label5", secondSiteAddress(), 1080, 880, 2415, 255), QColor(0, 0, 192),
             secondSiteAddress());
    makeLink(addLabel(this, "Label3", siteAddress(), 1080, 600, 2535, 255), QColor(0, 0, 192), siteAddress());
    addLabel(this, "Label2", QStringLiteral("官网："), 480, 600, 615, 255);
    addLabel(this, "Label1", makerLine(), 1080, 240, 2295, 255);
    ClickLabel *subscribe = addLabel(this, "Label4", QStringLiteral("订阅邮件获取推广"), 2640, 1560, 1455, 255);
    // Set ahead of the fitting below, so that the label is fitted in the font it is shown in.
    subscribe->setFont(songTi());
    makeLink(subscribe, QColor(0, 192, 0), mailingListAddress());

    addLabel(this, "versionCaption", QStringLiteral("版本："), 480, 1920, 615, 255);
    addLabel(this, "version", version(), 1080, 1920, 2535, 255);
    addLabel(this, "dataFileCaption", QStringLiteral("数据："), 480, 2220, 615, 255);
    // A long path does not fit in the box, so the tooltip gives it whole.
    addReadOnlyText(this, "dataFile", recordsPlace, 1080, 2205, 3000, 270)->setToolTip(recordsPlace);

    // These names must match the ones given above: findChild returns null for a name it does not
    // find. Captions grow to the left, away from the values beside them.
    for (const char *name : {"Label7", "Label2", "versionCaption", "dataFileCaption"})
        fitLabel(findChild<QLabel *>(QString::fromLatin1(name)), Grow::Left);
    for (const char *name : {"Label1", "Label3", "Label5", "Label4", "version"})
        fitLabel(findChild<QLabel *>(QString::fromLatin1(name)), Grow::Right);

    email->setFocus();
}

} // namespace pellaro
