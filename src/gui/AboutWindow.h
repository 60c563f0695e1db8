#pragma once

#include <QWidget>

namespace pellaro {

// The About window: the maker, two web addresses, a contact e-mail address
// and a mailing-list link. The texts are chosen when the program is built.
class AboutWindow : public QWidget
{
    Q_OBJECT

public:
    explicit AboutWindow(const QIcon &icon);

    static QString makerLine();
    static QString siteAddress();
    static QString secondSiteAddress();
    static QString contactEmail();
    static QString mailingListAddress();
};

} // namespace pellaro
