// Team mode over TLS, as a shop with its own CA runs it (tests/team/with_tls.sh
// turns TLS on in the test's server): sslmode=verify-full with the shop's CA
// connects and works; the wrong CA, a name the certificate does not carry, a
// missing CA file and a plain connection are refused, each saying what to do.

#include "core/TeamDatabase.h"
#include "gui/BookTexts.h"

#include <QTest>

using namespace pellaro;

class TlsTest : public QObject
{
    Q_OBJECT

private:
    QString m_dir;
    QString m_port;

private slots:
    void initTestCase()
    {
        m_dir = qEnvironmentVariable("PELLARO_TEST_TLS_DIR");
        m_port = qEnvironmentVariable("PGPORT");
        if (m_dir.isEmpty() || m_port.isEmpty())
            QFAIL("run under tests/team/with_postgres.sh and tests/team/with_tls.sh");
    }

    void connects_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("advice"); // empty: connects

        const QString ca = m_dir + QStringLiteral("/ca.crt");
        const QString base = QStringLiteral("postgresql://pellaro@%1:") + m_port + QStringLiteral("/postgres?");
        QTest::newRow("verify-full, the shop's CA")
            << base.arg(QStringLiteral("127.0.0.1")) + QStringLiteral("sslmode=verify-full&sslrootcert=") + ca
            << QString();
        QTest::newRow("verify-full, by the name localhost")
            << base.arg(QStringLiteral("localhost")) + QStringLiteral("sslmode=verify-full&sslrootcert=") + ca
                   + QStringLiteral("&hostaddr=127.0.0.1")
            << QString();
        QTest::newRow("another CA") << base.arg(QStringLiteral("127.0.0.1"))
                                           + QStringLiteral("sslmode=verify-full&sslrootcert=") + m_dir
                                           + QStringLiteral("/other-ca.crt")
                                    << QStringLiteral("服务器的证书不是由你的 CA 证书签发的");
        // The address names a server the certificate is not for; the
        // connection itself still goes to 127.0.0.1.
        QTest::newRow("a name the certificate does not carry")
            << base.arg(QStringLiteral("db.example.com")) + QStringLiteral("sslmode=verify-full&sslrootcert=") + ca
                   + QStringLiteral("&hostaddr=127.0.0.1")
            << QStringLiteral("服务器证书上的名字和地址里的主机名不一致");
        QTest::newRow("no CA file") << base.arg(QStringLiteral("127.0.0.1"))
                                           + QStringLiteral("sslmode=verify-full&sslrootcert=") + m_dir
                                           + QStringLiteral("/missing.crt")
                                    << QStringLiteral("找不到 CA 证书文件");
        QTest::newRow("without TLS") << base.arg(QStringLiteral("127.0.0.1")) + QStringLiteral("sslmode=disable")
                                     << QStringLiteral("服务器只接受加密连接");
    }

    void connects()
    {
        QFETCH(QString, address);
        QFETCH(QString, advice);
        Report error;
        const std::optional<TeamAddress> parsed = TeamAddress::parse(address, &error);
        QVERIFY2(parsed, qPrintable(reportText(error)));
        TeamDatabase db(QStringLiteral("kefu@tls"));
        const bool opened = db.open(*parsed, &error);
        if (advice.isEmpty()) {
            QVERIFY2(opened, qPrintable(reportText(error)));
            Report pingError;
            QVERIFY2(db.ping(&pingError), qPrintable(reportText(pingError)));
        } else {
            QVERIFY(!opened);
            const QString text = reportText(error);
            QVERIFY2(text.contains(advice), qPrintable(text));
        }
    }
};

QTEST_GUILESS_MAIN(TlsTest)
#include "tls_test.moc"
