// Three agents and a person at psql work on a small list at random while
// the link between the agents and the server stalls, is cut after some
// bytes, refuses connections and loses a COMMIT's answer, and the server
// restarts. Then, once everything is healed:
// (a) no acknowledged change is lost, unless its author was shown a
//     conflict for that record;
// (b) no record is there twice;
// (c) every agent's list equals the database, cells and order, within 5 s.
//
// "Acknowledged": an agent's command that returned ok, after which its book
// said it had nothing unsaved (hasUnsavedChanges() false); the person's
// statement that the server committed. A change is "lost" when a later
// row change by an agent replaced or deleted it although that agent had not
// seen it (no command of its own found that cell so), or when an
// acknowledged change of an agent never reached the server. A change that
// the same agent changed again on the same record before it was saved may
// go out merged into the later one, which is checked instead; a delete of a
// record that is gone anyway is done.
//
// PELLARO_FAULT_SEED picks the run (the seed is printed), and
// PELLARO_FAULT_SECONDS its length (60 by default).

#include "team/FaultWorld.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>

#include <deque>
#include <set>

using namespace pellaro;
using namespace pellaro::testing;

namespace {

// One record as an agent's command changed it in the agent's own list.
struct Change
{
    int agent = 0;
    qint64 atMs = 0;
    QString what;
    QString qq;
    std::optional<Cells> before, after;
    bool acknowledged = false;
    qint64 ackMs = 0; // when its book first said it had nothing unsaved
};

struct Conflict
{
    int agent;
    qint64 atMs;
    QStringList names; // empty: the report named no record
};

} // namespace

class FaultTest : public QObject
{
    Q_OBJECT

    FaultServer m_server;
    std::unique_ptr<TcpProxy> m_proxy;
    std::vector<std::unique_ptr<FaultAgent>> m_agents;
    QRandomGenerator m_random;
    quint32 m_seed = 0;
    qint64 m_start = 0;
    std::deque<QString> m_trace;
    std::vector<Change> m_changes;
    std::vector<Conflict> m_conflicts;
    std::map<QString, qint64> m_personWrites; // cell values the person wrote, by value, and when
    int m_tokens = 0;
    int m_nextQq = 5000;

    void trace(const QString &line)
    {
        m_trace.push_back(QStringLiteral("%1 ms %2").arg(nowMs() - m_start, 6).arg(line));
        if (m_trace.size() > 20000)
            m_trace.pop_front();
    }
    // The story of the records the failures name (with every fault and
    // heal), then the last events of all, then the proxy's.
    QString traceText(const QStringList &failures)
    {
        QSet<QString> named;
        static const QRegularExpression qq(QStringLiteral("\\b[1-9][0-9]{3}\\b"));
        for (const QString &f : failures) {
            for (auto it = qq.globalMatch(f); it.hasNext();)
                named.insert(it.next().captured());
        }
        QStringList story, lines(m_trace.begin(), m_trace.end());
        for (const QString &line : lines) {
            bool mentions = line.contains(QLatin1String("FAULT")) || line.contains(QLatin1String("healed"));
            for (auto it = qq.globalMatch(line); !mentions && it.hasNext();)
                mentions = named.contains(it.next().captured());
            if (mentions)
                story << line;
        }
        const QStringList proxy = m_proxy->events();
        return QStringLiteral("seed %1 (PELLARO_FAULT_SEED=%1 repeats the run)\nevents of the records named:\n  %2\n"
                              "last events:\n  %3\nproxy:\n  %4")
            .arg(m_seed)
            .arg(story.join(QStringLiteral("\n  ")), lines.mid(qMax<qsizetype>(0, lines.size() - 80)).join(QStringLiteral("\n  ")),
                 proxy.mid(qMax(0, int(proxy.size()) - 60)).join(QStringLiteral("\n  ")));
    }
    QString token(int agent) { return QStringLiteral("%1%2").arg(QChar(u'a' + agent)).arg(++m_tokens); }
    int pick(int n) { return int(m_random.bounded(quint32(n))); }

    // Runs one command of agent `i` and notes what it changed in its list.
    void command(int i, const QString &what, const std::function<Outcome()> &run)
    {
        FaultAgent &agent = *m_agents[size_t(i)];
        noteDuplicates(i);
        const auto before = agent.byQq();
        const qint64 at = nowMs();
        const Outcome out = run();
        const auto after = agent.byQq();
        QStringList touched;
        for (const auto &[qq, cells] : before) {
            const auto now = after.find(qq);
            if (now == after.end() || now->second != cells) {
                m_changes.push_back({i, at, what, qq, cells,
                                     now == after.end() ? std::nullopt : std::optional<Cells>(now->second)});
                touched << qq;
            }
        }
        for (const auto &[qq, cells] : after) {
            if (!before.count(qq)) {
                m_changes.push_back({i, at, what, qq, std::nullopt, cells});
                touched << qq;
            }
        }
        noteDuplicates(i, true);
        QString outcome = out.ok ? QStringLiteral("ok") : QStringLiteral("refused");
        if (!out.errors.empty())
            outcome += QStringLiteral(" (") + joinedText(out.errors).left(80) + u')';
        trace(QStringLiteral("%1: %2 -> %3; changed %4").arg(agent.app, what, outcome, touched.join(u',')));
        if (!out.ok) {
            // Not accepted: nothing of it counts as told done.
            for (size_t c = m_changes.size(); c-- > 0 && m_changes[c].atMs == at && m_changes[c].agent == i;)
                m_changes[c].atMs = -1;
        }
    }

    // A record twice in an agent's list is told once, when first seen; a
    // record that comes or goes in it by itself (another's change) is traced.
    void noteDuplicates(int i, bool own = false)
    {
        QSet<QString> now;
        for (const Cells &c : m_agents[size_t(i)]->rows())
            now.insert(c[RecordTable::QQ - 1]);
        QSet<QString> &was = m_listed[i];
        if (!own && now != was) {
            QStringList came, went;
            for (const QString &qq : now)
                if (!was.contains(qq))
                    came << qq;
            for (const QString &qq : was)
                if (!now.contains(qq))
                    went << qq;
            came.sort();
            went.sort();
            trace(QStringLiteral("%1: list +%2 -%3").arg(m_agents[size_t(i)]->app, came.join(u','), went.join(u',')));
        }
        was = now;
        std::map<QString, int> count;
        for (const Cells &c : m_agents[size_t(i)]->rows())
            ++count[c[RecordTable::QQ - 1]];
        for (const auto &[qq, n] : count) {
            const QString what = QStringLiteral("%1's list holds %2 %3 times").arg(m_agents[size_t(i)]->app, qq).arg(n);
            if (n > 1 && !m_duplicates.contains(what)) {
                m_duplicates << what;
                trace(QStringLiteral("DUPLICATE: ") + what);
            }
        }
    }

    void agentStep(int i)
    {
        FaultAgent &agent = *m_agents[size_t(i)];
        const auto rows = agent.rows();
        const int n = int(rows.size());
        const QString qq = n ? rows[size_t(pick(n))][size_t(RecordTable::QQ - 1)] : QString();
        const RecordId id = agent.idOf(qq);
        int kind = pick(100);
        if (n < 8)
            kind = 0;
        else if (n > 25 && kind < 10)
            kind = 90;
        if (kind < 10) {
            const QString fresh = QString::number(++m_nextQq);
            command(i, QStringLiteral("add %1").arg(fresh), [&] {
                return agent->addRecord({fresh, QStringLiteral("w") + fresh, 1 + pick(15), token(i)});
            });
        } else if (kind < 45 && id) {
            const int which = pick(3); // 0 remark, 1 WangWang, 2 both
            RecordEdit edit{qq, agent.cell(qq, RecordTable::WangWang), agent.cell(qq, RecordTable::Remark), 0};
            if (which != 1)
                edit.remark = token(i);
            if (which != 0)
                edit.wangWang = QStringLiteral("w") + token(i);
            if (pick(4) == 0)
                edit.days = 1 + pick(15);
            // As the edit dialog does: over the cells it showed.
            const EditBasis basis{agent.byQq().at(qq), false};
            command(i, QStringLiteral("edit %1 (%2/%3)").arg(qq, edit.wangWang, edit.remark), [&] {
                Outcome out = agent->editRecord(id, edit, &basis);
                if (out.refusal == Outcome::Refusal::EditConflict) {
                    m_conflicts.push_back({i, nowMs(), {qq}});
                    trace(QStringLiteral("%1: CONFLICT asked before the edit of %2").arg(agent.app, qq));
                }
                return out;
            });
        } else if (kind < 62 && id) {
            const bool handled = agent.cell(qq, RecordTable::Status) != QLatin1String("OK");
            command(i, QStringLiteral("mark %1 %2").arg(qq).arg(handled),
                    [&] { return agent->mark({id}, handled, OrderBook::MarkFrom::MainList); });
        } else if (kind < 75 && id) {
            const int days = 1 + pick(15);
            command(i, QStringLiteral("postpone %1 %2").arg(qq).arg(days),
                    [&] { return agent->postpone({id}, days); });
        } else if (kind < 85 && agent->canUndo()) {
            command(i, QStringLiteral("undo"), [&] { return agent->undo(); });
        } else if (id) {
            command(i, QStringLiteral("delete %1").arg(qq), [&] { return agent->remove(id); });
        }
    }

    void personStep()
    {
        auto rows = m_server.stored();
        if (!rows || rows->empty())
            return;
        const QString qq = (*rows)[size_t(pick(int(rows->size())))][size_t(RecordTable::QQ - 1)];
        const int kind = pick(10);
        bool ok = false;
        QString what;
        if (kind < 6) {
            const QString value = QStringLiteral("p") + QString::number(++m_tokens);
            what = QStringLiteral("UPDATE remark of %1 to %2").arg(qq, value);
            ok = m_server.personUpdates(qq, QStringLiteral("remark"), value);
            if (ok)
                m_personWrites[value] = nowMs();
        } else if (kind < 8) {
            what = QStringLiteral("UPDATE status of %1").arg(qq);
            ok = m_server.personUpdates(qq, QStringLiteral("status"), QStringLiteral("OK"));
        } else if (kind < 9 && rows->size() > 8) {
            what = QStringLiteral("DELETE %1").arg(qq);
            ok = m_server.personDeletes(qq);
        } else {
            const QString fresh = QString::number(++m_nextQq);
            Cells c = (*rows)[0];
            c[RecordTable::QQ - 1] = fresh;
            c[RecordTable::WangWang - 1] = QStringLiteral("w") + fresh;
            c[RecordTable::Status - 1] = QString();
            c[RecordTable::Remark - 1] = QStringLiteral("p") + QString::number(++m_tokens);
            what = QStringLiteral("INSERT %1").arg(fresh);
            ok = m_server.personInserts(TeamDatabase::newKey(), c);
        }
        trace(QStringLiteral("psql: %1 -> %2").arg(what, ok ? QStringLiteral("ok") : QStringLiteral("failed")));
    }

    // Whatever an agent's book says it has saved: its changes since are acknowledged.
    void noteSaved()
    {
        for (size_t i = 0; i < m_agents.size(); ++i) {
            if (m_agents[i]->book->hasUnsavedChanges())
                continue;
            for (Change &c : m_changes) {
                if (c.agent == int(i) && c.atMs >= 0 && !c.acknowledged) {
                    c.acknowledged = true;
                    c.ackMs = nowMs();
                }
            }
        }
    }

    // Waits `ms` while the agents work.
    void run(int ms)
    {
        QTest::qWait(ms);
        noteSaved();
        for (size_t i = 0; i < m_agents.size(); ++i)
            noteDuplicates(int(i));
    }

    void fault(const QString &what, const std::function<void()> &act)
    {
        trace(QStringLiteral("FAULT: ") + what);
        act();
    }

    bool serverCtl(const QString &command)
    {
        trace(QStringLiteral("FAULT: server ") + command);
        QStringList args{command};
        if (command == QLatin1String("stop"))
            args << QStringLiteral("-m") << QStringLiteral("fast");
        return QProcess::execute(m_server.pgctl, args) == 0;
    }

    // Whether the author of the change that left `value` in cell k of `qq`
    // (the one logged just before) was told it was done and shown no conflict.
    bool excused(const RowChange &writer, const QString &qq, int k) const
    {
        if (writer.app == QLatin1String("fault-sql") || writer.app == QLatin1String("fault-seed"))
            return false; // the person's commits and the seed are always acknowledged
        for (size_t i = 0; i < m_agents.size(); ++i) {
            if (m_agents[i]->app != writer.app)
                continue;
            bool acknowledged = false;
            qint64 since = 0;
            for (const Change &c : m_changes) {
                if (c.agent == int(i) && c.qq == qq && c.atMs >= 0 && c.atMs <= writer.atMs && c.after
                    && (*c.after)[size_t(k)] == (*writer.after)[size_t(k)]) {
                    acknowledged |= c.acknowledged;
                    since = c.atMs;
                }
            }
            if (!acknowledged)
                return true;
            for (const Conflict &f : m_conflicts) {
                if (f.agent == int(i) && f.atMs >= since && (f.names.isEmpty() || f.names.contains(qq)))
                    return true;
            }
            return false;
        }
        return true; // a program the test does not know
    }

    QStringList lostChanges(const std::vector<RowChange> &log)
    {
        QStringList out;
        std::map<qint64, const RowChange *> lastOf; // by key, while walking the log
        std::map<qint64, QString> qqOf;
        for (const RowChange &r : log) {
            const Cells &cells = r.after ? *r.after : *r.before;
            qqOf[r.key] = cells[size_t(RecordTable::QQ - 1)];
        }
        static const char *const names[] = {"date", "qq", "wangwang", "remind", "status", "remark"};
        for (const RowChange &r : log) {
            const RowChange *previous = lastOf.count(r.key) ? lastOf[r.key] : nullptr;
            lastOf[r.key] = &r;
            int agent = -1;
            for (size_t i = 0; i < m_agents.size(); ++i) {
                if (m_agents[i]->app == r.app)
                    agent = int(i);
            }
            if (agent < 0 || !r.before || !previous || !previous->after)
                continue;
            const QString &qq = qqOf[r.key];
            for (int k = 0; k < RecordTable::SubItemCount; ++k) {
                const QString &old = (*r.before)[size_t(k)];
                if (r.after && (*r.after)[size_t(k)] == old)
                    continue;
                bool seen = false;
                for (const Change &c : m_changes) {
                    seen |= c.agent == agent && c.qq == qq && c.atMs >= 0 && c.atMs <= r.atMs && c.before
                         && (*c.before)[size_t(k)] == old;
                }
                if (seen || excused(*previous, qq, k))
                    continue;
                out << QStringLiteral("%1 %2 record %3's %4 \"%5\" (written by %6 at %7 ms) without having seen it "
                                      "(row change %8 at %9 ms: %10 -> %11)")
                           .arg(r.app, r.op == QLatin1String("DELETE") ? QStringLiteral("deleted")
                                                                        : QStringLiteral("overwrote"),
                                qq, QLatin1String(names[k]), old, previous->app)
                           .arg(previous->atMs - m_start)
                           .arg(r.id)
                           .arg(r.atMs - m_start)
                           .arg(cellsText(r.before), cellsText(r.after));
            }
        }
        // Acknowledged and never sent.
        for (const Change &c : m_changes) {
            if (!c.acknowledged || c.atMs < 0)
                continue;
            bool conflicted = false;
            for (const Conflict &f : m_conflicts) {
                conflicted |= f.agent == c.agent && f.atMs >= c.atMs && (f.names.isEmpty() || f.names.contains(c.qq));
            }
            if (conflicted)
                continue;
            // A later change of the same agent on the record, made before
            // this one was saved, may have been sent in its place (a delete
            // after an edit): that one is checked instead.
            bool superseded = false;
            for (const Change &later : m_changes) {
                superseded |= later.agent == c.agent && later.qq == c.qq && later.atMs > c.atMs
                           && later.atMs <= c.ackMs;
            }
            if (superseded)
                continue;
            bool landed = false;
            if (!c.after) {
                // A delete of a record already gone, or gone since, by anyone, is done.
                const RowChange *lastBefore = nullptr;
                for (const RowChange &r : log) {
                    if (qqOf[r.key] != c.qq)
                        continue;
                    if (r.atMs < c.atMs)
                        lastBefore = &r;
                    else
                        landed |= r.op == QLatin1String("DELETE");
                }
                landed |= lastBefore && lastBefore->op == QLatin1String("DELETE");
            }
            for (const RowChange &r : log) {
                if (r.app != m_agents[size_t(c.agent)]->app || r.atMs < c.atMs || qqOf[r.key] != c.qq)
                    continue;
                if (!c.after) {
                    landed |= r.op == QLatin1String("DELETE");
                    continue;
                }
                if (!r.after)
                    continue;
                bool same = true;
                for (int k = 0; k < RecordTable::SubItemCount; ++k) {
                    if ((!c.before || (*c.before)[size_t(k)] != (*c.after)[size_t(k)])
                        && (*r.after)[size_t(k)] != (*c.after)[size_t(k)])
                        same = false;
                }
                landed |= same;
            }
            if (!landed)
                out << QStringLiteral("%1's \"%2\" at %3 ms on %4 was told saved but never reached the server (%5 -> %6)")
                           .arg(m_agents[size_t(c.agent)]->app, c.what)
                           .arg(c.atMs - m_start)
                           .arg(c.qq, cellsText(c.before), cellsText(c.after));
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(TeamDatabase::driverAvailable());
        QString why;
        QVERIFY2(m_server.init(QStringLiteral("faults"), &why), qPrintable(why));
        QVERIFY2(!m_server.pgctl.isEmpty(), "PELLARO_TEST_PGCTL is not set");
        m_proxy = std::make_unique<TcpProxy>(m_server.server.host, quint16(m_server.server.port));
        QVERIFY2(m_proxy->start(), qPrintable(m_proxy->errorString()));
    }

    void randomFaults()
    {
        bool given = false;
        m_seed = quint32(qEnvironmentVariableIntValue("PELLARO_FAULT_SEED", &given));
        if (!given)
            m_seed = 20261218;
        const int seconds = qEnvironmentVariableIsSet("PELLARO_FAULT_SECONDS")
                                ? qEnvironmentVariableIntValue("PELLARO_FAULT_SECONDS")
                                : 60;
        m_random.seed(m_seed);
        qInfo("fault test: seed %u, %d s (PELLARO_FAULT_SEED, PELLARO_FAULT_SECONDS)", m_seed, seconds);
        m_start = nowMs();

        // The schema, the server's log and the first records, straight.
        {
            FaultAgent seeder(m_server.address, QStringLiteral("fault-seed"));
            QTRY_VERIFY_WITH_TIMEOUT(seeder.settled(), 20000);
            QString why;
            QVERIFY2(m_server.installLog(&why), qPrintable(why));
            std::vector<Cells> records;
            const QDate today = QDate::currentDate();
            for (int r = 0; r < 14; ++r) {
                const QString qq = QString::number(1000 + r);
                records.push_back({QStringLiteral("2026/12/1"), qq, QStringLiteral("w") + qq,
                                   QStringLiteral("%1/%2/%3")
                                       .arg(today.addDays(r % 5 - 2).year())
                                       .arg(today.addDays(r % 5 - 2).month())
                                       .arg(today.addDays(r % 5 - 2).day()),
                                   r % 3 ? QString() : QStringLiteral("OK"), QStringLiteral("s") + qq});
            }
            QVERIFY(seeder->addRecords(std::move(records)).ok);
            QTRY_VERIFY_WITH_TIMEOUT(seeder.settled(), 10000);
        }

        TeamAddress viaProxy = m_server.address;
        viaProxy.host = QStringLiteral("127.0.0.1");
        viaProxy.port = m_proxy->port();
        for (int i = 0; i < 3; ++i) {
            m_agents.push_back(std::make_unique<FaultAgent>(viaProxy, QStringLiteral("fault-%1").arg(QChar(u'a' + i))));
            OrderBook *book = m_agents.back()->book.get();
            connect(book, &OrderBook::conflictFound, this, [this, i](quint64, const Report &what) {
                QStringList names;
                namesIn(what, names);
                m_conflicts.push_back({i, nowMs(), names});
                trace(QStringLiteral("%1: CONFLICT %2").arg(m_agents[size_t(i)]->app, reportText(what).left(160)));
            });
            connect(book, &OrderBook::connectionChanged, this, [this, i](bool up, const Report &) {
                trace(QStringLiteral("%1: connection %2").arg(m_agents[size_t(i)]->app, up ? "up" : "down"));
            });
            connect(book, &OrderBook::reported, this, [this, i](const Outcome &out) {
                if (!out.errors.empty() || !out.notices.empty())
                    trace(QStringLiteral("%1: reported %2 %3")
                              .arg(m_agents[size_t(i)]->app, joinedText(out.errors).left(120),
                                   joinedText(out.notices).left(120)));
            });
        }
        for (auto &agent : m_agents)
            QTRY_VERIFY_WITH_TIMEOUT(agent->settled(), 20000);
        trace(QStringLiteral("agents loaded"));

        // Work and faults: quiet and faulty spells in turn; the server
        // restarts once, halfway.
        const qint64 end = nowMs() + qint64(seconds) * 1000;
        const qint64 restartAt = nowMs() + qint64(seconds) * 500;
        bool restarted = false;
        while (nowMs() < end) {
            const int spell = 1000 + pick(2500);
            const qint64 spellEnd = nowMs() + spell;
            const int kind = pick(5);
            if (!restarted && nowMs() >= restartAt) {
                restarted = true;
                QVERIFY(serverCtl(QStringLiteral("stop")));
            } else if (kind == 0) {
                fault(QStringLiteral("stall"), [&] { m_proxy->stall(); });
            } else if (kind == 1) {
                const int bytes = 20 + pick(4000);
                fault(QStringLiteral("cut after %1 bytes").arg(bytes), [&] { m_proxy->cutAfter(bytes); });
            } else if (kind == 2) {
                fault(QStringLiteral("refuse"), [&] { m_proxy->refuse(); });
            } else if (kind == 3) {
                fault(QStringLiteral("drop the next COMMIT's answer, then refuse"), [&] {
                    m_proxy->dropNextAnswerAfter();
                });
            } else {
                trace(QStringLiteral("quiet"));
            }
            bool refusedAfterDrop = false;
            const int droppedBefore = m_proxy->answersDropped();
            while (nowMs() < spellEnd) {
                const int who = pick(7);
                if (who < 6)
                    agentStep(who / 2);
                else
                    personStep();
                if (kind == 3 && !refusedAfterDrop && m_proxy->answersDropped() > droppedBefore) {
                    refusedAfterDrop = true;
                    m_proxy->refuse();
                }
                run(20 + pick(200));
            }
            if (restarted && !m_restartedBack) {
                m_restartedBack = true;
                QVERIFY(serverCtl(QStringLiteral("start")));
            }
            m_proxy->heal();
            trace(QStringLiteral("healed"));
            run(200 + pick(800));
        }

        // Everything healed: every agent's list is the database's within 5 s.
        m_proxy->heal();
        trace(QStringLiteral("all healed"));
        const qint64 healed = nowMs();
        QStringList failures;
        auto converged = [&] {
            noteSaved();
            const auto stored = m_server.stored();
            if (!stored)
                return false;
            for (auto &agent : m_agents) {
                if (agent->rows() != *stored || agent->book->hasUnsavedChanges())
                    return false;
            }
            return true;
        };
        while (!converged() && nowMs() - healed < 5000)
            run(50);
        if (!converged()) {
            // Late or never: wait longer to tell which.
            while (!converged() && nowMs() - healed < 60000)
                run(200);
            const auto stored = m_server.stored();
            QStringList lists;
            for (auto &agent : m_agents) {
                const auto rows = agent->rows();
                QStringList differ;
                const size_t n = std::max(rows.size(), stored ? stored->size() : 0);
                for (size_t r = 0; r < n; ++r) {
                    const auto mine = r < rows.size() ? std::optional<Cells>(rows[r]) : std::nullopt;
                    const auto theirs = stored && r < stored->size() ? std::optional<Cells>((*stored)[r]) : std::nullopt;
                    if (mine != theirs)
                        differ << QStringLiteral("row %1: %2 / database %3").arg(r + 1).arg(cellsText(mine), cellsText(theirs));
                }
                lists << QStringLiteral("%1 (unsaved %2, can change %3): %4")
                             .arg(agent->app)
                             .arg(agent->book->hasUnsavedChanges())
                             .arg(agent->book->canChange())
                             .arg(differ.isEmpty() ? QStringLiteral("same") : differ.join(QStringLiteral("; ")));
            }
            failures << QStringLiteral("(c) the lists %1 the database's within 5 s of the heal:\n    %2")
                            .arg(converged() ? QStringLiteral("became equal only %1 ms after, not").arg(nowMs() - healed)
                                             : QStringLiteral("never became"))
                            .arg(lists.join(QStringLiteral("\n    ")));
        }
        trace(QStringLiteral("settled"));

        // (b) Nothing twice.
        if (const auto stored = m_server.stored()) {
            std::map<QString, int> count;
            for (const Cells &c : *stored)
                ++count[c[RecordTable::QQ - 1]];
            for (const auto &[qq, n] : count) {
                if (n > 1)
                    failures << QStringLiteral("(b) record %1 is in the database %2 times").arg(qq).arg(n);
            }
        }
        for (const QString &d : m_duplicates)
            failures << QStringLiteral("(b) ") + d;
        // (a) Nothing acknowledged lost.
        for (const QString &lost : lostChanges(m_server.changes()))
            failures << QStringLiteral("(a) ") + lost;

        qInfo("fault test: %d commands, %d conflicts, %d row changes, proxy cut %d connections",
              int(m_changes.size()), int(m_conflicts.size()), int(m_server.changes().size()), m_proxy->cuts());
        // QTest cuts long messages: the whole story goes to stderr.
        if (!failures.isEmpty())
            fprintf(stderr, "%s\n%s\n", qPrintable(failures.join(QStringLiteral("\n"))), qPrintable(traceText(failures)));
        QVERIFY2(failures.isEmpty(), qPrintable(QStringLiteral("%1 failures, seed %2: see above")
                                                    .arg(failures.size())
                                                    .arg(m_seed)));
    }

private:
    bool m_restartedBack = false;
    QStringList m_duplicates;
    std::map<int, QSet<QString>> m_listed; // each agent's QQs as last traced
};

QTEST_GUILESS_MAIN(FaultTest)
#include "fault_test.moc"
