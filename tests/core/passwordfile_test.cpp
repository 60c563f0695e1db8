// libpq's password file as 设置 writes it: our line first, escaped as libpq
// reads it, older lines for the same connection gone, every other line of
// the user's kept byte for byte, the file readable by its owner only, and a
// failure that leaves the old file and says why.

#include "core/PasswordFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace pellaro;

// Runs storePassword against files in a fresh QTemporaryDir. Qt Test calls stores() and refuses()
// once for each row of the matching _data slot, and QFETCH picks up the columns by name and type.
// stores() compares the whole resulting file and its mode, while refuses() checks the reported
// kind and that the old bytes survive. Port 5432 and database "orders" are fixed in both, so the
// rows of stores_data() vary only host, user, password and earlier content.
class PasswordFileTest : public QObject
{
    Q_OBJECT

    static QByteArray read(const QString &path)
    {
        // The marker keeps a file that can't be opened from comparing equal to an empty one.
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        // A failed QVERIFY returns from this helper only: the test is marked failed, but its
        // caller carries on.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

private slots:
    void stores_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("no file yet") << QByteArray() << "db.shop"
                                     << "kefu1"
                                     << "s3cret" << QByteArray("db.shop:5432:orders:kefu1:s3cret\n");
        // With C++ escaping removed, the password p:w\d must be stored as p\:w\\d and the user a:b
        // as a\:b, so that a bare colon only ever separates fields.
        QTest::newRow("colons and backslashes escaped")
            << QByteArray() << "db.shop"
            << "a:b"
            << "p:w\\d" << QByteArray("db.shop:5432:orders:a\\:b:p\\:w\\\\d\n");
        QTest::newRow("Chinese account, UTF-8") << QByteArray() << "db.shop"
                                                << "客服一"
                                                << "密码" << QByteArray("db.shop:5432:orders:客服一:密码\n");
        QTest::newRow("the socket is localhost to libpq") << QByteArray() << "/run/postgresql"
                                                          << "kefu1"
                                                          << "x" << QByteArray("localhost:5432:orders:kefu1:x\n");
        // The old line for this connection goes; the user's others stay, in
        // order, with their comments and line ends; ours goes first, ahead
        // of a wildcard that would match too.
        QTest::newRow("replaces only our own line")
            << QByteArray("# mine\r\n*:*:*:*:wild\ndb.shop:5432:orders:kefu1:old\nother:5432:orders:kefu1:keep\n")
            << "db.shop"
            << "kefu1"
            << "new"
            << QByteArray("db.shop:5432:orders:kefu1:new\n# mine\r\n*:*:*:*:wild\nother:5432:orders:kefu1:keep\n");
        // 0xC3 starts a two-byte UTF-8 sequence, but 0xDC can't continue it. Passing this line
        // through a UTF-8 decode and encode would therefore change its bytes.
        QTest::newRow("another line in GBK stays byte for byte")
            << QByteArray("elsewhere:5432:shop:kefu2:\xc3\xdc\xc2\xeb\n") << "db.shop"
            << "kefu1"
            << "mine" << QByteArray("db.shop:5432:orders:kefu1:mine\nelsewhere:5432:shop:kefu2:\xc3\xdc\xc2\xeb\n");
        // Only the user differs, so matching on host, port and database alone would drop this
        // line. It also has no final newline, and the expected result ends it with one.
        QTest::newRow("another account on the same server stays")
            << QByteArray("db.shop:5432:orders:kefu2:theirs") << "db.shop"
            << "kefu1"
            << "mine" << QByteArray("db.shop:5432:orders:kefu1:mine\ndb.shop:5432:orders:kefu2:theirs\n");
    }
    void stores()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, host);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QByteArray, after);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("sub/pgpass"));
        // With an empty "before", neither the file nor its folder "sub" exists, so storePassword
        // has to create both.
        if (!before.isEmpty()) {
            QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("sub"))));
            write(file, before);
            // Starts from mode 0604, so the 0600 check below fails if the old permissions are
            // carried over.
            QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        }
        Report error;
        QVERIFY(storePassword(file, {host, 5432, QStringLiteral("orders"), user}, password, &error));
        QCOMPARE(read(file), after);
        // libpq ignores a password file others may read.
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
        // st_mode also holds the file type; the mask leaves just the permission bits.
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
    }

    void refuses_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("kind");
        // An entry is one line, so this password would end its entry at "one" and leave "two" as a
        // line of its own. "folder" selects no special setup in refuses(), which leaves the
        // password as the sole reason to refuse.
        QTest::newRow("a line break in the password") << "one\ntwo"
                                                      << "folder" << int(Report::Kind::TeamPasswordLineBreak);
        QTest::newRow("a folder that cannot be written") << "ok"
                                                         << "read-only" << int(Report::Kind::TeamPasswordNotSaved);
        QTest::newRow("a file where its folder should be") << "ok"
                                                           << "under a file" << int(Report::Kind::TeamPasswordNotSaved);
    }
    void refuses()
    {
        QFETCH(QString, password);
        QFETCH(QString, where);
        QFETCH(int, kind);
        if (where == QLatin1String("read-only") && ::geteuid() == 0)
            QSKIP("root writes into any folder");
        QTemporaryDir dir;
        const QByteArray before("db.shop:5432:orders:kefu1:old\n");
        write(dir.filePath(QStringLiteral("pgpass")), before);
        // "pgpass/pgpass" uses the existing regular file as a folder, so the target can't be
        // created.
        const QString file = where == QLatin1String("under a file") ? dir.filePath(QStringLiteral("pgpass/pgpass"))
                                                                    : dir.filePath(QStringLiteral("pgpass"));
        // Mode 0500 still lets files inside be reached but not created or renamed. The old pgpass
        // itself stays writable, so overwriting it in place would succeed and fail this row.
        if (where == QLatin1String("read-only"))
            QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        Report error;
        QVERIFY(!storePassword(file,
                               {QStringLiteral("db.shop"), 5432, QStringLiteral("orders"), QStringLiteral("kefu1")},
                               password, &error));
        // Gives back write access so that QTemporaryDir can delete its content. This comes before
        // the comparisons because a failing QCOMPARE returns at once.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(int(error.kind), kind);
        // Reads the original path rather than "file", which in the "under a file" row names
        // something that can't exist.
        QCOMPARE(read(dir.filePath(QStringLiteral("pgpass"))), before);
    }
};

QTEST_GUILESS_MAIN(PasswordFileTest)
#include "passwordfile_test.moc"
