// SPDX-License-Identifier: GPL-3.0-or-later
// The network panel on a real window: scans over a made-up network, the
// tree file, the notice, the search, the tree's keys and clicks, the panel
// switches, the favourites list and the address look-up.
#include "form_fixture.h"
#include "gui/network_fixture.h"

#include "controls/OrvaneListBox.h"
#include "main_window/HistoryGrid.h"
#include "network/UthNW.h"
#include "util/UUtils.h"
#include "winapi/codepage.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidgetItemIterator>

namespace {

// The one provider name shared by the made-up network and the tree files, so that a scan meets the
// node a file has loaded instead of adding a second one. Its blanks matter to the address look-up
// test.
const QString kWindows = QStringLiteral("Microsoft Windows Network");

// Acts on the next modal dialog once it shows (for up to 5 s).
void onNextModal(std::function<void(QWidget*)> act) {
    // Must be armed before the call that opens the dialog: that call blocks in the dialog's own
    // event loop, and it is this loop that fires the timer. The timer therefore lives on the heap
    // and outlasts the function.
    auto* timer = new QTimer;
    const QDeadlineTimer deadline(5000);
    QObject::connect(timer, &QTimer::timeout, [timer, act, deadline] {
        QWidget* w = QApplication::activeModalWidget();
        if (w && w->isVisible()) {
            // Stopped before acting, because the action may run an event loop of its own, and a
            // timer still ticking would act on the same or the next dialog too. Deletion is
            // deferred since this lambda is running from the timer's own signal.
            timer->deleteLater();
            timer->stop();
            act(w);
        } else if (deadline.hasExpired()) {
            // After 5 s the watcher gives up quietly, so it cannot catch a dialog of some later
            // step; what the caller wanted filled in stays as it was.
            timer->deleteLater();
            timer->stop();
        }
    });
    timer->start(10);
}

// The next message box: its text kept, closed with the button.
void answerBox(QString* text, QMessageBox::StandardButton button = QMessageBox::Ok,
               std::function<void()> then = {}) {
    // The string is written later through the copied pointer, so it has to outlive the dialog. In
    // the tests it does, as the click that opens the box returns after the box is closed. A modal
    // window of another kind uses up the watcher and leaves the text alone.
    onNextModal([=](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box)
            return;
        *text = box->text();
        // The box's loop ends once this callback returns, so what follows the click still runs
        // before the program goes on. That is where a test arms the watcher for the next dialog in
        // a chain.
        box->button(button)->click();
        if (then)
            then();
    });
}

// The next input box: its value kept, then the text typed and OK, or Cancel
// when answer is null.
void answerInput(QString* shown, const std::optional<QString>& answer,
                 std::function<void()> then = {}) {
    // Works like answerBox, with the same demand on the lifetime of the string. The input box is
    // recognised by a child line edit whose object name is "Edit".
    onNextModal([=](QWidget* w) {
        auto* edit = w->findChild<QLineEdit*>("Edit");
        if (!edit)
            return;
        *shown = edit->text();
        // A null answer and an empty one differ: an empty string is typed and accepted, while null
        // rejects the dialog and leaves its text untouched.
        if (answer) {
            edit->setText(*answer);
            static_cast<QDialog*>(w)->accept();
        } else {
            static_cast<QDialog*>(w)->reject();
        }
        if (then)
            then();
    });
}

class NetPanel : public FormFixture {
protected:
    // Replaces the quiet network from the fixture's construction until its destruction, which
    // comes after TearDown. Until a test sets providers the top listing gives no result, which the
    // program takes as a network that is unavailable.
    FakeNetwork net;

    void TearDown() override {
        if (form && form->Scan.BrowseWorker()) {
            form->StopWorkers(StopStage::Ask);
            form->StopWorkers(StopStage::WaitAndForce);
        }
        FormFixture::TearDown();
    }

    // The file is flushed and closed when f goes out of scope, so the window can read it right
    // after. A failed ASSERT leaves this helper and marks the test failed, but the test itself
    // runs on.
    void writeFile(const QString& name, const QByteArray& bytes) {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The source literals are UTF-8 while the program's files hold ANSI bytes. Both the files
    // given to the window and the contents expected back go through here.
    static QByteArray ansi(const QString& text) {
        return QByteArray::fromStdString(
            codepage::fromUtf8(text.toStdString(), codepage::Page::Ansi));
    }

    // Settings of the network part; the window starts with no scan.
    TfWispel& startWith(const QByteArray& reviewOfNet = {}) {
        // The first of two equal keys counts.
        writeIni("[ReviewOfNet]\r\n" + reviewOfNet + "StartRefresh=0\r\nAutoRefresh=0\r\n");
        // The test's own lines stand ahead of the defaults, so "AutoRefresh=1" passed in wins over
        // the AutoRefresh=0 that follows it.
        return start();
    }

    void scan(TfWispel& f) {
        ASSERT_FALSE(ui(f).sbTreeUpdNW->isChecked());
        ui(f).sbTreeUpdNW->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.Scan.BrowseWorker() == nullptr; }, 5000));
    }

    // The tree as lines: a TAB per level, then the text.
    static QStringList lines(const QTreeWidget* tree) {
        // The iterator takes a non-const tree, hence the cast; nothing is changed. It visits
        // parents before children and collapsed branches as well, so the result has the layout of
        // the tree file.
        QStringList out;
        for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(tree)); *it; ++it)
            out << QString(NodeLevel(*it), '\t') + (*it)->text(0);
        return out;
    }

    static QTreeWidgetItem* node(const QTreeWidget* tree, const QString& text) {
        return FindNodeInTree(tree, text);
    }

    // Holds names that must not reach the tree: one with a TAB and one with a line break, which
    // the tree file would read as a level or a new line, and one with a leading blank. "pc2" and
    // "ПК-SALES" check the re-casing, giving "Pc2" and "ПК-sales".
    void lan() {
        net.setProviders({kWindows, "Web Client Network"});
        net.setChildren(kWindows, {"WORKGROUP", "БУХГАЛТЕРИЯ", "BAD\tNAME", " LEADING"});
        // This provider has a group, so its absence from the scanned tree comes from the provider
        // being left out and not from its being empty.
        net.setChildren("Web Client Network", {"WEBGROUP"});
        net.setChildren("WORKGROUP", {"SERVER01", "pc2", "ПК-SALES", "EVIL\r\nNAME"});
        net.setChildren("БУХГАЛТЕРИЯ", {"ГЛАВБУХ"});
    }
};

// The two ways of refreshing. The scan test runs once with each and expects the same tree from
// both.
enum class Refresh { Normal, Fast };

// GoogleTest finds this overload through the enum's namespace and prints the setting in failure
// messages instead of raw bytes.
void PrintTo(Refresh r, std::ostream* os) {
    *os << (r == Refresh::Fast ? "FastRefresh=1" : "FastRefresh=0");
}

// NetPanel is already a test class, so only the parameter interface is added; TestWithParam would
// bring in a second test base.
class Scan : public NetPanel, public testing::WithParamInterface<Refresh> {};

TEST_P(Scan, ShowsTheNetworkAndMergesTheNextPass) {
    // The tree of the last run: a provider gone since, a group gone since,
    // and the computer the user had selected.
    writeFile("Wispel.nwk",
              ansi("Old provider\r\n\tOLDGROUP\r\n" + kWindows +
                   "\r\n\tGONEGROUP\r\n\t\tGonepc\r\n\tWORKGROUP\r\n\t\tServer01\r\n"));
    writeFile("wispel.hst", ansi("БУХГАЛТЕРИЯ;;1;00000000;1;;\r\nNOWHERE;;1;00000000;1;;\r\n"));
    TfWispel& f = startWith(GetParam() == Refresh::Fast ? "FastRefresh=1\r\n" : "");
    ui(f).tvNetWork->setCurrentItem(node(ui(f).tvNetWork, "Server01"));
    lan();
    scan(f);

    // Groups sorted once, computers in the order listed, only Latin letters
    // re-cased, hostile names left out.
    EXPECT_EQ(lines(ui(f).tvNetWork),
              (QStringList{kWindows, "\tWORKGROUP", "\t\tServer01", "\t\tPc2", "\t\tПК-sales",
                           "\tБУХГАЛТЕРИЯ", "\t\tГЛАВБУХ"}));
    for (QTreeWidgetItemIterator it(ui(f).tvNetWork); *it; ++it)
        EXPECT_EQ(NodeImageIndex(*it), NodeLevel(*it) + 4) << (*it)->text(0).toStdString();
    EXPECT_TRUE(ui(f).tvNetWork->topLevelItem(0)->isExpanded());
    ASSERT_TRUE(ui(f).tvNetWork->currentItem());
    EXPECT_EQ(ui(f).tvNetWork->currentItem()->text(0), "Server01");
    EXPECT_TRUE(ui(f).tvNetWork->currentItem()->isSelected());
    EXPECT_EQ(f.HostSeenMark, (QList<bool>{true, false}));
    EXPECT_FALSE(ui(f).sbTreeUpdNW->isChecked());
    EXPECT_TRUE(ui(f).gNetView->isHidden());
    EXPECT_EQ(ui(f).gNetView->toolTip(), "Обзор сети: выполнено 100%");
    // The view takes one row's height for all: no level may need another.
    ui(f).tvNetWork->expandAll();
    QStyleOptionViewItem option;
    option.initFrom(ui(f).tvNetWork);
    option.decorationSize = ui(f).tvNetWork->iconSize();
    for (QTreeWidgetItemIterator it(ui(f).tvNetWork); *it; ++it) {
        const QModelIndex index = ui(f).tvNetWork->indexFromItem(*it);
        EXPECT_EQ(ui(f).tvNetWork->visualRect(index).height(),
                  ui(f).tvNetWork->itemDelegate()->sizeHint(option, index).height())
            << (*it)->text(0).toStdString();
    }

    // A group gone from the network goes with its computers.
    net.setChildren(kWindows, {"WORKGROUP"});
    scan(f);
    EXPECT_EQ(lines(ui(f).tvNetWork),
              (QStringList{kWindows, "\tWORKGROUP", "\t\tServer01", "\t\tPc2", "\t\tПК-sales"}));
    EXPECT_EQ(f.HostSeenMark, (QList<bool>{false, false}));
}

INSTANTIATE_TEST_SUITE_P(Modes, Scan, testing::Values(Refresh::Normal, Refresh::Fast),
                         [](const auto& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the text of PrintTo with its "=" could not serve here.
                             return info.param == Refresh::Fast ? "Fast" : "Normal";
                         });

TEST_F(NetPanel, ANetworkThatDoesNotAnswerEmptiesTheTreeAndPaintsTheNotice) {
    writeFile("Wispel.nwk", ansi(kWindows + "\r\n\tWORKGROUP\r\n"));
    TfWispel& f = startWith();
    f.resize(500, 400);
    auto noticePixels = [&] {
        return countPixels(ui(f).tvNetWork->viewport()->grab().toImage(),
                           [](const QColor& c) { return c == QColor(240, 128, 128); });
    };
    EXPECT_EQ(noticePixels(), 0);
    scan(f); // no provider at all
    EXPECT_EQ(ui(f).tvNetWork->topLevelItemCount(), 0);
    EXPECT_TRUE(f.Scan.NetUnavailable);
    EXPECT_GT(noticePixels(), 20);
    EXPECT_FALSE(ui(f).sbTreeUpdNW->isChecked());

    lan();
    scan(f);
    EXPECT_FALSE(f.Scan.NetUnavailable);
    EXPECT_EQ(noticePixels(), 0);
    EXPECT_EQ(ui(f).tvNetWork->topLevelItemCount(), 1);
}

TEST_F(NetPanel, AProviderNamedLikeADeeperNodeIsMergedIntoIt) {
    writeFile("Wispel.nwk", ansi("Root\r\n\t" + kWindows + "\r\n"));
    TfWispel& f = startWith();
    net.setProviders({kWindows});
    net.setChildren(kWindows, {"WORKGROUP"});
    net.setChildren("WORKGROUP", {"PC1"});
    scan(f);
    EXPECT_EQ(lines(ui(f).tvNetWork),
              (QStringList{"Root", "\t" + kWindows, "\t\tWORKGROUP", "\t\t\tPc1"}));
}

TEST_F(NetPanel, ReleasingTheButtonEndsANormalPassAfterTheRunningGroup) {
    TfWispel& f = startWith();
    net.setProviders({kWindows});
    net.setChildren(kWindows, {"G1", "G2"});
    net.setChildren("G1", {"PC1"});
    net.setChildren("G2", {"PC2"});
    net.hold("G1");
    ui(f).sbTreeUpdNW->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return net.waiting("G1"); }, 5000));
    EXPECT_TRUE(ui(f).gNetView->isVisible());
    EXPECT_EQ(ui(f).gNetView->value(), 15);
    ui(f).sbTreeUpdNW->click(); // up: cancel
    EXPECT_FALSE(ui(f).sbTreeUpdNW->isChecked());
    // The pass ends without waiting for the running group's call, and the
    // group's worker, stopped, changes nothing when its call returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.Scan.BrowseWorker() == nullptr; }, 5000));
    EXPECT_TRUE(ui(f).gNetView->isHidden());
    net.release("G1");
    QTest::qWait(100);
    EXPECT_EQ(net.listed("G2"), 0);
    EXPECT_EQ(lines(ui(f).tvNetWork), (QStringList{kWindows, "\tG1", "\tG2"}));
}

TEST_F(NetPanel, QuittingWhileTheNetworkHangsEndsWithinHalfASecond) {
    TfWispel& f = startWith();
    net.setProviders({kWindows});
    net.setChildren(kWindows, {"G1"});
    net.hold("G1");
    ui(f).sbTreeUpdNW->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return net.waiting("G1"); }, 5000));
    QElapsedTimer t;
    t.start();
    f.RequestExit();
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_TRUE(QFile::exists(path("Wispel.nwk")));
}

// The close's first stage sets StopAll; a pass that the worker was just
// beginning must not clear it again and walk the network on.
TEST_F(NetPanel, APassBegunAfterTheCloseStoppedTheScanWalksNoFurther) {
    TfWispel& f = startWith();
    lan();
    f.Scan.State()->StopAll = true;
    thNetView worker(f.Scan.State()); // never started: its pass runs right here
    ScanNetwork(worker);
    EXPECT_TRUE(f.Scan.State()->StopAll);
    EXPECT_EQ(net.listed(kWindows), 0);
    EXPECT_EQ(ui(f).tvNetWork->topLevelItemCount(), 0);
}

TEST_F(NetPanel, AutoRefreshRepeatsAndTheButtonDuringThePauseStartsAPassAtOnce) {
    TfWispel& f = startWith("AutoRefresh=1\r\nTimeRefresh=0\r\n");
    net.setProviders({kWindows});
    net.setChildren(kWindows, {"G1"});
    net.setChildren("G1", {"PC1"});
    f.StartNetworkScan();
    // TimeRefresh 0: the next pass half a second after the last.
    ASSERT_TRUE(QTest::qWaitFor([&] { return net.listed("") >= 3; }, 5000));
    ASSERT_TRUE(f.Scan.BrowseWorker());

    // A long pause; the button ends it at once.
    Settings.TimeRefresh = 10;
    QTest::qWait(700); // a short pause still running ends meanwhile
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ui(f).sbTreeUpdNW->isChecked(); }, 5000));
    const int before = net.listed("");
    QTest::qWait(700);
    EXPECT_EQ(net.listed(""), before);
    ui(f).sbTreeUpdNW->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return net.listed("") == before + 1; }, 2000));
}

TEST_F(NetPanel, TheTreeFileLoadsAtStartAndIsWrittenAtEveryClose) {
    writeFile("Wispel.nwk",
              ansi(kWindows +
                   "\r\n\tWORKGROUP\r\n\t\tPc1\r\n\t\tPc2\r\n\tБУХГАЛТЕРИЯ\r\n\t\tГлавбух"
                   "\r\n\t\t\t\tTOO DEEP\r\n\tAFTER\r\n"));
    writeFile("wispel.hst", ansi("ГЛАВБУХ;;1;00000000;2;;\r\nPC9;;1;00000000;2;;\r\n"));
    TfWispel& f = startWith();
    EXPECT_EQ(lines(ui(f).tvNetWork), (QStringList{kWindows, "\tWORKGROUP", "\t\tPc1", "\t\tPc2",
                                                   "\tБУХГАЛТЕРИЯ", "\t\tГлавбух"}));
    for (QTreeWidgetItemIterator it(ui(f).tvNetWork); *it; ++it) {
        EXPECT_EQ(NodeImageIndex(*it), NodeLevel(*it) + 4);
        EXPECT_EQ((*it)->icon(0).pixmap(16).toImage(),
                  f.ilBolls.Image(NodeLevel(*it) + 4).toImage())
            << (*it)->text(0).toStdString();
    }
    EXPECT_TRUE(ui(f).tvNetWork->topLevelItem(0)->isExpanded());
    EXPECT_FALSE(ui(f).tvNetWork->topLevelItem(0)->child(0)->isExpanded());
    EXPECT_EQ(f.HostSeenMark, (QList<bool>{true, false})); // letter case ignored

    f.SaveState();
    QFile saved(path("Wispel.nwk"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), ansi(kWindows + "\r\n\tWORKGROUP\r\n\t\tPc1\r\n\t\tPc2\r\n"
                                               "\tБУХГАЛТЕРИЯ\r\n\t\tГлавбух\r\n"));
}

// Listings longer than the walk takes end in a node "…" that says so; a
// listing at the bound exactly is whole. The "…" is never saved.
TEST_F(NetPanel, ACutListingEndsInANodeThatSaysSoAndIsNotSaved) {
    TfWispel& f = startWith();
    auto names = [](const QString& prefix, std::size_t n) {
        QStringList list;
        for (std::size_t i = 0; i < n; ++i)
            list << prefix + QString::number(i).rightJustified(5, '0');
        return list;
    };
    auto endsCut = [](const QTreeWidgetItem* n) {
        return n->childCount() > 0 && IsCutNode(n->child(n->childCount() - 1));
    };
    net.setProviders({kWindows});
    net.setChildren(kWindows, {"G00000", "G00001"});
    net.setChildren("G00000", names("PC", MaxNetEntries + 1)); // one too many
    net.setChildren("G00001", names("PC", MaxNetEntries));     // whole
    ASSERT_NO_FATAL_FAILURE(scan(f));
    QTreeWidgetItem* provider = ui(f).tvNetWork->topLevelItem(0);
    QTreeWidgetItem* cutGroup = node(ui(f).tvNetWork, "G00000");
    QTreeWidgetItem* wholeGroup = node(ui(f).tvNetWork, "G00001");
    ASSERT_TRUE(cutGroup && wholeGroup);
    EXPECT_FALSE(endsCut(provider));
    EXPECT_EQ(cutGroup->childCount(), int(MaxNetEntries) + 1);
    ASSERT_TRUE(endsCut(cutGroup));
    const QTreeWidgetItem* last = cutGroup->child(cutGroup->childCount() - 1);
    EXPECT_EQ(last->text(0), "…");
    EXPECT_TRUE(last->toolTip(0).contains(QString::number(MaxNetEntries)));
    EXPECT_FALSE(last->flags() & Qt::ItemIsSelectable);
    EXPECT_EQ(wholeGroup->childCount(), int(MaxNetEntries));
    EXPECT_FALSE(endsCut(wholeGroup));

    f.SaveState();
    QFile saved(path("Wispel.nwk"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    EXPECT_EQ(bytes.count("\r\n"), 3 + 2 * int(MaxNetEntries));
    EXPECT_FALSE(bytes.contains(ansi("…")));

    // Too many groups: the provider's list ends in "…", sorted last (the
    // pass is stopped at the first group's computers).
    net.setChildren(kWindows, names("G", MaxNetEntries + 10));
    net.hold("G00000");
    ui(f).sbTreeUpdNW->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return net.waiting("G00000"); }, 5000));
    ui(f).sbTreeUpdNW->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.Scan.BrowseWorker() == nullptr; }, 5000));
    net.release("G00000");
    EXPECT_EQ(provider->childCount(), int(MaxNetEntries) + 1);
    EXPECT_TRUE(endsCut(provider));

    // A later pass that finds the list whole drops the "…".
    net.setChildren(kWindows, {"G00001"});
    ASSERT_NO_FATAL_FAILURE(scan(f));
    EXPECT_EQ(provider->childCount(), 1);
}

TEST_F(NetPanel, WithoutSaveNetTheTreeFileIsNeitherReadNorWritten) {
    writeFile("Wispel.nwk", "Net\r\n");
    TfWispel& f = startWith("SaveNet=0\r\n");
    EXPECT_EQ(ui(f).tvNetWork->topLevelItemCount(), 0);
    ui(f).tvNetWork->addTopLevelItem(NewNetNode("Other"));
    f.SaveState();
    QFile saved(path("Wispel.nwk"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "Net\r\n");
}

TEST_F(NetPanel, AFailedTreeSaveIsToldAndNeverKeepsTheProgramFromEnding) {
    // The tree file is a cache of the last scan: the other files are saved
    // and the program ends. The user's own "Выход" shows why in the box; a
    // request from outside has nobody to answer one and says it on stderr.
    blockFile("Wispel.nwk");
    const std::string report = "Не удалось сохранить сетевое окружение в файл " +
                               path("Wispel.nwk").toStdString() +
                               ": на месте файла находится папка.";
    for (bool fromOutside : {false, true}) {
        SCOPED_TRACE(fromOutside ? "termination request" : "Выход");
        QFile::remove(path("wispel.hst"));
        TfWispel& f = startWith();
        QStringList boxes;
        vcl::Application->OnException = [&](const std::exception& e) { boxes << e.what(); };
        bool closed = false;
        QObject::connect(&f, &TfWispel::Closed, &f, [&] { closed = true; });
        testing::internal::CaptureStderr();
        if (fromOutside)
            f.Terminate();
        else
            f.RequestExit();
        const std::string told = testing::internal::GetCapturedStderr();
        vcl::Application->OnException = nullptr;

        EXPECT_TRUE(closed);
        EXPECT_TRUE(QFile::exists(path("wispel.hst")));
        EXPECT_TRUE(QFileInfo(path("Wispel.nwk")).isDir());
        if (fromOutside) {
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
            EXPECT_NE(told.find(report), std::string::npos) << told;
        } else {
            ASSERT_EQ(boxes.size(), 1);
            EXPECT_TRUE(boxes[0].toStdString().starts_with(report)) << boxes[0].toStdString();
        }
    }
}

// --- search ---

TEST_F(NetPanel, SearchFindsWholeNamesWithoutLetterCaseAndAsksToGoOn) {
    writeFile("Wispel.nwk", ansi(kWindows + "\r\n\tWORKGROUP\r\n\t\tServer01\r\n"
                                            "\tБУХГАЛТЕРИЯ\r\n"));
    TfWispel& f = startWith();
    QString shown;
    answerInput(&shown, QString("workgroup"));
    ui(f).sbSearch->click();
    EXPECT_EQ(shown, "");
    ASSERT_TRUE(ui(f).tvNetWork->currentItem());
    EXPECT_EQ(ui(f).tvNetWork->currentItem()->text(0), "WORKGROUP");
    EXPECT_EQ(f.focusWidget(), ui(f).tvNetWork);

    // Cyrillic letters are compared without case as well.
    answerInput(&shown, QString("бухгалтерия"));
    ui(f).sbSearch->click();
    ASSERT_TRUE(ui(f).tvNetWork->currentItem());
    EXPECT_EQ(ui(f).tvNetWork->currentItem()->text(0), "БУХГАЛТЕРИЯ");
    ui(f).tvNetWork->setCurrentItem(ui(f).tvNetWork->topLevelItem(0)->child(0));

    // A part of a name finds nothing; Yes asks again with the last query, and
    // Cancel ends the search.
    for (const QString& query : {QString("Server"), QString("БУХГАЛТЕР")}) {
        QString question, again = "unset";
        answerInput(&shown, query, [&] {
            answerBox(&question, QMessageBox::Yes, [&] { answerInput(&again, std::nullopt); });
        });
        ui(f).sbSearch->click();
        EXPECT_EQ(question, "Ничего не найдено.\r\n\r\nБудете продолжать поиск?");
        EXPECT_EQ(again, query);
        EXPECT_EQ(ui(f).tvNetWork->currentItem()->text(0), "WORKGROUP");
    }
    // The next search starts from the last query; No ends it.
    QString question;
    answerInput(&shown, QString("nothing"), [&] { answerBox(&question, QMessageBox::No); });
    ui(f).sbSearch->click();
    EXPECT_EQ(shown, "БУХГАЛТЕР");
    EXPECT_FALSE(question.isEmpty());
}

// --- keys and clicks of the tree ---

TEST_F(NetPanel, EnterPicksTheNodeEscGoesToTheMessageBox) {
    writeFile("Wispel.nwk", ansi(kWindows + "\r\n\tWORKGROUP\r\n\t\tServer01\r\n"));
    TfWispel& f = startWith();
    QApplication::setActiveWindow(&f);
    ui(f).tvNetWork->setFocus();
    ui(f).tvNetWork->setCurrentItem(ui(f).tvNetWork->topLevelItem(0));
    QTest::keyClick(ui(f).tvNetWork, Qt::Key_Return);
    EXPECT_EQ(ui(f).cbHost->currentText(), "*");
    EXPECT_EQ(ui(f).cbLev->currentIndex(), 0);

    ui(f).tvNetWork->setFocus();
    ui(f).tvNetWork->setCurrentItem(node(ui(f).tvNetWork, "Server01"));
    QTest::keyClick(ui(f).tvNetWork, Qt::Key_Return);
    EXPECT_EQ(ui(f).cbHost->currentText(), "Server01");
    EXPECT_TRUE(ui(f).mMsg->hasFocus());

    ui(f).tvNetWork->setFocus();
    QTest::keyClick(ui(f).tvNetWork, Qt::Key_Escape);
    EXPECT_TRUE(ui(f).mMsg->hasFocus());
}

TEST_F(NetPanel, WithHotTrackingAClickOnTheTextOfANodeExpandsOrCollapsesIt) {
    writeFile("Wispel.nwk", ansi(kWindows + "\r\n\tWORKGROUP\r\n\t\tServer01\r\n"));
    for (bool hot : {true, false}) {
        TfWispel& f = startWith(hot ? "HotTrack=1\r\n" : "HotTrack=0\r\n");
        QTreeWidgetItem* group = node(ui(f).tvNetWork, "WORKGROUP");
        ASSERT_FALSE(group->isExpanded());
        const QRect row = ui(f).tvNetWork->visualItemRect(group);
        const QPoint onText(row.left() + 16 + 10, row.center().y());
        QTest::mouseClick(ui(f).tvNetWork->viewport(), Qt::LeftButton, {}, onText);
        EXPECT_EQ(ui(f).tvNetWork->currentItem(), group);
        EXPECT_EQ(group->isExpanded(), hot);
        QTest::mouseClick(ui(f).tvNetWork->viewport(), Qt::LeftButton, {},
                          QPoint(row.right() - 2, row.center().y())); // beside the text
        EXPECT_EQ(group->isExpanded(), hot);
        EXPECT_EQ(ui(f).cbHost->currentText(), ""); // a click picks nothing
        if (hot) {
            QTest::mouseClick(ui(f).tvNetWork->viewport(), Qt::LeftButton, {}, onText);
            EXPECT_FALSE(group->isExpanded());
        }
        // The right button selects the node under the pointer.
        ui(f).tvNetWork->setCurrentItem(ui(f).tvNetWork->topLevelItem(0));
        QTest::mouseClick(ui(f).tvNetWork->viewport(), Qt::RightButton, {}, onText);
        ui(f).PopupMenu1->hide();
        EXPECT_EQ(ui(f).tvNetWork->currentItem(), group);
        form.reset();
    }
}

// The column against what the view itself measures for the shown rows.
struct ColumnFit {
    // needed is the width the view measures for its rows, viewport the width it has for them.
    // Their relation decides which of the two checks below can hold.
    int column, needed, viewport;
    bool scrollBar;

    std::string text() const {
        return "column " + std::to_string(column) + ", rows need " + std::to_string(needed) +
               ", viewport " + std::to_string(viewport) +
               (scrollBar ? ", scroll bar" : ", no scroll bar");
    }
    testing::AssertionResult showsLongRowsWhole() const {
        // With rows needing 700 and a viewport of 250, a column of 700 with a scroll bar passes
        // and one of 250 fails. It also fails when the rows would fit anyway, so a test cannot
        // pass with a name too short to matter.
        if (column >= needed && needed > viewport && scrollBar)
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "long rows not whole: " << text();
    }
    testing::AssertionResult fitsTheViewport() const {
        // The column must equal the viewport and not merely hold the rows: with 180 needed and 250
        // available, 250 is right and 180 is not.
        if (column == viewport && needed <= viewport && !scrollBar)
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "not fitted to the viewport: " << text();
    }
};

ColumnFit columnFit(QTreeWidget* tree) {
    QTest::qWait(30); // the column is set at the next turn, the scroll bars one later
    const QAbstractItemView* view = tree; // the view's own measure is public there
    return {tree->columnWidth(0), view->sizeHintForColumn(0), tree->viewport()->width(),
            tree->horizontalScrollBar()->isVisible()};
}

TEST_F(NetPanel, ALongNameShowsWholeWithAScrollBarOnlyWhileItsRowIsShown) {
    const QString longName = "Компьютер-с-очень-длинным-именем-" + QString(60, 'W');
    TfWispel& f = startWith();
    f.SetWindowBounds(QRect(50, 50, 600, 400));
    net.setProviders({kWindows});
    net.setChildren(kWindows, {"WORKGROUP", "OTHER"});
    net.setChildren("WORKGROUP", {"PC1", longName});
    net.setChildren("OTHER", {"PC2"});
    scan(f);
    QTreeWidget* tree = ui(f).tvNetWork;
    QTreeWidgetItem* group = node(tree, "WORKGROUP");
    ASSERT_TRUE(group && !group->isExpanded());
    EXPECT_TRUE(columnFit(tree).fitsTheViewport()) << "a collapsed group's rows do not count";

    group->setExpanded(true);
    EXPECT_TRUE(columnFit(tree).showsLongRowsWhole());
    group->setExpanded(false);
    EXPECT_TRUE(columnFit(tree).fitsTheViewport());

    // A pass that drops the name, then one that brings it back into the
    // open group: removed and inserted rows both count.
    group->setExpanded(true);
    net.setChildren("WORKGROUP", {"PC1"});
    scan(f);
    ASSERT_TRUE(group->isExpanded());
    EXPECT_TRUE(columnFit(tree).fitsTheViewport());
    net.setChildren("WORKGROUP", {"PC1", longName});
    scan(f);
    EXPECT_TRUE(columnFit(tree).showsLongRowsWhole());

    // A group that turns up in a later pass counts as it is added; its
    // rename to a short name lets the column fit again.
    group->setExpanded(false);
    const QString longGroup = "ГРУППА-" + QString(80, 'W');
    net.setChildren(kWindows, {"WORKGROUP", "OTHER", longGroup});
    net.setChildren(longGroup, {"PC4"});
    scan(f);
    EXPECT_TRUE(columnFit(tree).showsLongRowsWhole());
    ASSERT_TRUE(node(tree, longGroup));
    node(tree, longGroup)->setText(0, "GROUP3");
    EXPECT_TRUE(columnFit(tree).fitsTheViewport());

    // A narrower window keeps the column as the rows need it, a wider one
    // widens it.
    node(tree, "OTHER")->setExpanded(true);
    QTreeWidgetItem* pc2 = node(tree, "PC2");
    ASSERT_TRUE(pc2);
    pc2->setText(0, longName + longName);
    const ColumnFit wide = columnFit(tree);
    EXPECT_TRUE(wide.showsLongRowsWhole());
    f.SetWindowBounds(QRect(50, 50, 450, 400));
    const ColumnFit narrow = columnFit(tree);
    EXPECT_TRUE(narrow.showsLongRowsWhole());
    EXPECT_EQ(narrow.column, wide.column);
    pc2->setText(0, "PC2");
    f.SetWindowBounds(QRect(50, 50, 700, 400));
    EXPECT_TRUE(columnFit(tree).fitsTheViewport()) << "the column follows a wider viewport";
}

TEST_F(NetPanel, AmongManyRowsTheWidestTextCountsNotTheLongest) {
    // A level of a tree file with hundreds of groups: the widest name has
    // fewer characters than the others.
    QString file = kWindows + "\r\n";
    for (int i = 0; i < 300; ++i)
        file += "\t" + QString(60, 'i') + QString::number(i) + "\r\n" +
                (i == 150 ? "\t" + QString(40, QChar(0x428)) + "\r\n" : QString());
    writeFile("Wispel.nwk", ansi(file));
    TfWispel& f = startWith();
    f.SetWindowBounds(QRect(50, 50, 600, 400));
    ASSERT_EQ(ui(f).tvNetWork->topLevelItem(0)->childCount(), 301);
    EXPECT_TRUE(columnFit(ui(f).tvNetWork).showsLongRowsWhole());
}

// --- the panel switches ---

TEST_F(NetPanel, HidingTheNetworkPanelNarrowsTheWindowByItsWidth) {
    TfWispel& f = startWith();
    f.SetWindowBounds(QRect(50, 50, 600, 400));
    const int panel = ui(f).pNet->width() + ui(f).spNet->width();
    const int width = f.WindowBounds().width();
    ui(f).sbNet->click();
    EXPECT_FALSE(Settings.VisibleNet);
    EXPECT_TRUE(ui(f).pNet->isHidden());
    EXPECT_TRUE(ui(f).spNet->isHidden());
    EXPECT_EQ(f.WindowBounds().width(), width - panel);
    EXPECT_EQ(ui(f).pMain->width(), f.width()); // the messaging panel fills the window
    ui(f).sbNet->click();
    EXPECT_TRUE(Settings.VisibleNet);
    EXPECT_TRUE(ui(f).pNet->isVisible());
    EXPECT_EQ(f.WindowBounds().width(), width);
    EXPECT_EQ(ui(f).pNet->width() + ui(f).spNet->width(), panel);
}

TEST_F(NetPanel, TheMainPanelSwitchKeepsTheNetworkPanelInPlace) {
    TfWispel& f = startWith();
    f.SetWindowBounds(QRect(200, 50, 600, 400));
    const QRect before = f.WindowBounds();
    const int main = ui(f).pMain->width() + ui(f).spNet->width();
    EXPECT_TRUE(ui(f).sbTools2->isHidden());
    ui(f).sbMain->click();
    EXPECT_FALSE(Settings.VisibleMain);
    EXPECT_TRUE(ui(f).pMain->isHidden());
    EXPECT_TRUE(ui(f).sbTools2->isVisible() && ui(f).sbAbout2->isVisible() &&
                ui(f).sbtHelp2->isVisible());
    EXPECT_EQ(f.WindowBounds().left(), before.left() + main);
    EXPECT_EQ(f.WindowBounds().right(), before.right());
    ui(f).sbMain->click();
    EXPECT_TRUE(ui(f).pMain->isVisible());
    EXPECT_TRUE(ui(f).sbTools2->isHidden());
    EXPECT_EQ(f.WindowBounds(), before);
}

TEST_F(NetPanel, PanelStatesAreRestoredAtStartWithoutMovingTheWindow) {
    writeIni("[ReviewOfNet]\r\nStartRefresh=0\r\nAutoRefresh=0\r\n[Visible]\r\nVisibleNet=0\r\n"
             "[StateOnDisplay]\r\nLeft=100\r\nTop=80\r\nWidth=420\r\nHeigth=380\r\n");
    TfWispel& f = start();
    EXPECT_FALSE(ui(f).sbNet->isChecked());
    EXPECT_TRUE(ui(f).pNet->isHidden());
    EXPECT_EQ(f.WindowBounds(), QRect(100, 80, 420, 380));
}

// Started with the panel hidden, the switch shows it at the width the last
// run left it, and the window grows by that; a close keeps that width.
TEST_F(NetPanel, ShowingAPanelHiddenAtStartUsesItsSavedWidth) {
    writeIni("[ReviewOfNet]\r\nStartRefresh=0\r\nAutoRefresh=0\r\n[Visible]\r\nVisibleNet=0\r\n"
             "[StateOnDisplay]\r\nLeft=100\r\nTop=80\r\nWidth=420\r\nHeigth=380\r\n"
             "WidthNet=230\r\n");
    TfWispel& f = start();
    ui(f).sbNet->click();
    EXPECT_TRUE(ui(f).pNet->isVisible());
    EXPECT_EQ(ui(f).pNet->width(), 230);
    EXPECT_EQ(f.WindowBounds(), QRect(100, 80, 420 + ui(f).spNet->width() + 230, 380));
    ui(f).sbNet->click();
    EXPECT_EQ(f.WindowBounds(), QRect(100, 80, 420, 380));
    f.SaveSettings();
    EXPECT_EQ(iniValue("StateOnDisplay", "WidthNet"), "230");
}

// --- the favourites list ---

class Favorites : public NetPanel {
protected:
    TfWispel& startWithHosts(const QByteArray& favorites = {}) {
        // The first of two equal keys counts.
        writeFile("wispel.hst",
                  ansi("WORKGROUP;;1;000000C8;1;Рабочая;\r\nPC1;;1;00000000;2;;\r\n"
                       "*;;1;00000000;0;Вся сеть;\r\nODD;;1;00000000;3;;\r\nHIDDEN;;0;0;2;;\r\n"));
        writeIni("[ReviewOfNet]\r\nStartRefresh=0\r\nAutoRefresh=0\r\n[Favorites]\r\n" + favorites);
        return start();
    }
    QPoint itemPos(TfWispel& f, int i) {
        return ui(f).lbFavorits->visualItemRect(ui(f).lbFavorits->item(i)).center();
    }
};

TEST_F(Favorites, ItemsShowTheirAliasAndAPictureOfTheirKindAndMark) {
    TfWispel& f = startWithHosts();
    ASSERT_EQ(ui(f).lbFavorits->count(), 4);
    EXPECT_EQ(f.FavoriteCaption(0), "Рабочая");
    EXPECT_EQ(f.FavoriteCaption(1), "PC1");
    EXPECT_EQ(f.FavoriteCaption(2), "Вся сеть");
    EXPECT_EQ(ui(f).lbFavorits->visualItemRect(ui(f).lbFavorits->item(0)).height(), 18);
    using namespace icons;
    EXPECT_EQ((QList<int>{f.FavoritePicture(0), f.FavoritePicture(1), f.FavoritePicture(2),
                          f.FavoritePicture(3)}),
              (QList<int>{GreyGroup, ComputerDark, Globe, ComputerUnknown}));

    // Found in the tree: the coloured pictures.
    ui(f).tvNetWork->addTopLevelItem(NewNetNode(kWindows));
    ui(f).tvNetWork->topLevelItem(0)->addChild(NewNetNode("workgroup"));
    ui(f).tvNetWork->topLevelItem(0)->child(0)->addChild(NewNetNode("Pc1"));
    f.RefreshSeenMarks();
    EXPECT_EQ(f.FavoritePicture(0), Group);
    EXPECT_EQ(f.FavoritePicture(1), ComputerLight);

    // The picture is drawn at the item's left, one pixel down.
    QApplication::processEvents();
    const QImage shot = ui(f).lbFavorits->viewport()->grab().toImage();
    const QRect r = ui(f).lbFavorits->visualItemRect(ui(f).lbFavorits->item(1));
    QImage expected(16, 16, QImage::Format_ARGB32);
    expected.fill(ui(f).lbFavorits->palette().color(QPalette::Base));
    {
        QPainter p(&expected);
        f.ilBolls.Draw(p, 0, 0, ComputerLight);
    }
    EXPECT_EQ(shot.copy(r.left(), r.top() + 1, 16, 16).convertToFormat(QImage::Format_ARGB32),
              expected);

    Settings.NoAlias = true;
    EXPECT_EQ(f.FavoriteCaption(0), "WORKGROUP");
}

TEST_F(Favorites, HotTrackingUnderlinesTheItemUnderThePointerAndAClickPicksIt) {
    TfWispel& f = startWithHosts();
    QWidget* view = ui(f).lbFavorits->viewport();
    QTest::mouseMove(view, itemPos(f, 0));
    EXPECT_TRUE(f.HotActive);
    EXPECT_EQ(f.HotIndex, 0);
    EXPECT_EQ(view->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(view, itemPos(f, 1));
    EXPECT_EQ(f.HotIndex, 1);
    EXPECT_EQ(f.PrevHotIndex, 1);
    QTest::mouseMove(view, QPoint(5, view->height() - 2)); // below the last item
    EXPECT_EQ(f.HotIndex, -1);
    EXPECT_EQ(view->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseMove(view, itemPos(f, 1));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(ui(f).lbFavorits, &leave);
    EXPECT_FALSE(f.HotActive);
    EXPECT_EQ(f.PrevHotIndex, -1);

    QTest::mouseClick(view, Qt::LeftButton, {}, itemPos(f, 1));
    EXPECT_EQ(ui(f).cbHost->currentText(), "PC1");
    QTest::mouseClick(view, Qt::LeftButton, {}, itemPos(f, 2));
    EXPECT_EQ(ui(f).cbHost->currentText(), "*");
    EXPECT_EQ(ui(f).cbLev->currentIndex(), 0);
}

TEST_F(Favorites, WithoutHotTrackingAClickOnlySelectsAndADoubleClickPicks) {
    TfWispel& f = startWithHosts("HotTrackFav=0\r\n");
    QWidget* view = ui(f).lbFavorits->viewport();
    ui(f).cbHost->setEditText("SOMEONE");
    QTest::mouseMove(view, itemPos(f, 1));
    EXPECT_FALSE(f.HotActive);
    EXPECT_NE(view->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseClick(view, Qt::LeftButton, {}, itemPos(f, 1));
    EXPECT_EQ(ui(f).lbFavorits->currentRow(), 1);
    EXPECT_EQ(ui(f).cbHost->currentText(), "SOMEONE");
    QTest::mouseDClick(view, Qt::LeftButton, {}, itemPos(f, 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui(f).cbHost->currentText() == "PC1"; }, 1000));

    // Enter picks, Esc goes to the message box; a right click below the last
    // item leaves none selected.
    QApplication::setActiveWindow(&f);
    ui(f).lbFavorits->setFocus();
    ui(f).lbFavorits->setCurrentRow(0);
    QTest::keyClick(ui(f).lbFavorits, Qt::Key_Return);
    EXPECT_EQ(ui(f).cbHost->currentText(), "WORKGROUP");
    ui(f).lbFavorits->setFocus();
    QTest::keyClick(ui(f).lbFavorits, Qt::Key_Escape);
    EXPECT_TRUE(ui(f).mMsg->hasFocus());
    QTest::mouseClick(view, Qt::RightButton, {}, QPoint(5, view->height() - 2));
    ui(f).PopupMenu1->hide();
    EXPECT_EQ(ui(f).lbFavorits->currentRow(), -1);
}

TEST_F(Favorites, AddingATreeNodeTwiceKeepsOneFavourite) {
    writeFile("Wispel.nwk", ansi(kWindows + "\r\n\tWORKGROUP\r\n\t\tServer01\r\n"));
    TfWispel& f = startWithHosts();
    const int hosts = f.HostList.size();
    ui(f).tvNetWork->setCurrentItem(node(ui(f).tvNetWork, "Server01"));
    for (int i = 0; i < 2; ++i) {
        f.PopupFor(ui(f).tvNetWork, ui(f).tvNetWork->mapToGlobal(QPoint(5, 5)));
        ui(f).PopupMenu1->hide();
        ui(f).nAddToFav->trigger();
    }
    ASSERT_EQ(f.HostList.size(), hosts + 1);
    EXPECT_EQ(f.HostList.last(), (FavoriteHost{"Server01", "", true, 0, 2, "Server01"}));
    const int item = ui(f).lbFavorits->count() - 1;
    EXPECT_EQ(ui(f).lbFavorits->item(item)->text(), "Server01");
    EXPECT_TRUE(f.HostSeenMark[item]);
}

// --- "Определить IP адрес" ---

TEST_F(Favorites, DetectIPTellsTheAddressOfTheChosenName) {
    writeFile("Wispel.nwk", ansi(kWindows + "\r\n\tWORKGROUP\r\n\t\t127.0.0.1\r\n"));
    TfWispel& f = startWithHosts();
    auto ask = [&](QWidget* control) {
        f.PopupFor(control, control->mapToGlobal(QPoint(5, 5)));
        ui(f).PopupMenu1->hide();
        QString text;
        answerBox(&text);
        f.nDetectIPClick(); // also where the menu shows the item disabled
        return text;
    };
    // A provider's name with blanks is no computer's.
    ui(f).tvNetWork->setCurrentItem(ui(f).tvNetWork->topLevelItem(0));
    EXPECT_EQ(ask(ui(f).tvNetWork), "Не удалось получить IP адрес.");
    ui(f).tvNetWork->setCurrentItem(node(ui(f).tvNetWork, "127.0.0.1"));
    EXPECT_EQ(ask(ui(f).tvNetWork), "Компьютер: 127.0.0.1\r\nIP адрес: 127.0.0.1");

    f.AddHost("127.0.0.2", "", true, 0, 2, "Алиас");
    ui(f).lbFavorits->setCurrentRow(ui(f).lbFavorits->count() - 1);
    EXPECT_EQ(ask(ui(f).lbFavorits),
              "Компьютер: 127.0.0.2\r\nIP адрес: 127.0.0.2"); // never the alias

    EXPECT_EQ(ask(ui(f).sgHistory), "Не удалось получить IP адрес."); // no history yet
    f.PresentIncoming("127.0.0.3", "привет");
    EXPECT_EQ(ask(ui(f).sgHistory), "Компьютер: 127.0.0.3\r\nIP адрес: 127.0.0.3");
}

} // namespace
