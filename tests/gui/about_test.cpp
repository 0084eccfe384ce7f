// SPDX-License-Identifier: GPL-3.0-or-later
// The About box, its links and the help command, on the real main window.
#include "dialogs/UAbout.h"
#include "form_fixture.h"
#include "util/Version.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>

namespace {

// Takes what the shell would have opened.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
    // The handler is given as a slot name and looked up through the meta-object, so open must stay
    // a slot and the class needs Q_OBJECT.
    explicit UrlCatcher(QStringList schemes) : schemes_(std::move(schemes)) {
        for (const QString& s : schemes_)
            QDesktopServices::setUrlHandler(s, this, "open");
    }
    ~UrlCatcher() override {
        // Gives the schemes back, so that a later test is not served by this catcher.
        for (const QString& s : schemes_)
            QDesktopServices::unsetUrlHandler(s);
    }
public slots:
    void open(const QUrl& url) { urls.append(url); }

private:
    QStringList schemes_;
};

// The event goes straight to the widget, so the hover tests do not depend on where the real
// pointer is.
void moveOver(QWidget* w) {
    QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), w->mapToGlobal(QPointF(3, 3)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

void click(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(3, 3));
}

// With the addresses a configured build shows.
class AboutBox : public FormFixture {
protected:
    // Read when the fixture is built, before SetUp overwrites the values. They are static members
    // that outlast a test, so TearDown has to put them back.
    const QString mail = TfAbout::ContactMail, web = TfAbout::ContactWeb;
    void SetUp() override {
        TfAbout::ContactMail = "wispel@localhost";
        TfAbout::ContactWeb = "http://localhost/wispel/";
    }
    void TearDown() override {
        TfAbout::ContactMail = mail;
        TfAbout::ContactWeb = web;
        FormFixture::TearDown();
    }
};

TEST_F(AboutBox, ShowsTheMainWindowsCaptionOfThatMomentAndIsFreedOnClose) {
    TfWispel& f = start();
    // Two titles in turn, the second set at run time, prove that the box reads the caption when it
    // opens rather than using a fixed text.
    for (const QString title : {QString(version::Caption), QString("Wispel — новое имя")}) {
        f.setWindowTitle(title);
        QString shown;
        bool modal = false;
        // Queued before the click, because the click does not return until the modal box is
        // closed. The timer fires inside the box's own event loop, makes the checks there and ends
        // the loop with OK.
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(fAbout);
            shown = fAbout->RxLabel1->Caption();
            modal = fAbout->isModal();
            EXPECT_EQ(fAbout->windowTitle(), "О программе");
            EXPECT_EQ(fAbout->size(), QSize(261, 278));
            fAbout->btnOk->click();
        });
        ui(f).sbAbout->click();
        EXPECT_EQ(shown, title);
        EXPECT_TRUE(modal);
        // The global pointer has to be null again, or the next round could reach a box that is
        // already freed.
        EXPECT_EQ(fAbout, nullptr);
    }
}

TEST_F(AboutBox, LinksLightUpOnHoverUntilThePointerReachesTheBackground) {
    start();
    TfAbout about;
    about.show();
    const QColor white(Qt::white), blue(0, 0, 255);

    moveOver(about.rxlWeb);
    EXPECT_EQ(about.rxlWeb->FontColor(), blue);
    EXPECT_EQ(about.rxlWeb->ShadowSize(), 0);
    EXPECT_TRUE(about.rxlWeb->Underlined());

    // The mail link takes the same colour and loses its shadow but is not underlined, unlike the
    // web link.
    moveOver(about.RxlMail1);
    EXPECT_EQ(about.RxlMail1->FontColor(), blue);
    EXPECT_EQ(about.RxlMail1->ShadowSize(), 0);
    EXPECT_FALSE(about.RxlMail1->Underlined());

    // Over another label or the button the hover look stays.
    moveOver(about.Label2);
    moveOver(about.btnOk);
    EXPECT_EQ(about.rxlWeb->FontColor(), blue);
    EXPECT_EQ(about.RxlMail1->FontColor(), blue);

    // A move over the form itself resets both links at once, whichever was lit last.
    moveOver(&about);
    for (vcl::TRxLabel* link : {about.rxlWeb, about.RxlMail1}) {
        EXPECT_EQ(link->FontColor(), white);
        EXPECT_EQ(link->ShadowSize(), 1);
        EXPECT_FALSE(link->Underlined());
    }
}

TEST_F(AboutBox, EveryTextFitsItsLabelAndTheLabelsDoNotOverlap) {
    start();
    TfAbout about;
    about.show();
    // The size each text takes as its label draws it: a shadowed label
    // with its flags, inset by its shadow.
    auto shadowed = [](vcl::TRxLabel* l) {
        // The shadow takes its size from both width and height, so the text is wrapped in the
        // narrower width and the inset is added back to the result. The height of 1 << 16 is just
        // large enough not to limit the wrapping.
        const int inset = l->ShadowSize();
        const QRect text = l->fontMetrics().boundingRect(
            QRect(0, 0, l->width() - inset, 1 << 16),
            Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, l->Caption());
        // The text counts as at least one full line high, even where its measured box is lower.
        const int lineHeight = l->fontMetrics().ascent() + l->fontMetrics().descent();
        return QSize(text.width() + inset, std::max(text.height(), lineHeight) + inset);
    };
    auto plain = [](QLabel* l) {
        // CR LF is one line break, as the box shows it.
        QString text = l->text();
        text.replace("\r\n", "\n");
        return l->fontMetrics()
            .boundingRect(QRect(0, 0, l->width(), 1 << 16), int(l->alignment()), text)
            .size();
    };
    // Listed from top to bottom. The overlap check below compares each label with the one before
    // it, so a new label has to go in at its place on the form.
    const std::pair<QWidget*, QSize> labels[] = {
        {about.RxLabel1, shadowed(about.RxLabel1)}, {about.Label3, plain(about.Label3)},
        {about.Label2, plain(about.Label2)},        {about.RxLabel2, shadowed(about.RxLabel2)},
        {about.RxlMail1, shadowed(about.RxlMail1)}, {about.rxlWeb, shadowed(about.rxlWeb)},
    };
    int above = 0;
    for (const auto& [label, needed] : labels) {
        const std::string name = label->objectName().toStdString();
        EXPECT_GE(label->height(), needed.height()) << name << " cuts its text off";
        EXPECT_GE(label->width(), needed.width()) << name << " cuts its text off";
        EXPECT_GE(label->y(), above) << name << " overlaps the label above";
        // QRect::bottom() is the last row inside the rectangle: a label at y 10 with height 20 has
        // bottom 29, so the next may start at 30.
        above = label->geometry().bottom() + 1;
    }
    EXPECT_GE(about.btnOk->y(), above);
}

TEST_F(AboutBox, LinksOpenTheWebAddressAndANewMail) {
    start();
    // The web address uses http and the mail link mailto; catching both keeps the test from
    // starting a real browser or mail program.
    UrlCatcher catcher({"mailto", "https", "http"});
    TfAbout about;
    about.show();
    click(about.rxlWeb);
    click(about.RxlMail1);
    ASSERT_EQ(catcher.urls.size(), 2);
    EXPECT_EQ(catcher.urls[0], QUrl(about.rxlWeb->Caption()));
    EXPECT_TRUE(about.rxlWeb->Caption().startsWith("http"));
    EXPECT_EQ(catcher.urls[1], QUrl("mailto:" + about.RxlMail1->Caption()));
}

TEST_F(AboutBox, AnAddressTheBuildWasNotGivenIsLeftOut) {
    start();
    UrlCatcher catcher({"mailto", "https", "http"});
    // Cleared before the box is constructed, as the test is about a box that starts without the
    // address. The fixture restores it afterwards.
    TfAbout::ContactMail.clear();
    TfAbout about;
    about.show();
    EXPECT_FALSE(about.RxlMail1->isVisible());
    EXPECT_TRUE(about.rxlWeb->isVisible());
    // A hidden label cannot be clicked, so its handler is called directly. It must open nothing,
    // which leaves the web address as the one caught link.
    about.RxlMail1Click();
    click(about.rxlWeb);
    EXPECT_EQ(catcher.urls, QList<QUrl>{QUrl("http://localhost/wispel/")});
}

TEST_F(AboutBox, HelpOpensTheFileOfTheProgramsFolderOnly) {
    TfWispel& f = start();
    UrlCatcher catcher({"file"});
    // First without a help file, then through the second help button with one, so both buttons are
    // covered by one test.
    ui(f).sbtHelp->click();
    EXPECT_TRUE(catcher.urls.isEmpty()) << "no help file in the folder";

    QFile help(path("wispel.txt"));
    ASSERT_TRUE(help.open(QIODevice::WriteOnly));
    help.close();
    ui(f).sbtHelp2->click();
    ASSERT_EQ(catcher.urls.size(), 1);
    // Canonical paths are compared, so a temporary folder reached through a symbolic link does not
    // make equal files look different.
    EXPECT_EQ(QFileInfo(catcher.urls[0].toLocalFile()).canonicalFilePath(),
              QFileInfo(path("wispel.txt")).canonicalFilePath());
}

TEST_F(AboutBox, HelpWithoutAProgramToOpenItSaysSoNamingTheFile) {
    TfWispel& f = start();
    QFile help(path("wispel.txt"));
    ASSERT_TRUE(help.open(QIODevice::WriteOnly));
    help.close();
    // No handler: the platform finds no program for the file.
    ui(f).sbtHelp->click();
    QMessageBox* box = nullptr;
    // The click has already returned while the message is still showing, so the box is searched
    // for among the top-level windows instead of being read from a timer.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
            box = b;
    ASSERT_TRUE(box) << "the failure was silent";
    EXPECT_EQ(box->windowTitle(), version::Title);
    EXPECT_TRUE(box->text().contains("Не найдена программа")) << box->text().toStdString();
    EXPECT_TRUE(box->text().contains(QFileInfo(path("wispel.txt")).absoluteFilePath()))
        << box->text().toStdString();
    EXPECT_EQ(box->parentWidget(), &f);
    // Closes the box before the fixture takes the window down.
    box->done(QMessageBox::Ok);
}

} // namespace

#include "about_test.moc"
