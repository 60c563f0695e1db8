/*
 * Checks that a folder admits one FolderLock at a time, that locks on different folders do not
 * affect each other, and that a lock that cannot be made is told apart from one held by another.
 */
#include "gui/FolderLock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using pellaro::FolderLock;

class FolderLockTest : public QObject
{
    Q_OBJECT

private slots:
    void secondCopyIsTurnedAway()
    {
        QTemporaryDir dir;
        {
            FolderLock first(dir.path());
            QCOMPARE(first.acquire(), FolderLock::State::Acquired);
            // A second lock object is refused even within the same process, so no second program
            // is needed here.
            FolderLock second(dir.path());
            QCOMPARE(second.acquire(), FolderLock::State::HeldByAnother);
        }
        // Released when the first copy ends.
        FolderLock again(dir.path());
        QCOMPARE(again.acquire(), FolderLock::State::Acquired);
    }

    void otherFoldersAreIndependent()
    {
        QTemporaryDir a, b;
        FolderLock first(a.path()), second(b.path());
        QCOMPARE(first.acquire(), FolderLock::State::Acquired);
        QCOMPARE(second.acquire(), FolderLock::State::Acquired);
    }

    void lockThatCannotBeMadeDoesNotStopTheProgram()
    {
        QTemporaryDir dir;
        // A plain file in place of the folder leaves nowhere to put a lock.
        QFile file(dir.filePath("notafolder"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        FolderLock lock(dir.filePath("notafolder"));
        QCOMPARE(lock.acquire(), FolderLock::State::Unavailable);
    }
};

QTEST_GUILESS_MAIN(FolderLockTest)
#include "folderlock_test.moc"
