// SPDX-License-Identifier: GPL-3.0-or-later
// A main window on its own folder: the folder holds the files it reads and
// writes, the tray is there or not as the test says.
#pragma once

#include "form_controls.h"
#include "main_window/UWispel.h"
#include "vcl/Forms.h"
#include "vcl/Thread.h"
#include "vcl/TrayIcon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

// Pixels of `image`, within `area` (all of it when none), for which `counts`
// holds.
template <typename Counts>
int countPixels(const QImage& image, Counts counts, const QRect& area = {}) {
    const QRect r = area.isNull() ? image.rect() : area & image.rect();
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += counts(image.pixelColor(x, y)) ? 1 : 0;
    return n;
}

class FormFixture : public testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<TfWispel> form;
    bool tray = true;

    void TearDown() override {
        form.reset();
        vcl::ResetMainWindowGone();
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    void writeIni(const QByteArray& text) {
        QFile f(path("Wispel.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    QByteArray readIni() const {
        QFile f(path("Wispel.ini"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The value of a key in the written file ("" when missing).
    QByteArray iniValue(const QByteArray& section, const QByteArray& key) const {
        QByteArray current;
        for (QByteArray line : readIni().split('\n')) {
            line = line.trimmed();
            if (line.startsWith('['))
                current = line.mid(1, line.size() - 2).trimmed().toLower();
            else if (current == section.toLower() && line.contains('=') &&
                     line.left(line.indexOf('=')).trimmed().toLower() == key.toLower())
                return line.mid(line.indexOf('=') + 1).trimmed();
        }
        return {};
    }

    void setTray(bool available) {
        tray = available;
        ui(form).TrayIcon->SetAvailabilityProbe([available] { return available; });
        ui(form).TrayIcon->CheckAvailability();
    }

    // Creates the window as the program does and shows it.
    TfWispel& start(bool show = true) {
        vcl::ResetMainWindowGone();
        form = std::make_unique<TfWispel>(dir.path());
        setTray(tray);
        if (show) {
            vcl::Application->ShowMainForm();
            if (!form->isHidden())
                EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        }
        return *form;
    }

    // A folder in the place of one of the window's files: reading it gives
    // nothing, saving it fails.
    void blockFile(const QString& name) { ASSERT_TRUE(QDir(dir.path()).mkdir(name)); }

    // Asks the window to close while the save of the blocked `name` fails: the
    // failure is reported once, naming the file and why, the close does not complete
    // and the folder stays. Returns the report.
    QString closeWithFailedSave(TfWispel& f, const QString& name) {
        QStringList errors;
        vcl::Application->OnException = [&](const std::exception& e) { errors << e.what(); };
        bool closed = false;
        const auto connection = QObject::connect(&f, &TfWispel::Closed, [&] { closed = true; });
        f.RequestExit();
        QObject::disconnect(connection);
        vcl::Application->OnException = nullptr;
        EXPECT_FALSE(closed);
        EXPECT_TRUE(QFileInfo(path(name)).isDir());
        EXPECT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
        const QString error = errors.value(0);
        EXPECT_TRUE(error.contains(name)) << error.toStdString();
        EXPECT_TRUE(error.contains("Не удалось записать файл: на месте файла находится папка."))
            << "the reason, in Russian: " << error.toStdString();
        return error;
    }

    // Closes and builds the window again on the same folder.
    TfWispel& restart() {
        form->RequestExit();
        form.reset();
        return start();
    }
};
