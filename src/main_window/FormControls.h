// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's controls, each by its type and its name: the member of
// TfWispel that holds it and its objectName, by which the tests and the test
// control find it.
#pragma once

// The list takes the name of a two-argument macro and applies it to each pair of type and name.
// One that writes "type* name;" turns the first entry into "vcl::TPanel* pMain;", and one that
// uses #name gets the string "pMain". Nothing separates the entries, so the macro passed in has to
// bring its own semicolon or comma. Names must stay unique, or such a declaration would appear
// twice. Every line but the last needs its closing backslash, and a // comment inside would
// swallow the entries after it, because lines are joined before comments are removed.
#define WISPEL_FORM_CONTROLS(X)                                                                    \
    X(vcl::TPanel, pMain)                                                                          \
    X(vcl::TPanel, Panel3)                                                                         \
    X(THistoryGrid, sgHistory)                                                                     \
    X(vcl::TSplitter, Splitter1)                                                                   \
    X(vcl::TPanel, Panel5)                                                                         \
    X(vcl::TPanel, Panel7)                                                                         \
    X(QToolButton, btnClear)                                                                       \
    X(QToolButton, sbTools)                                                                        \
    X(QToolButton, sbNet)                                                                          \
    X(QToolButton, sbtHelp)                                                                        \
    X(QToolButton, sbAbout)                                                                        \
    X(vcl::TPanel, Panel4)                                                                         \
    X(QPushButton, btnOk)                                                                          \
    X(vcl::TPanel, Panel8)                                                                         \
    X(vcl::TPanel, Panel6)                                                                         \
    X(QLabel, Label1)                                                                              \
    X(QComboBox, cbHost)                                                                           \
    X(QComboBox, cbLev)                                                                            \
    X(QLabel, stCountChar)                                                                         \
    X(QPlainTextEdit, mMsg)                                                                        \
    X(vcl::TSplitter, spNet)                                                                       \
    X(vcl::TPanel, pNet)                                                                           \
    X(vcl::TPanel, pBtn2)                                                                          \
    X(QToolButton, sbMain)                                                                         \
    X(QToolButton, sbTreeUpdNW)                                                                    \
    X(QToolButton, sbSearch)                                                                       \
    X(QToolButton, sbTools2)                                                                       \
    X(QToolButton, sbtHelp2)                                                                       \
    X(QToolButton, sbAbout2)                                                                       \
    X(QTreeWidget, tvNetWork)                                                                      \
    X(vcl::TGauge, gNetView)                                                                       \
    X(vcl::TSplitter, Splitter2)                                                                   \
    X(TOrvaneListBox, lbFavorits)                                                                  \
    X(vcl::TRxTrayIcon, TrayIcon)                                                                  \
    X(QMenu, PopupMenu1)                                                                           \
    X(QAction, nSendMsg)                                                                           \
    X(QAction, nDetectIP)                                                                          \
    X(QAction, nAddToFav)                                                                          \
    X(QAction, N1)                                                                                 \
    X(QAction, nCopy)                                                                              \
    X(QAction, nPaste)                                                                             \
    X(QAction, N2)                                                                                 \
    X(QAction, nSettings)                                                                          \
    X(QAction, nRestore)                                                                           \
    X(QAction, nTools)                                                                             \
    X(QAction, nRazrel1)                                                                           \
    X(QAction, nExit)
