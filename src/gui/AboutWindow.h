#pragma once

#include <QWidget>

namespace pellaro {

// The About window: the maker, two web addresses, a contact e-mail address
// and a mailing-list link, chosen when the program is built; the version and
// where the records are, as the user would write it (the record file's path,
// or the team's database).
class AboutWindow : public QWidget
{
    Q_OBJECT

public:
    AboutWindow(const QIcon &icon, const QString &recordsPlace);

    static QString version();

    static QString makerLine();
    static QString siteAddress();
    static QString secondSiteAddress();
    static QString contactEmail();
    static QString mailingListAddress();
};

} // namespace pellaro
