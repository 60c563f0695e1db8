// The About window, and the guard on what its links may open.

#include "GuiTestSupport.h"

#include "gui/AboutWindow.h"
#include "gui/Shell.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QUrl>

using namespace pellaro;
using namespace pellaro::testing;

// Stands in for the browser and the mail program: every address handed to
// the desktop for the schemes it is registered for lands here.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    // Emptied by init() before each test function and each data row, so what a test compares here
    // is only what that test or row has opened.
    QList<QUrl> opened;

public slots:
    // QDesktopServices calls this by the name passed to setUrlHandler, so it must stay a slot that
    // takes one QUrl. A rename would still compile and would fail only at run time.
    void open(const QUrl &url) { opened << url; }
};

// Drives the About window with simulated clicks and keys, each window test on a fresh Fixture, and
// checks what arrives in UrlCatcher instead of on the desktop. initTestCase registers the catcher
// for the listed schemes and cleanupTestCase removes it, so the tests between them can compare a
// link's target as a QUrl. The last test calls openDocument directly and needs no window.
class AboutTest : public QObject
{
    Q_OBJECT

    UrlCatcher catcher;
    // Every scheme openDocument might hand on, allowed or not, so nothing
    // reaches a real program from this test.
    const QStringList schemes{"http", "https", "mailto", "file", "javascript", "ftp", "smb", "data", "c"};

    // Returns a QPointer because the window is destroyed after it closes, and the pointer then
    // reads null. A failure ends the program through qFatal, since QVERIFY leaves with a bare
    // return and so can't be used in a function that returns a value.
    static QPointer<AboutWindow> open(Fixture &f)
    {
        QPointer<AboutWindow> about = f.main->showAbout();
        if (!about || !QTest::qWaitForWindowExposed(about))
            qFatal("the About window was not shown");
        return about;
    }

    // topLevelWidgets also lists hidden windows, so a second About window that was created but not
    // shown would be counted too.
    static int openWindows()
    {
        int n = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            n += qobject_cast<AboutWindow *>(w) != nullptr;
        return n;
    }

private slots:
    void initTestCase()
    {
        // Refused schemes are registered as well: an address that openDocument wrongly hands on
        // then lands in catcher.opened, where the test sees it.
        for (const QString &s : schemes)
            QDesktopServices::setUrlHandler(s, &catcher, "open");
    }
    void cleanupTestCase()
    {
        // The handlers are global to the process and point at a member of this object, so they are
        // taken out before it is destroyed.
        for (const QString &s : schemes)
            QDesktopServices::unsetUrlHandler(s);
    }
    // QTest runs this before every test function and again before every data row.
    void init() { catcher.opened.clear(); }

    void window()
    {
        Fixture f;
        const QPointer<AboutWindow> about = open(f);
        QCOMPARE(about->windowTitle(), QStringLiteral("关于"));
        // The maker's block, then two rows: version and record file.
        QCOMPARE(about->size(), QSize(282, 168));
        // Equal minimum and maximum sizes mean the user can't resize the window.
        QCOMPARE(about->minimumSize(), about->maximumSize());
        const Qt::WindowFlags flags = about->windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(flags & Qt::WindowStaysOnTopHint);

        // The main window's icon: the same picture, not merely some icon.
        const QIcon mine = about->windowIcon();
        const QIcon main = f.main->windowIcon();
        QVERIFY(!mine.isNull());
        // QImage compares formats as well as pixels, so both pictures are brought to one format
        // first.
        const QImage a = mine.pixmap(24).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage b = main.pixmap(24).toImage().convertToFormat(QImage::Format_ARGB32);
        // Two null images compare equal, so the comparison below proves something only when this
        // one is not null.
        QVERIFY(!a.isNull());
        QCOMPARE(a, b);
    }

    void labels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour"); // invalid: the window's ordinary text colour
        QTest::addColumn<QString>("opens"); // empty: not a link

        const QColor blue(0, 0, 192), green(0, 192, 0);
        QTest::newRow("maker") << "Label1" << AboutWindow::makerLine() << QColor() << QString();
        QTest::newRow("site caption") << "Label2" << QStringLiteral("官网：") << QColor() << QString();
        // The address is both the expected text and the expected target, so the row fails if the
        // label shows one address and opens another.
        QTest::newRow("site") << "Label3" << AboutWindow::siteAddress() << blue << AboutWindow::siteAddress();
        QTest::newRow("second site") << "Label5" << AboutWindow::secondSiteAddress() << blue
                                     << AboutWindow::secondSiteAddress();
        QTest::newRow("mail caption") << "Label7" << QStringLiteral("邮箱：") << QColor() << QString();
        QTest::newRow("mailing list") << "Label4" << QStringLiteral("订阅邮件获取推广") << green
                                      << AboutWindow::mailingListAddress();
    }
    void labels()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        QFETCH(QString, opens);
        Fixture f;
        const QPointer<AboutWindow> about = open(f);
        auto *label = about->findChild<QLabel *>(name);
        QVERIFY(label);
        QCOMPARE(label->text(), text);
        // Some expected texts come from AboutWindow itself, so the comparison above would also
        // pass if both sides were empty.
        QVERIFY(!text.isEmpty());

        const QColor shown = label->palette().color(QPalette::WindowText);
        // An invalid colour in the row stands for plain text. It is compared with the window's own
        // palette, not a fixed colour, because the ordinary text colour depends on the desktop's
        // theme.
        if (colour.isValid())
            QCOMPARE(shown, colour);
        else
            QCOMPARE(shown, about->palette().color(QPalette::WindowText));

        QCOMPARE(label->cursor().shape(), opens.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);

        // A click hands its address on, and only a link's click does.
        QTest::mouseClick(label, Qt::LeftButton);
        // Comparing the whole list also catches one click that opens its address twice.
        if (opens.isEmpty())
            QVERIFY(catcher.opened.isEmpty());
        else
            QCOMPARE(catcher.opened, QList<QUrl>{QUrl(opens)});
        // A press that ends outside the link is not a click.
        catcher.opened.clear();
        QTest::mousePress(label, Qt::LeftButton);
        // The press above was at the label's centre; this point is 5 pixels left of and above its
        // top left corner, so outside it.
        QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(-5, -5));
        QVERIFY(catcher.opened.isEmpty());
    }

    void mailingListFont()
    {
        Fixture f;
        const QPointer<AboutWindow> about = open(f);
        auto *label = about->findChild<QLabel *>(QStringLiteral("Label4"));
        QVERIFY(label);
        const QFont font = label->font();
        QVERIFY(font.underline());
        QCOMPARE(font.pointSize(), 9);
        // Whichever font stands in for 宋体 must hold the text, or the user sees boxes.
        const QFontMetrics metrics(font);
        // Goes by code point, not by QChar, so a character stored as a surrogate pair would be
        // looked up whole. The failure message names the family the system really chose, which can
        // differ from the one requested.
        for (const char32_t cp : label->text().toUcs4())
            QVERIFY2(metrics.inFontUcs4(cp), qPrintable(QFontInfo(font).family()));
    }

    void oneWindow()
    {
        Fixture f;
        const QPointer<AboutWindow> about = open(f);
        // While the window is open, showAbout returns the existing one. The same is asked through
        // the menu below, and the count shows that neither way made a second window.
        QCOMPARE(f.main->showAbout(), about.data());
        QAction *menu = f.main->findChild<QAction *>(QStringLiteral("about"));
        QVERIFY(menu);
        QCOMPARE(menu->text(), QStringLiteral("关于(&A)"));
        menu->trigger();
        QCOMPARE(openWindows(), 1);
        QCOMPARE(f.main->showAbout(), about.data());
    }

    // The e-mail address can be selected and copied, and not changed.
    void emailCanBeCopiedNotEdited()
    {
        Fixture f;
        QPointer<AboutWindow> about = open(f);
        auto *email = about->findChild<QLineEdit *>(QStringLiteral("Text1"));
        QVERIFY(email);
        QCOMPARE(email->text(), AboutWindow::contactEmail());
        // The address has the focus as soon as the window opens, so the keys below need no click
        // first.
        QVERIFY(email->hasFocus());
        QVERIFY(email->isReadOnly());

        QTest::keyClick(email, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(email->selectedText(), AboutWindow::contactEmail());
        // Emptied first, so that text left from an earlier copy can't satisfy the comparison
        // below.
        QApplication::clipboard()->clear();
        QTest::keyClick(email, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), AboutWindow::contactEmail());

        // The whole address is still selected here, so an editable box would lose it to the first
        // letter. It would then hold "change" after Backspace, and "change" followed by the
        // address after the paste.
        QTest::keyClicks(email, "changed");
        QTest::keyClick(email, Qt::Key_Backspace);
        QTest::keyClick(email, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(email->text(), AboutWindow::contactEmail());
    }

    // What the user needs to find the records and report a fault.
    void versionAndRecordFile()
    {
        Fixture f;
        const QPointer<AboutWindow> about = open(f);
        // The expected version comes from a macro, not from the window, so this is an independent
        // check. QStringLiteral needs the macro to expand to a string literal.
        QCOMPARE(AboutWindow::version(), QStringLiteral(PELLARO_EXPECTED_VERSION));
        auto *version = about->findChild<QLabel *>(QStringLiteral("version"));
        QVERIFY(version);
        QCOMPARE(version->text(), AboutWindow::version());

        auto *file = about->findChild<QLineEdit *>(QStringLiteral("dataFile"));
        QVERIFY(file);
        QVERIFY(file->isReadOnly());
        // The path is shown with the platform's own separators, so both sides of the comparison
        // must be converted.
        QCOMPARE(file->text(), QDir::toNativeSeparators(f.book->file().path()));
        QVERIFY(file->text().startsWith(QDir::toNativeSeparators(f.dir.path())));
        // Both rows lie inside the window, below the maker's block.
        for (QWidget *w : std::initializer_list<QWidget *>{version, file}) {
            QVERIFY(about->rect().contains(w->geometry()));
            QVERIFY(w->geometry().top() >= about->findChild<QLabel *>(QStringLiteral("Label4"))->geometry().bottom());
        }

        // A file named in another letter case is the one shown.
        about->close();
        // Waits until the closed window is really destroyed; otherwise the next open() could meet
        // the old window, still showing the old path.
        QTRY_VERIFY(about.isNull());
        // The fixture was given no lines and its book was built before this file existed, so the
        // new window must show the path as the folder stands now.
        writeAll(f.dir.filePath(QStringLiteral("data.txt")), gb18030(line(QStringLiteral("1"), 3)));
        QPointer<AboutWindow> again = open(f);
        QCOMPARE(again->findChild<QLineEdit *>(QStringLiteral("dataFile"))->text(),
                 QDir::toNativeSeparators(f.dir.filePath(QStringLiteral("data.txt"))));
    }

    // No browser (the desktop has no handler that works): the click says so.
    void linkThatCannotOpenSaysSo()
    {
        Fixture f;
        const QPointer<AboutWindow> about = open(f);
        // Nested inside the fixture's own capture. As the later local it is destroyed before f.
        ScopedPromptCapture prompts;
        // With a method name that doesn't exist the call to the handler fails, so QDesktopServices
        // reports failure without turning to a real browser. Both web schemes are changed, so the
        // test doesn't depend on which one the site's address uses.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "noSuchMethod");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "noSuchMethod");
        auto *site = about->findChild<QLabel *>(QStringLiteral("Label3"));
        QTest::mouseClick(site, Qt::LeftButton);
        // Restored before the checks, because a failing QCOMPARE returns at once and would leave
        // the broken handlers in place for the tests that follow.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");

        QCOMPARE(prompts.shown().size(), 1);
        QVERIFY(prompts.shown().first().contains(AboutWindow::siteAddress()));
        QVERIFY(prompts.shown().first().contains(QStringLiteral("无法打开")));
        QVERIFY(!about.isNull()); // the window stays

        // A link that opens says nothing.
        prompts.clearShown();
        QTest::mouseClick(site, Qt::LeftButton);
        QVERIFY(prompts.shown().isEmpty());
        QCOMPARE(catcher.opened.size(), 1);
    }

    // What a second start asks of the main window: shown, not minimised, active.
    void bringForwardRestoresAMinimisedWindow()
    {
        Fixture f;
        f.main->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.main.get()));
        f.main->showMinimized();
        // Window systems may minimise and restore with a delay, so these states are polled and not
        // read once.
        QTRY_VERIFY(f.main->isMinimized());
        bringForward(f.main.get());
        QTRY_VERIFY(!f.main->isMinimized());
        QVERIFY(f.main->isVisible());
        QTRY_VERIFY(f.main->isActiveWindow());
    }

    void openDocumentRefusesAllButWebAndMail_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("handedOn");
        QTest::newRow("local path") << "/etc/passwd" << false;
        QTest::newRow("relative path") << "Data.txt" << false;
        QTest::newRow("program") << "calc.exe" << false;
        // Read as a URL, the drive letter becomes the scheme "c", which is why schemes lists "c"
        // too.
        QTest::newRow("Windows path") << "C:\\Windows\\System32\\calc.exe" << false;
        QTest::newRow("file URL") << "file:///etc/passwd" << false;
        QTest::newRow("file URL, capitals") << "FILE:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("data") << "data:text/html,<script>alert(1)</script>" << false;
        QTest::newRow("ftp") << "ftp://example.org/x" << false;
        QTest::newRow("network share") << "smb://server/share" << false;
        QTest::newRow("scheme-relative") << "//example.org/x" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("spaces") << "   " << false;
        QTest::newRow("http") << "http://example.org/a?b=c" << true;
        QTest::newRow("https") << "https://pellaro.example.org/" << true;
        // Schemes are case-insensitive and the surrounding spaces must not matter, so this one is
        // still handed on.
        QTest::newRow("https, capitals and spaces") << "  HTTPS://example.org/x  " << true;
        QTest::newRow("mailto") << "mailto:support@example.org" << true;
    }
    void openDocumentRefusesAllButWebAndMail()
    {
        QFETCH(QString, target);
        QFETCH(bool, handedOn);
        // The result and the catcher are checked separately: returning false while still handing
        // the address on would pass here and fail on the next line.
        QCOMPARE(openDocument(target), handedOn);
        QCOMPARE(catcher.opened.size(), handedOn ? 1 : 0);
    }
};

// Creates the QApplication and runs the private slots. The moc file has to be included after it
// because classes with Q_OBJECT are defined in this .cpp.
QTEST_MAIN(AboutTest)
#include "about_test.moc"
