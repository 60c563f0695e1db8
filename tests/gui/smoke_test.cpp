/*
 * One empty test, which passes whenever Qt Test builds and starts.
 */
#include <QTest>
class Smoke : public QObject { Q_OBJECT private slots: void ok() {} };
QTEST_MAIN(Smoke)
#include "smoke_test.moc"
