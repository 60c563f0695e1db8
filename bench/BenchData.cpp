/*
 * Builds pseudo-random record files for the benchmarks, keeps them on disk under a name made from
 * size and mix, and loads them into a table. One Random is passed by reference through the whole
 * generation, so adding, dropping or reordering a single draw changes everything after it. Dates
 * hang on benchToday, not the clock. A file already on disk is reused as it is, so a change to the
 * generator shows only once the old files are deleted. Failing to create or write a file ends the
 * program; failing to open it for reading is returned to the caller.
 */
#include "BenchData.h"

#include "core/DateText.h"
#include "core/RecordFormat.h"
#include "core/RecordTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringEncoder>

#include <cstdlib>

namespace pellaro::bench {

namespace {

// splitmix64: tiny, fast and the same on every machine.
class Random
{
public:
    explicit Random(quint64 seed) : m_state(seed) {}
    quint64 next()
    {
        // The state only steps by a constant; the mixing works on the copy z, so scrambling a
        // result never disturbs the sequence.
        quint64 z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi].
    int between(int lo, int hi) { return lo + int(next() % quint64(hi - lo + 1)); }
    bool chance(int percent) { return between(1, 100) <= percent; }
    bool oneIn(int n) { return next() % quint64(n) == 0; }

private:
    quint64 m_state;
};

const QString NameChars = QStringLiteral(
    "小王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董潘袁蔡蒋余于杜叶程魏苏吕丁任沈姚卢姜崔钟谭"
    "陆"
    "汪范金石廖贾夏韦付方白邹孟熊秦邱江尹薛闫段雷侯龙史陶黎贺顾毛郝龚邵万钱严覃武戴莫孔向汤美丽芳娜敏静秀英华慧巧"
    "宝贝店铺小屋家居服饰数码旗舰专营生活馆淘乐购天猫优品精选");

const QString RemarkPhrases[] = {
    QStringLiteral("加急"),
    QStringLiteral("顺丰包邮"),
    QStringLiteral("已付款"),
    QStringLiteral("老客户"),
    QStringLiteral("要开发票"),
    QStringLiteral("周末不收货"),
    QStringLiteral("颜色：红色"),
    QStringLiteral("尺码XL"),
    QStringLiteral("请尽快发货"),
    QStringLiteral("联系不上"),
    QStringLiteral("备用电话13800138000"),
    QStringLiteral("送礼用，不要放价签"),
    QStringLiteral("地址改为公司"),
    QStringLiteral("缺货，等补货"),
    QStringLiteral("好评返现5元"),
    QStringLiteral("退换货中"),
    QStringLiteral("第二次购买"),
    QStringLiteral("确认收货后联系"),
    QStringLiteral("买家说没收到"),
    QStringLiteral("催过一次"),
    QStringLiteral("ok"),
    QStringLiteral("订单号 2026121612345"),
};

// Characters GB18030 has but GBK lacks: four bytes each in the file.
const QString OutsideGbk[] = {
    QStringLiteral("😀"), QStringLiteral("👍"), QStringLiteral("🎁"), QStringLiteral("❤️"), QStringLiteral("𠀀"),
};

void appendChinese(QString &out, Random &rnd, int n)
{
    // Picks single UTF-16 units, so NameChars must hold no character that needs a surrogate pair.
    for (int i = 0; i < n; ++i)
        out.append(NameChars.at(rnd.between(0, int(NameChars.size()) - 1)));
}

void appendDigits(QString &out, Random &rnd, int n, bool noLeadingZero)
{
    for (int i = 0; i < n; ++i)
        out.append(QChar(u'0' + ((i == 0 && noLeadingZero) ? rnd.between(1, 9) : rnd.between(0, 9))));
}

QString wangWang(Random &rnd)
{
    QString w;
    // Seven in ten names are Chinese, two are "tb" with digits, one is Chinese with Latin letters.
    const int kind = rnd.between(1, 10);
    if (kind <= 7) {
        appendChinese(w, rnd, rnd.between(2, 6));
        if (rnd.chance(40))
            appendDigits(w, rnd, rnd.between(1, 4), false);
    } else if (kind <= 9) {
        w = QStringLiteral("tb");
        appendDigits(w, rnd, rnd.between(6, 10), false);
    } else {
        appendChinese(w, rnd, 2);
        w.append(u'_');
        for (int i = rnd.between(3, 8); i > 0; --i)
            w.append(QChar(u'a' + rnd.between(0, 25)));
    }
    if (rnd.oneIn(400))
        w.append(OutsideGbk[rnd.between(0, 4)]);
    return w;
}

QString remark(Random &rnd)
{
    if (rnd.chance(40))
        return {};
    const int target = rnd.between(1, 50);
    QString r;
    // Whole phrases are added until the target is reached, so the text may overshoot it: with
    // target 3, "加急" (2) is too short, and "，已付款" brings it to 6.
    while (r.size() < target) {
        if (!r.isEmpty())
            r.append(QStringLiteral("，"));
        r.append(RemarkPhrases[rnd.between(0, int(std::size(RemarkPhrases)) - 1)]);
    }
    if (rnd.oneIn(60))
        r.append(OutsideGbk[rnd.between(0, 4)]);
    // At most 50 characters, never cutting a surrogate pair in two.
    if (r.size() > 50) {
        // With 49 units before an emoji the text is 51 long; the cut at 50 leaves half the pair,
        // and dropping that gives 49.
        r.truncate(50);
        if (r.back().isHighSurrogate())
            r.chop(1);
    }
    return r;
}

} // namespace

QDate benchToday()
{
    return QDate(2026, 12, 16);
}

QByteArray makeRecordFile(qint64 records, Mix mix)
{
    // Size and mix both enter the seed, so a small file is not simply the start of a larger one.
    Random rnd(0x5045'4C4C'4152'4F00ull ^ quint64(records) ^ (mix == Mix::AllDue ? 0xA11D0Eull : 0));
    const QDate today = benchToday();
    QString text;
    text.reserve(qsizetype(records) * 64);
    for (qint64 i = 0; i < records; ++i) {
        if (i > 0)
            text.append(u"\r\n");
        // Orders of the past year; when every record must be due, none so
        // recent that its day is still to come.
        const QDate recorded =
            mix == Mix::AllDue ? today.addDays(-rnd.between(15, 379)) : today.addDays(-rnd.between(0, 364));
        // The wait is never over 15 days, which the AllDue range relies on: recorded 15 days ago
        // with a wait of 15 falls due exactly today.
        const int wait = rnd.chance(60) ? 7 : rnd.between(1, 15);
        const QDate remind = recorded.addDays(wait);
        bool handled;
        if (mix == Mix::AllDue)
            handled = false;
        else if (remind <= today)
            handled = rnd.chance(95);
        else
            handled = rnd.chance(10); // now and then confirmed early
        QString qq;
        appendDigits(qq, rnd, rnd.between(5, 11), true);

        // Five bars in every record, even when the status or remark is empty. Nothing is escaped,
        // so the name characters and phrases above must stay free of '|' and line breaks.
        text.append(dateToText(recorded));
        text.append(u'|');
        text.append(qq);
        text.append(u'|');
        text.append(wangWang(rnd));
        text.append(u'|');
        text.append(dateToText(remind));
        text.append(u'|');
        if (handled)
            text.append(u"OK");
        text.append(u'|');
        text.append(remark(rnd));
    }
    QStringEncoder encoder("GB18030");
    // The encoder converts only when its result becomes a QByteArray; with auto here, hasError
    // would be asked before any text was encoded.
    QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        qFatal("benchmark data: text GB18030 cannot hold");
    return bytes;
}

QString dataFileName(qint64 records, Mix mix)
{
    return QStringLiteral("records-%1%2.txt").arg(records).arg(mix == Mix::AllDue ? "-alldue" : "");
}

QString dataFolder()
{
    QString folder = qEnvironmentVariable("PELLARO_BENCH_DATA");
    if (folder.isEmpty())
        folder = QDir::temp().filePath(QStringLiteral("pellaro-bench-data"));
    QDir().mkpath(folder);
    return folder;
}

QString ensureDataFile(qint64 records, Mix mix)
{
    const QString path = QDir(dataFolder()).filePath(dataFileName(records, mix));
    if (QFileInfo(path).isFile())
        return path;
    // The file gets its final name only at commit, so an interrupted run leaves no partial file
    // for the isFile test above to accept. Opening comes before generating, so an unwritable
    // folder fails early.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("benchmark data: cannot create %s", qPrintable(path));
    const QByteArray bytes = makeRecordFile(records, mix);
    if (file.write(bytes) != bytes.size() || !file.commit())
        qFatal("benchmark data: cannot write %s", qPrintable(path));
    return path;
}

bool loadDataTable(qint64 records, Mix mix, RecordTable &table, QString *error)
{
    QFile file(ensureDataFile(records, mix));
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    QByteArray bytes = file.readAll();
    // The split reads bytes, so it has to finish before they are moved into the table.
    SplitRecords split = splitRecords(bytes);
    table.appendParsed(std::move(bytes), std::move(split.records), std::move(split.longEnds));
    return true;
}

} // namespace pellaro::bench
