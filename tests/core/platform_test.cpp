// The record file's system calls: a sync reports a failure instead of
// passing it over, and a folder sync of a folder that went away is harmless.

#include "core/Platform.h"

#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

class PlatformTest : public QObject
{
    Q_OBJECT

private slots:
    void syncFile()
    {
        QTemporaryDir dir;
        QSaveFile file(dir.filePath(QStringLiteral("Data.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("2026/12/16|1|a|2026/12/23||");
        QVERIFY(file.flush());
        int error = 0;
        QVERIFY(pellaro::syncFile(file, &error));
        QCOMPARE(error, 0);
        QVERIFY(file.commit());

        // After the commit the handle is gone: a failure, with its reason.
        QVERIFY(!pellaro::syncFile(file, &error));
        QCOMPARE(error, EBADF);
    }

    void syncFolder()
    {
        QTemporaryDir dir;
        int error = -1;
        QVERIFY(pellaro::syncFolder(dir.path(), &error));
        QCOMPARE(error, 0);
#ifndef Q_OS_WIN
        // A folder that is not there cannot be synced, and says why.
        QVERIFY(!pellaro::syncFolder(dir.filePath(QStringLiteral("gone")), &error));
        QCOMPARE(error, ENOENT);
        QVERIFY(!pellaro::syncFolder(QString(), &error));
        QCOMPARE(error, ENOENT);
        QFile file(dir.filePath(QStringLiteral("a file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(!pellaro::syncFolder(file.fileName(), &error));
        QCOMPARE(error, ENOTDIR);
#endif
    }
};

QTEST_GUILESS_MAIN(PlatformTest)
#include "platform_test.moc"
