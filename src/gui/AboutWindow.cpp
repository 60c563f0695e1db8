#include "gui/AboutWindow.h"

#include "gui/ClickLabel.h"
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

void makeLink(ClickLabel *label, const QColor &colour, const QString &address)
{
    setTextColour(label, colour);
    label->setCursor(Qt::PointingHandCursor);
    QObject::connect(label, &ClickLabel::clicked, label, [address] { OpenDocument(address); });
}

// 9-point 宋体, or the nearest Chinese font this machine has.
QFont songTi()
{
    QFont font;
    QStringList families{QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun")};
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

AboutWindow::AboutWindow(const QIcon &icon) : QWidget(nullptr)
{
    setUpSecondaryWindow(this, "Fabout", QStringLiteral("关于"), icon, 4230, 1860);

    auto *email = new QLineEdit(contactEmail(), this);
    email->setObjectName(QStringLiteral("Text1"));
    email->setGeometry(twips(1080), twips(1200), twips(2175), twips(270));
    QPalette p = email->palette();
    p.setColor(QPalette::Base, QApplication::palette("QMenu").color(QPalette::Window));
    email->setPalette(p);

    addLabel(this, "Label7", QStringLiteral("邮箱："), 480, 1215, 615, 255);
    makeLink(addLabel(this, "Label5", secondSiteAddress(), 1080, 880, 2415, 255), QColor(0, 0, 192),
             secondSiteAddress());
    makeLink(addLabel(this, "Label3", siteAddress(), 1080, 600, 2535, 255), QColor(0, 0, 192), siteAddress());
    addLabel(this, "Label2", QStringLiteral("官网："), 480, 600, 615, 255);
    addLabel(this, "Label1", makerLine(), 1080, 240, 2295, 255);
    ClickLabel *subscribe = addLabel(this, "Label4", QStringLiteral("订阅邮件获取推广"), 2640, 1560, 1455, 255);
    subscribe->setFont(songTi());
    makeLink(subscribe, QColor(0, 192, 0), mailingListAddress());

    for (const char *name : {"Label7", "Label2"})
        fitLabel(findChild<QLabel *>(QString::fromLatin1(name)), Grow::Left);
    for (const char *name : {"Label1", "Label3", "Label5", "Label4"})
        fitLabel(findChild<QLabel *>(QString::fromLatin1(name)), Grow::Right);

    email->setFocus();
}

} // namespace pellaro
