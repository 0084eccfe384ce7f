// SPDX-License-Identifier: GPL-3.0-or-later
// The settings dialog on a main window of its own folder, with a private
// autostart folder, and helpers that answer the modal boxes it opens.
#pragma once

#include "dialogs/UProp.h"
#include "form_fixture.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QMessageBox>
#include <QTimer>
#include <deque>

// Answers every message box that opens while it lives, in order: Yes or No
// from the queue (No when it is empty; OK for a box with OK only), and keeps
// each box's text.
class BoxAnswerer {
public:
    BoxAnswerer(std::deque<bool> answers = {}) : answers_(std::move(answers)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { answer(); });
        timer_.start();
    }
    QStringList texts;

private:
    void answer() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible() || box->property("answered").toBool())
                continue;
            box->setProperty("answered", true);
            texts << box->text();
            QAbstractButton* button = box->button(QMessageBox::Ok);
            if (!button) {
                const bool yes = !answers_.empty() && answers_.front();
                if (!answers_.empty())
                    answers_.pop_front();
                button = box->button(yes ? QMessageBox::Yes : QMessageBox::No);
            }
            button->click();
        }
    }
    std::deque<bool> answers_;
    QTimer timer_;
};

// Confirms the next colour dialog with the given colour (or cancels it).
class ColorAnswerer {
public:
    explicit ColorAnswerer(QColor color, bool confirm = true) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this, color, confirm] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QColorDialog*>(w); d && d->isVisible()) {
                    ++opened;
                    preset = d->currentColor();
                    d->setCurrentColor(color);
                    confirm ? d->accept() : d->reject();
                }
        });
        timer_.start();
    }
    int opened = 0;
    QColor preset;

private:
    QTimer timer_;
};

class DialogFixture : public FormFixture {
protected:
    QTemporaryDir config;
    QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    bool savedNT = IsWinNT;

    void SetUp() override { qputenv("XDG_CONFIG_HOME", config.path().toUtf8()); }
    void TearDown() override {
        if (fProp)
            delete fProp;
        FormFixture::TearDown();
        IsWinNT = savedNT;
        if (savedConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", savedConfig);
    }

    void writeHosts(const QByteArray& text) {
        QFile f(path("wispel.hst"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    // The dialog as the main window opens it, shown.
    TfProp& open(int page = 0, int favourite = -1) {
        form->OpenSettings(page, favourite);
        EXPECT_TRUE(fProp);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(fProp));
        return *fProp;
    }

    // Clicks as the user does (the box takes the focus first).
    static void click(QAbstractButton* box) {
        box->setFocus(Qt::MouseFocusReason);
        box->click();
    }
};
