// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop host: layout routines, row colours, the spreadsheet export with
// its file seam, the wait notice, the region picker (directly and through
// w_xmqxz), the screen opener, the main window's session,
// and opening the desktop database.
#include "analysis/ui/w_pack.h"
#include "app/ui/desktophost.h"
#include "app/ui/mainwindow.h"
#include "app/ui/screens.h"
#include "app/ui/w_message.h"
#include "app/ui/w_xmqxz.h"
#include "foundation/dbname.h"
#include "foundation/demo.h"
#include "foundation/schema.h"
#include "foundation/ui/gridview.h"
#include "foundation/ui/messages.h"
#include "foundation/ui/modulewindow.h"
#include "foundation/ui/showfolder.h"
#include "report/ui/regionbox.h"
#include "report/ui/w_xmjdzl.h"
#include "schemes/ui/w_zbfa_set.h"
#include "support/files.h"
#include "support/settings.h"
#include "support/testdb.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

namespace {

const QString kPeriod = QStringLiteral("202403");

GridLayout smallGrid()
{
    GridLayout l;
    l.name = QStringLiteral("d_regions");
    l.query = QStringLiteral("SELECT qybm, qymc FROM s_qybm WHERE length(qybm) <= 6 ORDER BY qybm");
    GridColumn code;
    code.name = QStringLiteral("qybm");
    code.header = QStringLiteral("区域编码");
    GridColumn name = code;
    name.name = QStringLiteral("qymc");
    name.header = QStringLiteral("区域名称");
    l.columns = {code, name};
    GridText title;
    title.name = QStringLiteral("t_biaoti");
    title.text = QStringLiteral("区域一览");
    l.texts = {title};
    return l;
}

// A screen the main window does not know of, registered by the test.
class GuardedScreen final : public ModuleWindow
{
public:
    GuardedScreen(UiHost& host, QWidget* parent)
        : ModuleWindow(host, QStringLiteral("w_guarded"), 25, ShareOrder::MenuThenShare, parent)
    {
        setDesignSize(1000, 600);
        place(new QLineEdit(client()), 100, 60, 400, 80);
    }
};

class HostTest : public BackendTest
{
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        if (!db)
            return;
        QString error;
        ASSERT_TRUE(demo::populate(sqlca(), kPeriod, &error)) << error.toStdString();
    }
    ScriptedMessageService box;
    ScopedMessages scoped{&box};
    IsolatedSettings settings;
};

// ---------------------------------------------------------------- layout

TEST(SessionSettings, APasswordIsNeverShownNorSavedAndTheFileIsTheUsersOwn)
{
    const IsolatedSettings isolated;
    const QString secret = QStringLiteral("s3kr1t:pw@x");
    SessionOptions session;
    session.db = QStringLiteral("postgresql://clerk:%1@db.example:5432/funds")
                     .arg(QString::fromLatin1(QUrl::toPercentEncoding(secret)));
    session.hooksDir = defaultHooksDir();
    SessionDialog dialog(session, nullptr);
    auto* db = dialog.findChild<QLineEdit*>(QStringLiteral("sle_db"));
    auto* password = dialog.findChild<QLineEdit*>(QStringLiteral("sle_password"));
    ASSERT_TRUE(db && password);
    EXPECT_EQ(db->text(), QStringLiteral("postgresql://clerk@db.example:5432/funds"));
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(password->text(), secret);
    // The session connects with the password; the settings file never holds it.
    SessionOptions chosen = dialog.options();
    EXPECT_EQ(passwordOf(chosen.db), secret);
    saveSessionOptions(chosen);
    const QString file = QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("allstats"),
                                   QStringLiteral("allstats"))
                             .fileName();
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray text = saved.readAll();
    EXPECT_TRUE(text.contains("clerk@db.example")) << text.toStdString();
    EXPECT_FALSE(text.contains("s3kr1t")) << text.toStdString();
    EXPECT_EQ(QFileInfo(file).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions{});

    // A URL typed with its password into the database field: the password moves to its own field.
    db->setText(QStringLiteral("postgresql://clerk:typed-pw@db.example/funds"));
    emit db->editingFinished();
    EXPECT_EQ(db->text(), QStringLiteral("postgresql://clerk@db.example/funds"));
    EXPECT_EQ(password->text(), QStringLiteral("typed-pw"));

    // A file an earlier version saved with the password and open to all forgets it on reading.
    saved.close();
    ASSERT_TRUE(saved.open(QIODevice::WriteOnly | QIODevice::Truncate));
    saved.write("[session]\ndb=postgresql://clerk:old-pw@db.example/funds\n");
    saved.close();
    saved.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);
    QCommandLineParser none;
    addSessionOptions(none);
    none.parse({QStringLiteral("allstats")});
    EXPECT_EQ(passwordOf(readSessionOptions(none).db), QStringLiteral("old-pw"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_FALSE(saved.readAll().contains("old-pw"));
    EXPECT_EQ(QFileInfo(file).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions{});
}

TEST(HostLayout, ControlsScaleWithTheWindowFromTheirDesignGeometry)
{
    DesktopHost host(nullptr, QString());
    ModuleWindow window(host, QStringLiteral("w_layout"), 0, ModuleWindow::ShareOrder::MenuThenShare);
    window.setDesignSize(1000, 500);
    auto* label = new QLabel(QStringLiteral("区域"), window.client());
    auto* edit = new QLineEdit(window.client());
    window.place(label, 100, 50, 400, 100);
    window.place(edit, 600, 50, 300, 100);

    const stru_resize layout = host.uf_open(&window);
    EXPECT_EQ(layout.designSize, QSize(1000, 500));
    ASSERT_EQ(layout.controls.size(), 2);

    // Across, places and widths follow the window; down, the controls keep their
    // designed place and height (0.3 pixels a unit), so nothing balloons.
    host.uf_resize(&window, layout, 600, 300);
    EXPECT_EQ(label->geometry(), QRect(60, 15, 240, 30));
    EXPECT_EQ(edit->geometry(), QRect(360, 15, 180, 30));
    host.uf_resize(&window, layout, 1200, 900);
    EXPECT_EQ(label->geometry(), QRect(120, 15, 480, 30));
    // Shrinking and growing again goes back to the same places, no drift.
    host.uf_resize(&window, layout, 150, 75);
    host.uf_resize(&window, layout, 600, 300);
    EXPECT_EQ(label->geometry(), QRect(60, 15, 240, 30));
    // Neighbours stay flush: the right edge of one is where the scale puts it.
    host.uf_resize(&window, layout, 333, 167);
    EXPECT_EQ(label->geometry().x() + label->geometry().width(), qRound(500 * 0.333));

    // A control deleted after uf_open is skipped, not touched.
    delete edit;
    host.uf_resize(&window, layout, 1000, 500);
    EXPECT_EQ(label->geometry(), QRect(100, 15, 400, 30));
    // Nonsense sizes change nothing.
    host.uf_resize(&window, layout, 0, 0);
    EXPECT_EQ(label->geometry(), QRect(100, 15, 400, 30));
}

TEST(HostLayout, GridsTakeTheHeightNarrowButtonsKeepTheirTextAndTheAreaHasAMinimum)
{
    DesktopHost host(nullptr, QString());
    ModuleWindow window(host, QStringLiteral("w_layout"), 0, ModuleWindow::ShareOrder::MenuThenShare);
    window.setDesignSize(1000, 1000);
    auto* grid = new QLabel(window.client());
    auto* dots = new QPushButton(QStringLiteral("..."), window.client());
    window.place(grid, 0, 100, 700, 880);
    window.place(dots, 900, 100, 80, 80);
    const stru_resize layout = host.uf_open(&window);

    // The grid keeps its distance from the bottom: 20 units, 6 pixels.
    host.uf_resize(&window, layout, 300, 800);
    EXPECT_EQ(grid->geometry(), QRect(0, 30, 210, 764));
    host.uf_resize(&window, layout, 300, 200);
    EXPECT_EQ(grid->geometry().bottom(), 200 - 6 - 1);
    // The "..." button keeps the width it was designed with, however narrow the window.
    host.uf_resize(&window, layout, 150, 200);
    EXPECT_EQ(dots->width(), 24);
    EXPECT_EQ(dots->height(), 24);
    // The area never gets narrower than 70 % of the design, nor too low for its controls.
    EXPECT_EQ(window.client()->minimumWidth(), 210);
    EXPECT_GE(window.client()->minimumHeight(), 30 + 120);
}

TEST(HostLayout, AWindowWithoutDesignGeometryScalesFromHowItStood)
{
    DesktopHost host(nullptr, QString());
    QWidget window;
    window.resize(300, 150);
    auto* child = new QLabel(&window);
    child->setGeometry(30, 15, 90, 30);
    const stru_resize layout = host.uf_open(&window);
    ASSERT_EQ(layout.controls.size(), 1);
    host.uf_resize(&window, layout, 600, 300);
    EXPECT_EQ(child->geometry(), QRect(60, 15, 180, 30));
}

// ---------------------------------------------------------------- grid routines

TEST_P(HostTest, RowColoursAndSpreadsheetExport)
{
    DesktopHost host(&sqlca(), QString());
    GridView grid(QStringLiteral("dw_1"), smallGrid());
    grid.SetTransObject(&sqlca());
    ASSERT_GT(grid.Retrieve(), 3);

    host.uf_bgcolor(&grid, 1);
    EXPECT_FALSE(grid.buffer().rowColors());
    host.uf_bgcolor(&grid, 0);
    EXPECT_TRUE(grid.buffer().rowColors());

    // Cancelled: nothing written, nothing said.
    QString suggested;
    host.chooseSaveFile = [&](QWidget*, const QString& s) {
        suggested = s;
        return QString();
    };
    EXPECT_EQ(host.f_dw2excel(&grid), 0);
    EXPECT_TRUE(box.shown().isEmpty());
    EXPECT_TRUE(suggested.endsWith(QStringLiteral("区域一览.xlsx"))) << suggested.toStdString();

    // A chosen name without the suffix gets it; the notice names the file.
    const QString base = db->dir() + QStringLiteral("/regions");
    host.chooseSaveFile = [&](QWidget*, const QString&) { return base; };
    EXPECT_EQ(host.f_dw2excel(&grid), 1);
    EXPECT_TRUE(QFile::exists(base + QStringLiteral(".xlsx")));
    ASSERT_EQ(box.shown().size(), 1);
    EXPECT_EQ(box.shown().last().title, QStringLiteral("提示信息"));
    EXPECT_TRUE(box.shown().last().text.contains(QStringLiteral("regions.xlsx")));

    // The next suggestion starts in the folder used last.
    host.chooseSaveFile = [&](QWidget*, const QString& s) {
        suggested = s;
        return QString();
    };
    host.f_dw2excel(&grid);
    EXPECT_TRUE(suggested.startsWith(db->dir())) << suggested.toStdString();

    // A failure is said, not hidden.
    host.chooseSaveFile = [&](QWidget*, const QString&) {
        return db->dir() + QStringLiteral("/none/x.xlsx");
    };
    EXPECT_EQ(host.f_dw2excel(&grid), -1);
    EXPECT_TRUE(box.shown().last().text.startsWith(QStringLiteral("保存失败")))
        << box.shown().last().text.toStdString();
}

// ---------------------------------------------------------------- host windows

TEST_P(HostTest, WaitNoticeIsShownAtOnceAndClosedAfterNestedUse)
{
    DesktopHost host(&sqlca(), QString());
    host.openWaitNotice(QStringLiteral("正在统计，请稍候……"));
    ASSERT_NE(host.waitNotice(), nullptr);
    EXPECT_TRUE(host.waitNotice()->isVisible());
    EXPECT_EQ(host.waitNotice()->text(), QStringLiteral("正在统计，请稍候……"));
    EXPECT_TRUE(host.waitNotice()->windowFlags() & Qt::FramelessWindowHint);
    host.openWaitNotice(QStringLiteral("正在统计，请稍候……"));
    host.closeWaitNotice();
    EXPECT_TRUE(host.waitNotice()->isVisible());
    host.closeWaitNotice();
    EXPECT_FALSE(host.waitNotice()->isVisible());
    host.closeWaitNotice(); // one close too many does no harm
    EXPECT_FALSE(host.waitNotice()->isVisible());
}

TEST_P(HostTest, RegionPickerTreeAndSearch)
{
    const int regions = sqlca().selectValue(QStringLiteral("SELECT count(*) FROM s_qybm")).toInt();
    w_xmqxz picker(sqlca(), QStringLiteral("450221"));
    EXPECT_TRUE(picker.loadError().isEmpty());
    EXPECT_EQ(picker.shownCount(), regions);
    EXPECT_EQ(picker.selectedCode(), QStringLiteral("450221")); // the user's region to start with
    auto* ok = picker.findChild<QPushButton*>(QStringLiteral("cb_ok"));
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(ok->isEnabled());

    // By name: the town and the regions above it.
    picker.setSearchText(QStringLiteral("白沙"));
    EXPECT_EQ(picker.selectedCode(), QStringLiteral("450121101"));
    EXPECT_EQ(picker.shownCount(), 4);
    // By code: the county first, with everything below it.
    picker.setSearchText(QStringLiteral("450122"));
    EXPECT_EQ(picker.selectedCode(), QStringLiteral("450122"));
    const int below =
        sqlca().selectValue(QStringLiteral("SELECT count(*) FROM s_qybm WHERE qybm LIKE '450122%'")).toInt();
    EXPECT_EQ(picker.shownCount(), below + 2);
    // Nothing found: nothing chosen, OK off.
    picker.setSearchText(QStringLiteral("没有这个地方"));
    EXPECT_EQ(picker.shownCount(), 0);
    EXPECT_TRUE(picker.selectedCode().isEmpty());
    EXPECT_FALSE(ok->isEnabled());
    // Clearing the search shows the whole tree again.
    picker.setSearchText(QString());
    EXPECT_EQ(picker.shownCount(), regions);
    EXPECT_TRUE(picker.select(QStringLiteral("45")));
    EXPECT_FALSE(picker.select(QStringLiteral("46")));
}

TEST_P(HostTest, RegionPickerReturnsTheCodeThroughMessage)
{
    DesktopHost host(&sqlca(), QString());
    host.gs_userqybm = QStringLiteral("45");
    // OK on a searched region.
    QTimer::singleShot(0, [] {
        auto* picker = qobject_cast<w_xmqxz*>(QApplication::activeModalWidget());
        ASSERT_NE(picker, nullptr);
        picker->setSearchText(QStringLiteral("龙潭乡"));
        picker->findChild<QPushButton*>(QStringLiteral("cb_ok"))->click();
    });
    host.message.stringParm = QStringLiteral("left over");
    host.w_xmqxz(nullptr);
    EXPECT_EQ(host.message.stringParm, QStringLiteral("450121104"));

    // Cancel leaves it empty.
    QTimer::singleShot(0, [] {
        auto* picker = qobject_cast<w_xmqxz*>(QApplication::activeModalWidget());
        ASSERT_NE(picker, nullptr);
        picker->findChild<QPushButton*>(QStringLiteral("cb_cancel"))->click();
    });
    host.w_xmqxz(nullptr);
    EXPECT_TRUE(host.message.stringParm.isEmpty());

    // OK with nothing chosen does not close the picker.
    QTimer::singleShot(0, [] {
        auto* picker = qobject_cast<w_xmqxz*>(QApplication::activeModalWidget());
        ASSERT_NE(picker, nullptr);
        picker->setSearchText(QStringLiteral("没有这个地方"));
        picker->findChild<QPushButton*>(QStringLiteral("cb_ok"))->click();
        EXPECT_TRUE(picker->isVisible());
        picker->reject();
    });
    host.w_xmqxz(nullptr);
    EXPECT_TRUE(host.message.stringParm.isEmpty());
}

// ---------------------------------------------------------------- screens and main window

TEST_P(HostTest, ScreensOpenInFrontOfTheMainWindowAndMissingOnesSaySo)
{
    registerScreen(
        QStringLiteral("w_guarded"), QStringLiteral("受限窗口"),
        [](UiHost& host, QWidget* parent) -> ModuleWindow* { return new GuardedScreen(host, parent); });
    SessionOptions session;
    session.db = db->url();
    session.period = kPeriod;
    session.userRegion = QStringLiteral("450121101201");
    MainWindow main(session, db->connectAgain());
    main.show();

    // The session in the status area: database, region code and name, period.
    auto text = [&](const char* name) { return main.findChild<QLabel*>(QString::fromLatin1(name))->text(); };
    EXPECT_TRUE(text("sb_db").contains(main.host().sqlca().description()));
    const QString village = sqlca()
                                .selectValue(QStringLiteral("SELECT qymc FROM s_qybm WHERE qybm = ?"),
                                             {QStringLiteral("450121101201")})
                                .toString();
    EXPECT_TRUE(text("sb_region").contains(QStringLiteral("450121101201")));
    EXPECT_TRUE(text("sb_region").contains(village)) << text("sb_region").toStdString();
    EXPECT_EQ(text("sb_period"), QStringLiteral("期间：2024年3月"));
    EXPECT_EQ(main.host().gs_kjqj, kPeriod);

    // The 统计 menu lists the module's screens.
    for (const char* name : {"w_xmjdzl", "w_zbfa_set", "w_guide_set", "w_trend"})
        EXPECT_NE(main.findChild<QAction*>(QString::fromLatin1(name)), nullptr) << name;

    // An unknown screen says it is not available.
    EXPECT_EQ(main.openScreen(QStringLiteral("w_nothing")), nullptr);
    ASSERT_FALSE(box.shown().isEmpty());
    EXPECT_EQ(box.shown().last().text, QStringLiteral("该功能尚未提供"));

    // A window of its own in front of the main window, laid out by the host
    // (the rights gate in front of it: rights_gate_test).
    QWidget* screen = main.openScreen(QStringLiteral("w_guarded"));
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->isWindow());
    EXPECT_TRUE(screen->isVisible());
    auto* guarded = static_cast<ModuleWindow*>(screen);
    EXPECT_EQ(guarded->us_resize.controls.size(), 1);
    EXPECT_EQ(guarded->us_resize.designSize, QSize(1000, 600));
    screen->close();

    // 指标趋势分析 opens from its tile; having no grid, it leaves the shared
    // grid (which the catalogue menu acts on) to the screen that set it.
    QWidget* report = main.openScreen(QStringLiteral("w_xmjdzl"));
    ASSERT_NE(report, nullptr);
    GridView* shared = main.host().gdw_share;
    ASSERT_NE(shared, nullptr);
    main.findChild<QToolButton*>(QStringLiteral("tb_w_trend"))->click();
    auto* trend = main.findChild<ModuleWindow*>(QStringLiteral("w_trend"));
    ASSERT_NE(trend, nullptr);
    EXPECT_TRUE(trend->isVisible());
    EXPECT_EQ(trend->windowTitle(), QStringLiteral("指标趋势分析"));
    EXPECT_EQ(main.host().gdw_share, shared);
    trend->close();
    report->close();
}

TEST_P(HostTest, TheMainWindowCountsAgainWhenAScreenCloses)
{
    SessionOptions session;
    session.db = db->url();
    session.period = kPeriod;
    MainWindow main(session, db->connectAgain());
    main.show();
    auto* data = main.findChild<QLabel*>(QStringLiteral("st_data"));
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(data->text().contains(QStringLiteral("2 个方案"))) << data->text().toStdString();
    // A scheme added in the editor opened from the main window, and one in the
    // editor the report's "..." opens: each counted once its screen has closed.
    auto addScheme = [&](w_zbfa_set* editor) {
        ASSERT_NE(editor, nullptr);
        editor->cb_1->click();
        box.answer(msg::Yes);
        editor->cb_2->click();
        ASSERT_FALSE(editor->adding());
        editor->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    addScheme(qobject_cast<w_zbfa_set*>(main.openScreen(QStringLiteral("w_zbfa_set"))));
    EXPECT_TRUE(data->text().contains(QStringLiteral("3 个方案"))) << data->text().toStdString();
    auto* report = qobject_cast<w_xmjdzl*>(main.openScreen(QStringLiteral("w_xmjdzl")));
    ASSERT_NE(report, nullptr);
    report->cb_2->click();
    addScheme(main.findChild<w_zbfa_set*>());
    EXPECT_TRUE(data->text().contains(QStringLiteral("4 个方案"))) << data->text().toStdString();
    report->close();
}

TEST_P(HostTest, SessionChangesReachTheGlobalsAndTheSettings)
{
    SessionOptions session;
    session.db = db->url();
    session.period = kPeriod;
    MainWindow main(session, db->connectAgain());
    // Without a region of their own the user starts at the province.
    EXPECT_EQ(main.host().gs_userqybm, QStringLiteral("45"));

    SessionOptions next = session;
    next.userRegion = QStringLiteral("450122");
    next.period = QStringLiteral("202312");
    next.grant = QStringLiteral("1111111110");
    ASSERT_TRUE(main.applySession(next));
    EXPECT_EQ(main.host().gs_userqybm, QStringLiteral("450122"));
    EXPECT_EQ(main.host().gs_kjqj, QStringLiteral("202312"));
    EXPECT_EQ(main.host().gs_usergrant, QStringLiteral("1111111110"));
    EXPECT_EQ(main.findChild<QLabel*>(QStringLiteral("st_period"))->text(), QStringLiteral("2023年12月"));
    QSettings saved(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("allstats"),
                    QStringLiteral("allstats"));
    EXPECT_EQ(saved.value(QStringLiteral("session/userRegion")).toString(), QStringLiteral("450122"));

    // What the database holds, at a glance.
    const int villages =
        sqlca().selectValue(QStringLiteral("SELECT count(*) FROM s_qybm WHERE length(qybm) = 12")).toInt();
    EXPECT_TRUE(main.findChild<QLabel*>(QStringLiteral("st_data"))
                    ->text()
                    .startsWith(QStringLiteral("%1 个村").arg(villages)));
    EXPECT_TRUE(
        main.findChild<QLabel*>(QStringLiteral("st_data"))->text().contains(QStringLiteral("2024年3月")));

    // The session dialog turns its fields into options: no limit is a null rights string.
    SessionDialog dialog(main.session(), &main.host(), &main);
    dialog.findChild<QLineEdit*>(QStringLiteral("sle_region"))->setText(QStringLiteral(" 450221 "));
    dialog.findChild<QSpinBox*>(QStringLiteral("em_year"))->setValue(2025);
    dialog.findChild<QComboBox*>(QStringLiteral("ddlb_month"))->setCurrentIndex(0);
    dialog.findChild<QCheckBox*>(QStringLiteral("cbx_grant"))->setChecked(false);
    SessionOptions chosen = dialog.options();
    EXPECT_EQ(chosen.userRegion, QStringLiteral("450221"));
    EXPECT_EQ(chosen.period, QStringLiteral("202501"));
    EXPECT_TRUE(chosen.grant.isNull());
    EXPECT_EQ(chosen.db, db->url());
    dialog.findChild<QCheckBox*>(QStringLiteral("cbx_grant"))->setChecked(true);
    dialog.findChild<QLineEdit*>(QStringLiteral("sle_grant"))->setText(QString());
    chosen = dialog.options();
    EXPECT_FALSE(chosen.grant.isNull());
    EXPECT_TRUE(chosen.grant.isEmpty());

    // A region the database does not hold is refused: the session stays as it was.
    SessionOptions unknown = next;
    unknown.userRegion = QStringLiteral("4599");
    EXPECT_FALSE(main.applySession(unknown));
    EXPECT_EQ(box.shown().last().icon, msg::Icon::Warning);
    EXPECT_TRUE(box.shown().last().text.contains(QStringLiteral("4599")))
        << box.shown().last().text.toStdString();
    EXPECT_EQ(main.host().gs_userqybm, QStringLiteral("450122"));
    EXPECT_EQ(main.session().userRegion, QStringLiteral("450122"));
    QSettings again(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("allstats"),
                    QStringLiteral("allstats"));
    EXPECT_EQ(again.value(QStringLiteral("session/userRegion")).toString(), QStringLiteral("450122"));

    // A database that cannot be opened keeps the session as it was.
    next.db = db->dir() + QStringLiteral("/no/such/folder/x.sqlite");
    EXPECT_FALSE(main.applySession(next));
    EXPECT_TRUE(box.shown().last().text.startsWith(QStringLiteral("无法打开数据库")));
    EXPECT_EQ(main.session().db, db->url());
    EXPECT_GT(main.host().sqlca().selectValue(QStringLiteral("SELECT count(*) FROM s_qybm")).toInt(), 0);
}

TEST_P(HostTest, TheReportScreenFitsASmallScreenAndStaysUsable)
{
    SessionOptions session;
    session.db = db->url();
    session.period = kPeriod;
    MainWindow main(session, db->connectAgain());
    main.show();
    QScreen* screen = main.screen();
    ASSERT_NE(screen, nullptr);
    const QRect available = screen->availableGeometry();
    // The offscreen screen is 800 by 600: smaller than the report's design.
    ASSERT_LT(available.width(), 1115);
    EXPECT_TRUE(available.contains(main.frameGeometry()))
        << main.frameGeometry().width() << "x" << main.frameGeometry().height();

    auto* report = qobject_cast<ModuleWindow*>(main.openScreen(QStringLiteral("w_xmjdzl")));
    ASSERT_NE(report, nullptr);
    QCoreApplication::processEvents();
    EXPECT_TRUE(available.contains(report->frameGeometry()))
        << report->frameGeometry().width() << "x" << report->frameGeometry().height();
    EXPECT_LE(report->minimumSizeHint().width(), available.width());
    // Every control of the query column lies whole inside the client area, at a readable height.
    const QRect client = report->client()->rect();
    for (const char* name : {"em_1", "cb_qy", "ddlb_3", "cb_2", "ddlb_1", "ddlb_2", "cb_1", "cb_3"}) {
        auto* w = report->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(w, nullptr) << name;
        EXPECT_TRUE(client.contains(w->geometry())) << name;
        EXPECT_GE(w->height(), 20) << name;
    }
    auto* dots = report->findChild<QPushButton*>(QStringLiteral("cb_qy"));
    EXPECT_GE(dots->width(), 24);
    auto* query = report->findChild<QPushButton*>(QStringLiteral("cb_1"));
    auto* exit = report->findChild<QPushButton*>(QStringLiteral("cb_3"));
    EXPECT_FALSE(query->geometry().intersects(exit->geometry()));
    // The grid runs down to the bottom of the client area.
    auto* grid = report->findChild<GridView*>(QStringLiteral("dw_1"));
    EXPECT_GE(grid->geometry().bottom(), client.bottom() - 8);
    report->close();
}

TEST_P(HostTest, ReportFilesAreNamedByRegionAndPeriodInTheDocumentsFolderAndNeverReplacedUnasked)
{
    SessionOptions session;
    session.db = db->url();
    session.period = kPeriod;
    session.userRegion = QStringLiteral("45");
    MainWindow main(session, db->connectAgain());
    auto* report = qobject_cast<ModuleWindow*>(main.openScreen(QStringLiteral("w_xmjdzl")));
    ASSERT_NE(report, nullptr);
    report->findChild<QComboBox*>(QStringLiteral("ddlb_1"))->setCurrentText(QStringLiteral("2024"));
    report->findChild<QComboBox*>(QStringLiteral("ddlb_2"))->setCurrentText(QStringLiteral("3"));
    auto* grid = report->findChild<GridView*>(QStringLiteral("dw_1"));
    auto* query = report->findChild<QPushButton*>(QStringLiteral("cb_1"));
    query->click();
    ASSERT_GT(grid->buffer().RowCount(), 10);
    QCoreApplication::processEvents();
    QScrollBar* rows = grid->table()->verticalScrollBar();
    ASSERT_GT(rows->maximum(), 0);
    rows->setValue(rows->maximum());
    query->click();
    EXPECT_EQ(rows->value(), 0) << "a new report starts at its first row";

    const QString name = QStringLiteral("项目进度及借款质量表-青禾省-2024年3月");
    QString suggested;
    main.host().chooseSaveFile = [&](QWidget*, const QString& s) {
        suggested = s;
        return s;
    };
    box.clear();
    EXPECT_EQ(main.host().f_dw2excel(grid), 1);
    EXPECT_EQ(suggested, QDir(settings.documents()).filePath(name + QStringLiteral(".xlsx")));
    const QFileInfo written(suggested);
    ASSERT_TRUE(written.exists());

    // The same name again: asked first; "no" leaves the file alone.
    QFile(suggested).resize(10);
    box.clear();
    box.answer(msg::No);
    EXPECT_EQ(main.host().f_dw2excel(grid), 0);
    ASSERT_EQ(box.shown().size(), 1);
    EXPECT_EQ(box.shown()[0].buttons, msg::Buttons::YesNo);
    EXPECT_EQ(QFileInfo(suggested).size(), 10);
    box.answer(msg::Yes);
    EXPECT_EQ(main.host().f_dw2excel(grid), 1);
    EXPECT_GT(QFileInfo(suggested).size(), 1000);

    // A printout without a printer: the same name as a PDF, a second one beside it.
    QTemporaryDir printDir;
    GridView::setPrintFolder(printDir.path());
    box.clear();
    EXPECT_EQ(grid->Print(), 1);
    EXPECT_EQ(grid->Print(), 1);
    GridView::setPrintFolder(QString());
    EXPECT_TRUE(QFile::exists(QDir(printDir.path()).filePath(name + QStringLiteral(".pdf"))));
    EXPECT_EQ(QFileInfo(grid->lastPrintTarget()).fileName(), name + QStringLiteral("(2).pdf"));
    ASSERT_EQ(box.shown().size(), 2);
    EXPECT_EQ(box.shown()[1].buttons, msg::Buttons::YesNo) << "the notice offers to open the folder";
    report->close();
}

// ---------------------------------------------------------------- opening the database

TEST(DesktopDatabase, DemoDatabaseIsCreatedOnFirstUse)
{
    ScriptedMessageService box;
    ScopedMessages scoped(&box);
    IsolatedSettings settings;
    const QString path = demoDatabasePath();
    ASSERT_TRUE(path.startsWith(settings.dir()));
    auto sqlca = openDesktopDatabase(path, nullptr);
    ASSERT_NE(sqlca, nullptr);
    EXPECT_TRUE(box.shown().isEmpty());
    EXPECT_GT(sqlca->selectValue(QStringLiteral("SELECT count(*) FROM H_stat")).toInt(), 10000);
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".new")));
}

TEST(DesktopDatabase, MissingTablesAreOfferedAndBadPathsExplained)
{
    ScriptedMessageService box;
    ScopedMessages scoped(&box);
    QTemporaryDir dir;

    // A file that is not there is not made.
    const QString empty = dir.filePath(QStringLiteral("empty.sqlite"));
    EXPECT_EQ(openDesktopDatabase(empty, nullptr), nullptr);
    EXPECT_FALSE(QFile::exists(empty));
    box.clear();

    // Declining to create the tables in an empty file gives no connection, and leaves it empty.
    QFile(empty).open(QIODevice::WriteOnly);
    box.answer(msg::No);
    EXPECT_EQ(openDesktopDatabase(empty, nullptr), nullptr);
    ASSERT_EQ(box.shown().size(), 1);
    EXPECT_TRUE(box.shown()[0].text.contains(QStringLiteral("缺少数据表")));
    EXPECT_EQ(box.shown()[0].buttons, msg::Buttons::YesNo);
    EXPECT_EQ(QFileInfo(empty).size(), 0);

    // Yes: the tables, then the offer of demo data (declined here).
    box.clear();
    box.answer(msg::Yes);
    box.answer(msg::No);
    auto sqlca = openDesktopDatabase(empty, nullptr);
    ASSERT_NE(sqlca, nullptr);
    EXPECT_TRUE(schema::missingTables(*sqlca).isEmpty());
    EXPECT_EQ(sqlca->selectValue(QStringLiteral("SELECT count(*) FROM s_qybm")).toInt(), 0);
    ASSERT_EQ(box.shown().size(), 2);

    // A folder that does not exist, a file that is not a database.
    box.clear();
    EXPECT_EQ(openDesktopDatabase(dir.filePath(QStringLiteral("no/such.sqlite")), nullptr), nullptr);
    ASSERT_EQ(box.shown().size(), 1);
    EXPECT_TRUE(box.shown()[0].text.startsWith(QStringLiteral("无法打开数据库")));
    const QString junk = dir.filePath(QStringLiteral("junk.sqlite"));
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    box.clear();
    EXPECT_EQ(openDesktopDatabase(junk, nullptr), nullptr);
    ASSERT_EQ(box.shown().size(), 1);
    EXPECT_TRUE(box.shown()[0].text.startsWith(QStringLiteral("无法"))) << box.shown()[0].text.toStdString();

    // A server that does not answer: said so, without the password.
    box.clear();
    EXPECT_EQ(openDesktopDatabase(QStringLiteral("postgresql://someone:secret@127.0.0.1:1/nothing"), nullptr),
              nullptr);
    ASSERT_EQ(box.shown().size(), 1);
    EXPECT_TRUE(box.shown()[0].text.startsWith(QStringLiteral("无法打开数据库")));
    EXPECT_FALSE(box.shown()[0].text.contains(QStringLiteral("secret"))) << box.shown()[0].text.toStdString();
}

// 批量报表 from the 统计 menu: every village of a town written to the folder,
// the folder offered at the end; 取消 stops after the report being made and
// leaves whole files only, without the combined document.
TEST_P(HostTest, PackDialogWritesEveryVillageAndStopsOnCancel)
{
    SessionOptions session;
    session.db = db->url();
    session.period = kPeriod;
    session.userRegion = QStringLiteral("450121");
    MainWindow main(session, db->connectAgain());
    main.show();
    QAction* entry = main.findChild<QAction*>(QStringLiteral("m_pack"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), QStringLiteral("批量报表…"));
    entry->trigger();
    auto* dialog = main.findChild<w_pack*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    QString opened;
    dialog->openFolder = [&](const QString& folder) { opened = folder; };

    auto* region = dialog->findChild<RegionBox*>(QStringLiteral("em_region"));
    auto* level = dialog->findChild<QComboBox*>(QStringLiteral("ddlb_level"));
    auto* format = dialog->findChild<QComboBox*>(QStringLiteral("ddlb_format"));
    auto* folder = dialog->findChild<QLineEdit*>(QStringLiteral("sle_folder"));
    auto* progress = dialog->findChild<QProgressBar*>(QStringLiteral("hpb_progress"));
    EXPECT_EQ(region->GetData(), QStringLiteral("450121"));
    EXPECT_EQ(level->currentData().toInt(), 9); // the level below the user's county
    const int villages =
        sqlca()
            .selectValue(QStringLiteral("SELECT count(*) FROM s_qybm WHERE length(trim(qybm)) = 12 "
                                        "AND qybm LIKE '450121101%'"))
            .toInt();
    ASSERT_GT(villages, 2);

    // A town typed into the box takes the level down to its villages.
    region->setEditText(QStringLiteral("450121101"));
    EXPECT_EQ(level->currentData().toInt(), 12);

    QTemporaryDir out;
    region->setText(QStringLiteral("450121101"));
    level->setCurrentIndex(level->findData(12));
    format->setCurrentIndex(format->findData(QStringLiteral("json")));
    folder->setText(out.path());
    int written = -1;
    QObject::connect(dialog, &w_pack::finished, [&](int n) { written = n; });
    box.answer(msg::Yes);
    ASSERT_TRUE(dialog->start());
    EXPECT_TRUE(dialog->running());
    // The pack runs between the window's events.
    for (int i = 0; i < 2000 && written < 0; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(written, villages);
    EXPECT_EQ(progress->value(), villages);
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files).size(), villages);
    EXPECT_EQ(QDir(opened), QDir(out.path()));

    // A PDF pack stopped after its first report.
    QTemporaryDir stopped;
    folder->setText(stopped.path());
    format->setCurrentIndex(format->findData(QStringLiteral("pdf")));
    written = -1;
    ASSERT_TRUE(dialog->start());
    QCoreApplication::processEvents();
    dialog->findChild<QPushButton*>(QStringLiteral("cb_close"))->click(); // 取消 while running
    for (int i = 0; i < 2000 && written < 0; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_GE(written, 0);
    EXPECT_LT(written, villages);
    const QStringList files = QDir(stopped.path()).entryList(QDir::Files);
    EXPECT_EQ(files.size(), written);
    for (const QString& f : files)
        EXPECT_TRUE(f.endsWith(QStringLiteral(".pdf")) && !f.contains(QStringLiteral("全部")))
            << f.toStdString();
    EXPECT_TRUE(dialog->isVisible());
    dialog->close();
}

// 批量报表's folder and files as a clerk meets them: only the levels below the
// region, the formats in words, a dated folder of the pack's own under the
// documents folder that follows the choices, made only when the user agrees;
// the files of an earlier pack replaced only when the user agrees; level,
// format and the folder the dated folders go into remembered; and where no
// file manager opens the folder, its path in text the user can select.
TEST_P(HostTest, PackDialogProposesItsOwnFolderAndAsksBeforeMakingOrReplacing)
{
    SessionOptions session;
    session.db = db->url();
    session.period = kPeriod;
    session.userRegion = QStringLiteral("450121");
    MainWindow main(session, db->connectAgain());
    main.show();
    QAction* entry = main.findChild<QAction*>(QStringLiteral("m_pack"));
    entry->trigger();
    auto* dialog = main.findChild<w_pack*>();
    ASSERT_NE(dialog, nullptr);
    QString opened;
    dialog->openFolder = [&](const QString& folder) { opened = folder; };
    auto* region = dialog->findChild<RegionBox*>(QStringLiteral("em_region"));
    auto* level = dialog->findChild<QComboBox*>(QStringLiteral("ddlb_level"));
    auto* format = dialog->findChild<QComboBox*>(QStringLiteral("ddlb_format"));
    auto* month = dialog->findChild<QComboBox*>(QStringLiteral("ddlb_month"));
    auto* folder = dialog->findChild<QLineEdit*>(QStringLiteral("sle_folder"));
    // A region chosen from the box's list, as the user does.
    const auto choose = [](RegionBox* box, const QString& code) {
        box->setCurrentIndex(box->findData(code));
    };
    const auto items = [](const QComboBox* box) {
        QStringList texts;
        for (int i = 0; i < box->count(); ++i)
            texts << box->itemText(i);
        return texts;
    };

    // The levels below the region only.
    EXPECT_EQ(items(level), (QStringList{QStringLiteral("村"), QStringLiteral("乡镇")}));
    choose(region, QStringLiteral("4501"));
    EXPECT_EQ(items(level),
              (QStringList{QStringLiteral("村"), QStringLiteral("乡镇"), QStringLiteral("县")}));
    choose(region, QStringLiteral("450121101"));
    EXPECT_EQ(items(level), QStringList{QStringLiteral("村")});
    EXPECT_EQ(items(format),
              (QStringList{QStringLiteral("Excel 表格 (.xlsx)"), QStringLiteral("PDF 文件 (.pdf)"),
                           QStringLiteral("CSV 文本 (.csv)"), QStringLiteral("JSON 数据 (.json)")}));
    format->setCurrentIndex(format->findData(QStringLiteral("json")));

    // A dated folder of its own under the documents folder, following the period and the region.
    const QString documents = settings.documents();
    const QString dated = documents + QStringLiteral("/预设方案/202403-白沙镇");
    EXPECT_EQ(QDir::fromNativeSeparators(folder->text()), dated);
    month->setCurrentText(QStringLiteral("2"));
    EXPECT_EQ(QDir::fromNativeSeparators(folder->text()),
              documents + QStringLiteral("/预设方案/202402-白沙镇"));
    month->setCurrentText(QStringLiteral("3"));
    EXPECT_EQ(QDir::fromNativeSeparators(folder->text()), dated);

    int written = -1;
    QObject::connect(dialog, &w_pack::finished, [&](int n) { written = n; });
    const auto run = [&] {
        written = -1;
        for (int i = 0; i < 2000 && written < 0; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    };

    // A missing folder is made only when the user agrees.
    box.clear();
    box.answer(msg::No);
    EXPECT_FALSE(dialog->start());
    ASSERT_EQ(box.shown().size(), 1);
    EXPECT_EQ(box.shown()[0].buttons, msg::Buttons::YesNo);
    EXPECT_TRUE(box.shown()[0].text.contains(QStringLiteral("创建"))) << box.shown()[0].text.toStdString();
    EXPECT_TRUE(box.shown()[0].text.contains(QDir::toNativeSeparators(dated)));
    EXPECT_FALSE(QFileInfo::exists(dated));
    box.clear();
    box.answer(msg::Yes); // make it
    box.answer(msg::No);  // do not open it at the end
    ASSERT_TRUE(dialog->start());
    run();
    const QStringList files = filesIn(dated);
    ASSERT_GT(written, 2);
    EXPECT_EQ(files.size(), written);

    // A second pack into that folder asks before it replaces the earlier files.
    const QString earlier = QDir(dated).filePath(files.first());
    writeFile(earlier, "the earlier pack");
    box.clear();
    box.answer(msg::No);
    EXPECT_FALSE(dialog->start());
    ASSERT_EQ(box.shown().size(), 1);
    EXPECT_EQ(box.shown()[0].buttons, msg::Buttons::YesNo);
    EXPECT_TRUE(box.shown()[0].text.contains(files.first())) << box.shown()[0].text.toStdString();
    EXPECT_TRUE(box.shown()[0].text.contains(QString::number(files.size())));
    EXPECT_EQ(readFile(earlier), QByteArray("the earlier pack"));
    box.clear();
    box.answer(msg::Yes); // replace them
    box.answer(msg::No);
    ASSERT_TRUE(dialog->start());
    run();
    EXPECT_EQ(written, files.size());
    EXPECT_NE(readFile(earlier), QByteArray("the earlier pack"));

    // A folder of the user's own: the dated folders go beside it from now on.
    QTemporaryDir own;
    folder->setText(QDir::toNativeSeparators(own.filePath(QStringLiteral("报表/十二月"))));
    box.clear();
    box.answer(msg::Yes);
    box.answer(msg::No);
    ASSERT_TRUE(dialog->start());
    run();
    EXPECT_EQ(filesIn(own.filePath(QStringLiteral("报表/十二月"))).size(), files.size());
    dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Opened again: the level, the format and the base remembered, the region the user's.
    entry->trigger();
    dialog = main.findChild<w_pack*>();
    ASSERT_NE(dialog, nullptr);
    level = dialog->findChild<QComboBox*>(QStringLiteral("ddlb_level"));
    format = dialog->findChild<QComboBox*>(QStringLiteral("ddlb_format"));
    folder = dialog->findChild<QLineEdit*>(QStringLiteral("sle_folder"));
    EXPECT_EQ(level->currentData().toInt(), 12) << "remembered, not the level just below the county";
    EXPECT_EQ(format->currentData().toString(), QStringLiteral("json"));
    EXPECT_EQ(QDir::fromNativeSeparators(folder->text()),
              own.filePath(QStringLiteral("报表/预设方案/202403-云溪县")));

    // No file manager: the folder's path in a notice whose text can be selected.
    setFolderOpener([](const QString&) { return false; });
    QString notice;
    bool selectable = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            notice = shown->text();
            selectable = shown->textInteractionFlags().testFlag(Qt::TextSelectableByMouse);
            shown->accept();
        }
    });
    watch.start(20);
    auto* town = dialog->findChild<RegionBox*>(QStringLiteral("em_region"));
    choose(town, QStringLiteral("450121101"));
    const QString next = QDir::fromNativeSeparators(folder->text());
    box.clear();
    box.answer(msg::Yes); // make the folder
    box.answer(msg::Yes); // and open it at the end
    ASSERT_TRUE(dialog->start());
    run();
    setFolderOpener(nullptr);
    EXPECT_TRUE(notice.contains(QDir::toNativeSeparators(next))) << notice.toStdString();
    EXPECT_TRUE(selectable);
    dialog->close();
}

} // namespace

ALLSTATS_ON_ALL_BACKENDS(HostTest);
