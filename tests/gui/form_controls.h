// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's controls as a test reaches them: by their object names,
// since the members that hold them are the window's private ones.
#pragma once

#include "controls/OrvaneListBox.h"
#include "main_window/HistoryGrid.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Gauge.h"
#include "vcl/TrayIcon.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QWidget>
#include <memory>
#include <stdexcept>
#include <string>

struct FormControls {
    explicit FormControls(const QWidget& form)
        : pMain(find<vcl::TPanel>(form, "pMain")), Panel3(find<vcl::TPanel>(form, "Panel3")),
          sgHistory(find<THistoryGrid>(form, "sgHistory")),
          Splitter1(find<vcl::TSplitter>(form, "Splitter1")),
          Panel5(find<vcl::TPanel>(form, "Panel5")), Panel7(find<vcl::TPanel>(form, "Panel7")),
          btnClear(find<QToolButton>(form, "btnClear")),
          sbTools(find<QToolButton>(form, "sbTools")), sbNet(find<QToolButton>(form, "sbNet")),
          sbtHelp(find<QToolButton>(form, "sbtHelp")), sbAbout(find<QToolButton>(form, "sbAbout")),
          Panel4(find<vcl::TPanel>(form, "Panel4")), btnOk(find<QPushButton>(form, "btnOk")),
          Panel8(find<vcl::TPanel>(form, "Panel8")), Panel6(find<vcl::TPanel>(form, "Panel6")),
          Label1(find<QLabel>(form, "Label1")), cbHost(find<QComboBox>(form, "cbHost")),
          cbLev(find<QComboBox>(form, "cbLev")), stCountChar(find<QLabel>(form, "stCountChar")),
          mMsg(find<QPlainTextEdit>(form, "mMsg")), spNet(find<vcl::TSplitter>(form, "spNet")),
          pNet(find<vcl::TPanel>(form, "pNet")), pBtn2(find<vcl::TPanel>(form, "pBtn2")),
          sbMain(find<QToolButton>(form, "sbMain")),
          sbTreeUpdNW(find<QToolButton>(form, "sbTreeUpdNW")),
          sbSearch(find<QToolButton>(form, "sbSearch")),
          sbTools2(find<QToolButton>(form, "sbTools2")),
          sbtHelp2(find<QToolButton>(form, "sbtHelp2")),
          sbAbout2(find<QToolButton>(form, "sbAbout2")),
          tvNetWork(find<QTreeWidget>(form, "tvNetWork")),
          gNetView(find<vcl::TGauge>(form, "gNetView")),
          Splitter2(find<vcl::TSplitter>(form, "Splitter2")),
          lbFavorits(find<TOrvaneListBox>(form, "lbFavorits")),
          TrayIcon(find<vcl::TRxTrayIcon>(form, "TrayIcon")),
          PopupMenu1(find<QMenu>(form, "PopupMenu1")), nSendMsg(find<QAction>(form, "nSendMsg")),
          nDetectIP(find<QAction>(form, "nDetectIP")), nAddToFav(find<QAction>(form, "nAddToFav")),
          N1(find<QAction>(form, "N1")), nCopy(find<QAction>(form, "nCopy")),
          nPaste(find<QAction>(form, "nPaste")), N2(find<QAction>(form, "N2")),
          nSettings(find<QAction>(form, "nSettings")), nRestore(find<QAction>(form, "nRestore")),
          nTools(find<QAction>(form, "nTools")), nRazrel1(find<QAction>(form, "nRazrel1")),
          nExit(find<QAction>(form, "nExit")) {}

    vcl::TPanel* pMain;
    vcl::TPanel* Panel3;
    THistoryGrid* sgHistory;
    vcl::TSplitter* Splitter1;
    vcl::TPanel* Panel5;
    vcl::TPanel* Panel7;
    QToolButton* btnClear;
    QToolButton* sbTools;
    QToolButton* sbNet;
    QToolButton* sbtHelp;
    QToolButton* sbAbout;
    vcl::TPanel* Panel4;
    QPushButton* btnOk;
    vcl::TPanel* Panel8;
    vcl::TPanel* Panel6;
    QLabel* Label1;
    QComboBox* cbHost;
    QComboBox* cbLev;
    QLabel* stCountChar;
    QPlainTextEdit* mMsg;
    vcl::TSplitter* spNet;
    vcl::TPanel* pNet;
    vcl::TPanel* pBtn2;
    QToolButton* sbMain;
    QToolButton* sbTreeUpdNW;
    QToolButton* sbSearch;
    QToolButton* sbTools2;
    QToolButton* sbtHelp2;
    QToolButton* sbAbout2;
    QTreeWidget* tvNetWork;
    vcl::TGauge* gNetView;
    vcl::TSplitter* Splitter2;
    TOrvaneListBox* lbFavorits;
    vcl::TRxTrayIcon* TrayIcon;
    QMenu* PopupMenu1;
    QAction* nSendMsg;
    QAction* nDetectIP;
    QAction* nAddToFav;
    QAction* N1;
    QAction* nCopy;
    QAction* nPaste;
    QAction* N2;
    QAction* nSettings;
    QAction* nRestore;
    QAction* nTools;
    QAction* nRazrel1;
    QAction* nExit;

    // The one object of that name and type in the window itself: the
    // dialogs it owns (whose controls may share names) are not looked into.
    template <typename T> static T* find(const QWidget& form, const char* name) {
        T* found = nullptr;
        for (T* candidate : form.findChildren<T*>(QString::fromLatin1(name))) {
            if (!inWindow(candidate, form))
                continue;
            if (found)
                throw std::logic_error(std::string("two controls named ") + name);
            found = candidate;
        }
        if (!found)
            throw std::logic_error(std::string("no control named ") + name);
        return found;
    }

private:
    static bool inWindow(const QObject* object, const QWidget& form) {
        for (const QObject* p = object->parent(); p; p = p->parent()) {
            if (p == &form)
                return true;
            const auto* w = qobject_cast<const QWidget*>(p);
            if (w && w->isWindow() && (w->windowType() == Qt::Dialog))
                return false;
        }
        return false;
    }
};

inline FormControls ui(const QWidget& form) {
    return FormControls(form);
}
inline FormControls ui(const QWidget* form) {
    return FormControls(*form);
}
template <typename Window> FormControls ui(const std::unique_ptr<Window>& form) {
    return FormControls(*form);
}
