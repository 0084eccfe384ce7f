// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's own texts (standard buttons, the colour dialog, the input box's
// buttons) in the session's language, from Qt's installed translations.
#include "vcl/Forms.h"
#include "vcl/InputBox.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(QtTexts, TheSessionsLanguageChoosesTheTextsOfTheStandardButtons) {
    struct Case {
        const char* lang;
        const char* language; // LANGUAGE, the list of languages; "" unset
        const char* cancel;
    } cases[] = {
        {"ru_RU.UTF-8", "", "Отмена"}, {"en_US.UTF-8", "ru:en", "Отмена"},
        {"en_US.UTF-8", "", "Cancel"}, {"ru_RU.UTF-8", "en", "Cancel"},
        {"C.UTF-8", "", "Cancel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("LANG=") + c.lang + " LANGUAGE=" + c.language);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
            env.remove(var);
        env.insert("LANG", c.lang);
        if (*c.language)
            env.insert("LANGUAGE", c.language);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess peer;
        peer.setProcessEnvironment(env);
        peer.start(WISPEL_TEST_PEER, {"qt-texts"});
        ASSERT_TRUE(peer.waitForFinished(20000));
        const QStringList lines = QString::fromUtf8(peer.readAllStandardOutput()).split('\n');
        ASSERT_GE(lines.size(), 2) << peer.readAllStandardError().toStdString();
        EXPECT_EQ(lines[1].toStdString(), c.cancel);
    }
}

// The texts a translator gives the dialogs the program opens; the
// translator goes with the test.
TEST(QtTexts, TheInputBoxAndTheColourDialogTakeTheTranslation) {
    std::unique_ptr<QTranslator> russian(vcl::LoadQtTranslations(QLocale(QLocale::Russian)));
    ASSERT_TRUE(russian) << "Qt's Russian translation is not installed";

    QString seen;
    QTimer::singleShot(0, [&] {
        QDialog* box = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "InputBox")
                box = qobject_cast<QDialog*>(w);
        ASSERT_TRUE(box);
        auto* buttons = box->findChild<QDialogButtonBox*>();
        ASSERT_TRUE(buttons);
        seen = buttons->button(QDialogButtonBox::Cancel)->text();
        box->reject();
    });
    QString value = "x";
    EXPECT_FALSE(vcl::InputQuery("Псевдоним", "Имя:", value));
    EXPECT_EQ(seen.toStdString(), "Отмена");

    QColorDialog colours;
    auto* buttons = colours.findChild<QDialogButtonBox*>();
    ASSERT_TRUE(buttons);
    EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text().toStdString(), "Отмена");

    russian.reset();
    EXPECT_EQ(QDialogButtonBox(QDialogButtonBox::Cancel)
                  .button(QDialogButtonBox::Cancel)
                  ->text()
                  .toStdString(),
              "Cancel");
}

} // namespace
