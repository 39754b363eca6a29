// SPDX-License-Identifier: GPL-3.0-or-later
// The scheduled month-end pack: `--month previous` (and trend's `previous`),
// the pack configuration file, the pack's summary index.html / index.json,
// and how a scheduled pack fails: before any report for a folder it cannot
// write, with the region named for a run that fails, and not again once its
// month is complete.
#include "analysis/packbatch.h"
#include "analysis/packconfig.h"
#include "analysis/packindex.h"
#include "analysis/trendbatch.h"
#include "foundation/host.h"
#include "report/batch.h"
#include "support/testdb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

QJsonObject jsonOf(const QString& path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

QStringList strings(const QJsonValue& array)
{
    QStringList out;
    for (const QJsonValue& v : array.toArray())
        out << v.toString();
    return out;
}

// Today as a test sets it, the calendar's again at the end.
struct FixedToday
{
    explicit FixedToday(const QDate& date) { overrideToday(date); }
    ~FixedToday() { overrideToday(QDate()); }
};

// ------------------------------------------------------------ configuration

TEST(PackConfigTest, RefusesWhatItCannotTakeNamingTheFileAndTheLine)
{
    const QString path = QStringLiteral("/etc/allstats/packs.d/county.conf");
    const QByteArray good = "\xEF\xBB\xBF# the county's pack\n"
                            "db = /srv/allstats/funds.sqlite\n"
                            "\n"
                            "scheme = 预设方案 #1\n"
                            "  region=450121  \n"
                            "level = town\n"
                            "format = xlsx, PDF xlsx\n"
                            "folder = /var/lib/allstats/packs/county\n"
                            "landscape = yes\n";
    QString error;
    const auto config = parsePackConfig(path, good, true, &error);
    ASSERT_TRUE(config) << error.toStdString();
    // A '#' after the '=' belongs to the value; blanks around keys and values go.
    EXPECT_EQ(config->value(QStringLiteral("scheme")), QStringLiteral("预设方案 #1"));
    EXPECT_EQ(config->value(QStringLiteral("region")), QStringLiteral("450121"));
    EXPECT_EQ(packFormatList(config->value(QStringLiteral("format"))),
              (QStringList{QStringLiteral("xlsx"), QStringLiteral("pdf")}));
    EXPECT_EQ(config->entries.at(1).line, 4);

    struct Case
    {
        QByteArray replace; // a line put in place of line 6 ("level = town")
        QString expected;
    };
    const QList<Case> cases = {
        {"levle = town", path + QStringLiteral(":6: unknown key \"levle\"")},
        {"level =", path + QStringLiteral(":6: \"level\" has no value")},
        {"level town", path + QStringLiteral(":6: not a \"key = value\" line: level town")},
        {"region = 450122", path + QStringLiteral(":6: \"region\" is given twice (first on line 5)")},
        {"level = hamlet", path + QStringLiteral(":6: level must be village, town, county or city: hamlet")},
        {"format = xlsx, docx", path + QStringLiteral(":6: format must be json, csv, xlsx or pdf")},
        {"folder = packs", path + QStringLiteral(":6: folder must be an absolute path: packs")},
        {"wait = soon", path + QStringLiteral(":6: wait must be a whole number of seconds: soon")},
        {"landscape = maybe", path + QStringLiteral(":6: landscape must be yes or no: maybe")},
        {"# level = town", path + QStringLiteral(": \"level\" is missing")},
    };
    for (const Case& c : cases) {
        QByteArray text = good;
        text.replace("level = town", c.replace);
        QString why;
        EXPECT_FALSE(parsePackConfig(path, text, true, &why)) << c.replace.toStdString();
        EXPECT_TRUE(why.startsWith(c.expected))
            << why.toStdString() << "\n  expected " << c.expected.toStdString();
    }

    // A password in a file every user may read is refused, and never shown;
    // in a file only its owner and group read it is taken.
    QByteArray secret = good;
    secret.replace("db = /srv/allstats/funds.sqlite", "db = postgresql://packs:s3kr1t@db.example/funds");
    QString why;
    EXPECT_FALSE(parsePackConfig(path, secret, true, &why));
    EXPECT_TRUE(why.startsWith(path + QStringLiteral(":2: the database password"))) << why.toStdString();
    EXPECT_FALSE(why.contains(QStringLiteral("s3kr1t")));
    EXPECT_TRUE(parsePackConfig(path, secret, false, &why));
    // A mistyped db line is echoed without its password.
    QByteArray typo = secret;
    typo.replace("db = postgresql", "db postgresql");
    EXPECT_FALSE(parsePackConfig(path, typo, false, &why));
    EXPECT_TRUE(why.startsWith(path + QStringLiteral(":2: not a"))) << why.toStdString();
    EXPECT_FALSE(why.contains(QStringLiteral("s3kr1t"))) << why.toStdString();

    // The file's own mode decides, and a file that is not there is named.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("county.conf"));
    writeFile(file, secret);
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ReadOther));
    EXPECT_FALSE(readPackConfig(file, &why));
    EXPECT_TRUE(why.startsWith(file + QStringLiteral(":2: the database password"))) << why.toStdString();
    ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup));
    EXPECT_TRUE(readPackConfig(file, &why)) << why.toStdString();
    EXPECT_FALSE(readPackConfig(dir.filePath(QStringLiteral("town.conf")), &why));
    EXPECT_TRUE(why.contains(dir.filePath(QStringLiteral("town.conf")))) << why.toStdString();
}

// ------------------------------------------------------------ with a database

class PackScheduleTest : public BackendTest
{
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        if (!db)
            return;
        // A village whose name is markup and one with a '#', which a link must not cut.
        db->exec(QStringLiteral("INSERT INTO s_qybm (qybm, qymc) VALUES ('41', ?), ('410101', ?), "
                                "('410101001', ?), ('410101001001', ?), ('410101001002', ?)"),
                 {QStringLiteral("河南省"), QStringLiteral("中原区"), QStringLiteral("须水镇"),
                  kMarkupVillage, QStringLiteral("金塬村#2")});
        db->exec(QStringLiteral("INSERT INTO s_zbbm (number, zblx, zbmc, flag1, flag2) VALUES "
                                "('0001', ?, ?, 1, 0), ('0002', ?, ?, 2, 1)"),
                 {QStringLiteral("资金"), QStringLiteral("互助金总额"), QStringLiteral("比率"),
                  QStringLiteral("还款率")});
        db->exec(
            QStringLiteral("INSERT INTO s_zbfa (falx, fabm, famc, hh, zbbm, zblx, zbmc, xz, flag2) VALUES "
                           "(1, 1, ?, 10, '0001', ?, ?, 1, 0), (1, 1, ?, 20, '0002', ?, ?, 1, 1)"),
            {scheme, QStringLiteral("资金"), QStringLiteral("互助金总额"), scheme, QStringLiteral("比率"),
             QStringLiteral("还款率")});
        // December and January: the year boundary. December's figures end in 12, January's in 1.
        db->exec(QStringLiteral("INSERT INTO H_stat (number, kjqj, zbbm, qichu, fasheng, leiji) VALUES "
                                "('410101001001', '202412', '0001', 100, 12, 112), "
                                "('410101001001', '202412', '0002', 0.5, 0, 0.5), "
                                "('410101001002', '202412', '0001', 200, 0, 200), "
                                "('410101001002', '202412', '0002', 0.75, 0, 0.75), "
                                "('410101001001', '202501', '0001', 112, 9, 121), "
                                "('410101001002', '202501', '0001', 200, 11, 211)"));
    }

    QStringList common(const QString& command) const
    {
        return {QStringLiteral("allstats"), command,     QStringLiteral("--db"), db->url(),
                QStringLiteral("--hooks"),  hooks.path()};
    }
    QStringList report(const QString& region, const QStringList& more) const
    {
        return common(QStringLiteral("report")) +
               QStringList{QStringLiteral("--scheme"), scheme, QStringLiteral("--region"), region} + more;
    }
    // The single report of a region in a month, as JSON.
    QJsonObject single(const QString& region, const QString& year, const QString& month)
    {
        const QString out = work.filePath(QStringLiteral("single.json"));
        EXPECT_EQ(runReport(report(region, {QStringLiteral("--year"), year, QStringLiteral("--month"), month,
                                            QStringLiteral("--out"), out})),
                  ExitDone);
        return jsonOf(out);
    }
    // A configuration file readable by its owner only (the test server's URL may hold a password).
    QString config(const QString& name, const QByteArray& more, const QString& database = QString()) const
    {
        const QString path = work.filePath(name);
        QByteArray text = "# a test pack\n";
        text += "db = " + (database.isEmpty() ? db->url() : database).toUtf8() + "\n";
        text += "scheme = " + scheme.toUtf8() + "\nregion = 410101001\nlevel = village\n";
        text += "hooks = " + hooks.path().toUtf8() + "\n";
        text += "folder = " + work.filePath(QStringLiteral("packs")).toUtf8() + "\n" + more;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size());
        f.close();
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return path;
    }
    static QString exe() { return QCoreApplication::applicationDirPath() + QStringLiteral("/../allstats"); }
    // The real executable: exit code and standard error.
    static int runExe(const QStringList& args, QString* err)
    {
        QProcess p;
        p.start(exe(), args.mid(1));
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    const QString kMarkupVillage = QStringLiteral("<b>王&庄\"</b>");
    const QString kDown = QStringLiteral("postgresql://packs@127.0.0.1:1/funds?connect_timeout=3");
    QString scheme = QStringLiteral("月报");
    QTemporaryDir hooks;
    QTemporaryDir work;
};

TEST_P(PackScheduleTest, PreviousMonthIsTheMonthBeforeThePeriodOrTodayAcrossTheYear)
{
    const QString january = QStringLiteral("202501");
    const QString out = work.filePath(QStringLiteral("report.json"));
    const QStringList previous = {QStringLiteral("--month"), QStringLiteral("previous"),
                                  QStringLiteral("--out"), out};
    // Before the session period: January 2025 gives December 2024.
    ASSERT_EQ(runReport(report(QStringLiteral("410101001001"),
                               previous + QStringList{QStringLiteral("--period"), january})),
              ExitDone);
    QJsonObject r = jsonOf(out);
    EXPECT_EQ(r.value(QStringLiteral("period")).toString(), QStringLiteral("报表期间：2024年12月"));
    EXPECT_EQ(r, single(QStringLiteral("410101001001"), QStringLiteral("2024"), QStringLiteral("12")));
    // Before today when no period is given.
    {
        const FixedToday today(QDate(2025, 1, 1));
        QFile::remove(out);
        ASSERT_EQ(runReport(report(QStringLiteral("410101001001"), previous)), ExitDone);
        EXPECT_EQ(jsonOf(out).value(QStringLiteral("period")).toString(),
                  QStringLiteral("报表期间：2024年12月"));
    }
    {
        const FixedToday today(QDate(2025, 2, 28));
        ASSERT_EQ(runReport(report(QStringLiteral("410101001001"), previous)), ExitDone);
        EXPECT_EQ(jsonOf(out).value(QStringLiteral("period")).toString(),
                  QStringLiteral("报表期间：2025年1月"));
    }
    // The year comes with the month; without "previous" it is still required.
    EXPECT_EQ(runReport(report(QStringLiteral("410101001001"),
                               previous + QStringList{QStringLiteral("--year"), QStringLiteral("2025")})),
              ExitUsage);
    EXPECT_EQ(
        runReport(report(QStringLiteral("410101001001"), {QStringLiteral("--month"), QStringLiteral("12")})),
        ExitUsage);
    EXPECT_EQ(runReport(report(QStringLiteral("410101001001"),
                               {QStringLiteral("--month"), QStringLiteral("last")})),
              ExitUsage);

    // rank and pack take it as report does.
    ASSERT_EQ(runRank(common(QStringLiteral("rank")) +
                      QStringList{QStringLiteral("--scheme"), scheme, QStringLiteral("--region"),
                                  QStringLiteral("410101001"), QStringLiteral("--indicator"),
                                  QStringLiteral("0001"), QStringLiteral("--period"), january} +
                      previous),
              ExitDone);
    const QJsonObject rank = jsonOf(out);
    EXPECT_EQ(rank.value(QStringLiteral("period")).toString(), QStringLiteral("报表期间：2024年12月"));
    EXPECT_EQ(rank.value(QStringLiteral("values")).toArray().first().toDouble(), 200.0);
    QTemporaryDir folder;
    ASSERT_EQ(
        runPack(common(QStringLiteral("pack")) +
                QStringList{QStringLiteral("--scheme"), scheme, QStringLiteral("--region"),
                            QStringLiteral("410101001"), QStringLiteral("--level"), QStringLiteral("village"),
                            QStringLiteral("--month"), QStringLiteral("previous"), QStringLiteral("--period"),
                            january, QStringLiteral("--out"), folder.path()}),
        ExitDone);
    EXPECT_TRUE(filesIn(folder.path()).contains(QStringLiteral("410101001002-金塬村#2-202412.json")))
        << filesIn(folder.path()).join(u' ').toStdString();

    // trend: --to previous (and --from) before the period, across the year.
    const QStringList trend =
        common(QStringLiteral("trend")) + QStringList{QStringLiteral("--scheme"), scheme,
                                                      QStringLiteral("--region"), QStringLiteral("410101001"),
                                                      QStringLiteral("--out"),    out};
    ASSERT_EQ(runTrend(trend + QStringList{QStringLiteral("--from"), QStringLiteral("202411"),
                                           QStringLiteral("--to"), QStringLiteral("previous"),
                                           QStringLiteral("--period"), january}),
              ExitDone);
    EXPECT_EQ(strings(jsonOf(out).value(QStringLiteral("periods"))),
              (QStringList{QStringLiteral("202411"), QStringLiteral("202412")}));
    {
        const FixedToday today(QDate(2025, 1, 31));
        ASSERT_EQ(runTrend(trend + QStringList{QStringLiteral("--from"), QStringLiteral("previous"),
                                               QStringLiteral("--to"), QStringLiteral("previous")}),
                  ExitDone);
        EXPECT_EQ(strings(jsonOf(out).value(QStringLiteral("periods"))),
                  QStringList{QStringLiteral("202412")});
    }
}

TEST_P(PackScheduleTest, IndexListsExactlyTheFilesWrittenWithTheFiguresOfTheReports)
{
    const QString cfg = config(QStringLiteral("town.conf"), "format = json, csv\n");
    ASSERT_EQ(runPack({QStringLiteral("allstats"), QStringLiteral("pack"), QStringLiteral("--config"), cfg,
                       QStringLiteral("--period"), QStringLiteral("202501")}),
              ExitDone);
    // The previous month's folder of its own under the configured folder.
    const QString month = work.filePath(QStringLiteral("packs/202412"));
    QStringList files = filesIn(month);
    ASSERT_TRUE(files.removeOne(kPackIndexHtml) && files.removeOne(kPackIndexJson))
        << files.join(u' ').toStdString();
    EXPECT_EQ(files.size(), 4) << files.join(u' ').toStdString();

    const QJsonObject index = jsonOf(QDir(month).filePath(kPackIndexJson));
    QStringList listed = strings(index.value(QStringLiteral("files")));
    listed.sort();
    EXPECT_EQ(listed, files);
    EXPECT_EQ(index.value(QStringLiteral("period")).toString(), QStringLiteral("202412"));
    EXPECT_EQ(index.value(QStringLiteral("scheme")).toString(), scheme);
    EXPECT_EQ(index.value(QStringLiteral("headline")).toObject().value(QStringLiteral("code")).toString(),
              QStringLiteral("0001"));
    // Each region with its files and the figures its report shows for the headline indicator.
    const QJsonArray regions = index.value(QStringLiteral("regions")).toArray();
    ASSERT_EQ(regions.size(), 2);
    for (const QJsonValue& v : regions) {
        const QJsonObject region = v.toObject();
        const QString code = region.value(QStringLiteral("code")).toString();
        for (const QString& f : strings(region.value(QStringLiteral("files"))))
            EXPECT_TRUE(f.startsWith(code + u'-')) << f.toStdString();
        EXPECT_EQ(strings(region.value(QStringLiteral("files"))).size(), 2);
        const QJsonArray row = single(code, QStringLiteral("2024"), QStringLiteral("12"))
                                   .value(QStringLiteral("rows"))
                                   .toArray()
                                   .first()
                                   .toArray();
        EXPECT_EQ(strings(region.value(QStringLiteral("figures"))),
                  (QStringList{row.at(3).toString(), row.at(4).toString(), row.at(5).toString()}))
            << code.toStdString();
    }
    EXPECT_EQ(strings(regions.first().toObject().value(QStringLiteral("figures"))).last(),
              QStringLiteral("112.00"));

    // The page: the region names as text, never as markup; every file linked by
    // its encoded name; nothing it would fetch or run.
    const QString page = QString::fromUtf8(readFile(QDir(month).filePath(kPackIndexHtml)));
    EXPECT_TRUE(page.contains(QStringLiteral("&lt;b&gt;王&amp;庄&quot;&lt;/b&gt;"))) << page.toStdString();
    EXPECT_FALSE(page.contains(kMarkupVillage));
    EXPECT_TRUE(
        page.contains(QStringLiteral("href=\"410101001002-%E9%87%91%E5%A1%AC%E6%9D%91%232-202412.csv\"")))
        << page.toStdString();
    EXPECT_EQ(page.count(QStringLiteral("<a href=")), files.size());
    for (const QString& outside :
         {QStringLiteral("<script"), QStringLiteral("http:"), QStringLiteral("https:"),
          QStringLiteral("<link"), QStringLiteral("<img"), QStringLiteral("@import")})
        EXPECT_FALSE(page.contains(outside, Qt::CaseInsensitive)) << outside.toStdString();
    EXPECT_TRUE(page.contains(QStringLiteral("<td class=\"num\">112.00</td>")));

    // Another headline, by the option; a code the scheme does not show is refused before any report.
    QTemporaryDir folder;
    const QStringList pack =
        common(QStringLiteral("pack")) + QStringList{QStringLiteral("--scheme"), scheme,
                                                     QStringLiteral("--region"), QStringLiteral("410101001"),
                                                     QStringLiteral("--level"),  QStringLiteral("village"),
                                                     QStringLiteral("--year"),   QStringLiteral("2024"),
                                                     QStringLiteral("--month"),  QStringLiteral("12"),
                                                     QStringLiteral("--out"),    folder.path(),
                                                     QStringLiteral("--format"), QStringLiteral("pdf")};
    EXPECT_EQ(runPack(pack + QStringList{QStringLiteral("--headline"), QStringLiteral("9999")}), ExitRefused);
    EXPECT_TRUE(filesIn(folder.path()).isEmpty());
    ASSERT_EQ(runPack(pack + QStringList{QStringLiteral("--headline"), QStringLiteral("0002")}), ExitDone);
    const QJsonObject ratios = jsonOf(folder.filePath(kPackIndexJson));
    EXPECT_EQ(strings(ratios.value(QStringLiteral("combined"))),
              QStringList{QStringLiteral("410101001-须水镇-202412-全部.pdf")});
    EXPECT_EQ(strings(ratios.value(QStringLiteral("regions"))
                          .toArray()
                          .at(1)
                          .toObject()
                          .value(QStringLiteral("figures"))),
              (QStringList{QStringLiteral("75%"), QString(), QStringLiteral("75%")}));
    QStringList pdfs = filesIn(folder.path());
    pdfs.removeOne(kPackIndexHtml);
    pdfs.removeOne(kPackIndexJson);
    QStringList named = strings(ratios.value(QStringLiteral("files")));
    named.sort();
    EXPECT_EQ(named, pdfs);
}

TEST_P(PackScheduleTest, ScheduledPackFailsBeforeAnyReportAndIsMadeOnceItsMonthIsComplete)
{
    const QStringList args = {
        QStringLiteral("allstats"), QStringLiteral("pack"),
        QStringLiteral("--config"), config(QStringLiteral("village.conf"), "format = csv\n"),
        QStringLiteral("--period"), QStringLiteral("202501")};
    const QString month = work.filePath(QStringLiteral("packs/202412"));
    const QStringList down = {
        QStringLiteral("allstats"), QStringLiteral("pack"),
        QStringLiteral("--config"), config(QStringLiteral("down.conf"), "format = csv\n", kDown),
        QStringLiteral("--period"), QStringLiteral("202501")};

    // A month folder that cannot be made: refused before the database is even
    // opened (the database here is down, yet the exit status is the output's).
    ASSERT_TRUE(QDir().mkpath(work.filePath(QStringLiteral("packs"))));
    writeFile(month, "not a folder");
    EXPECT_EQ(runPack(down), ExitOutput);
    EXPECT_EQ(runPack(args), ExitOutput);
    ASSERT_TRUE(QFile::remove(month));

    // The database down: the unit fails with the database and the exit status
    // in its journal, and leaves no summary, so the next morning tries again.
    QString err;
    EXPECT_EQ(runExe(down, &err), ExitDatabase);
    EXPECT_TRUE(err.contains(QStringLiteral("127.0.0.1"))) << err.toStdString();
    EXPECT_TRUE(
        err.contains(QStringLiteral("down.conf: the pack of 2024年12月 was not made (exit status 3)")))
        << err.toStdString();
    EXPECT_FALSE(QFile::exists(QDir(month).filePath(kPackIndexJson)));

    // A run that fails at a region names it; the reports before it are whole,
    // the summary is not written.
    db->exec(QStringLiteral("CREATE TABLE t_guard (r VARCHAR(12) CHECK (r <> '410101001002'))"));
    writeFile(QDir(hooks.path()).filePath(QStringLiteral("uf_allstats.sql")),
              "INSERT INTO t_guard (r) VALUES (:region);\n");
    const QStringList villageUser = {QStringLiteral("--user-region"), QStringLiteral("410101001001"),
                                     QStringLiteral("--year"),        QStringLiteral("2025"),
                                     QStringLiteral("--month"),       QStringLiteral("1")};
    EXPECT_EQ(runExe(args + villageUser, &err), ExitDatabase);
    EXPECT_TRUE(err.contains(QStringLiteral("2/2 410101001002 金塬村#2: "))) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("uf_allstats"))) << err.toStdString();
    const QString january = work.filePath(QStringLiteral("packs/202501"));
    EXPECT_EQ(filesIn(january), QStringList{QStringLiteral("410101001001-_b_王&庄___b_-202501.csv")});
    QFile::remove(QDir(hooks.path()).filePath(QStringLiteral("uf_allstats.sql")));

    // Made, then complete: the daily runs after it do nothing, not even open
    // the database, until the summary is taken away.
    ASSERT_EQ(runPack(args), ExitDone);
    const QStringList made = filesIn(month);
    EXPECT_EQ(made.size(), 4) << made.join(u' ').toStdString();
    const QString first = QDir(month).filePath(made.first());
    ASSERT_TRUE(QFile::remove(first));
    EXPECT_EQ(runExe(down, &err), ExitDone) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("complete"))) << err.toStdString();
    EXPECT_FALSE(QFile::exists(first));
    ASSERT_TRUE(QFile::remove(QDir(month).filePath(kPackIndexJson)));
    ASSERT_EQ(runPack(args), ExitDone);
    EXPECT_EQ(filesIn(month), made);
}

} // namespace

ALLSTATS_ON_ALL_BACKENDS(PackScheduleTest);
