// SPDX-License-Identifier: GPL-3.0-or-later
// The settings dialog: every setting on four pages, the history colours, the
// autostart entry and the hosts editor. Modeless; it edits copies and applies
// them all at once on OK.
#pragma once

#include "core/Hosts.h"
#include "dialogs/PropOwner.h"
#include "vcl/Shape.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QWidget>
#include <cstdint>
#include <functional>

// A radio group: a frame of radio buttons, one of them chosen.
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(QWidget* parent, const QString& name, const QStringList& items);
    int ItemIndex() const;
    void SetItemIndex(int index);

private:
    QButtonGroup* group_;
};

// A spin edit that takes any text: what is no number counts as 0, and values
// are brought into the box's minimum..maximum.
class TSpinEdit : public QSpinBox {
    Q_OBJECT
public:
    TSpinEdit(QWidget* parent, const QString& name);
    int Value() const;
    void SetValue(int value);

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    int valueFromText(const QString& text) const override;
    void fixup(QString& input) const override;
};

class TfProp : public QWidget {
    Q_OBJECT
public:
    // A dialog of parent, the window that owner stands for.
    TfProp(QWidget* parent, PropOwner& owner);
    ~TfProp() override;

    // --- events of the dialog ---
    void FormCreate();
    void FormShow();
    void FormActivate();
    void tsHistoryShow();
    void tsHostsShow();
    void sbOkClick();
    void sbCancelClick();
    void cbClearOldMsgClick();
    void cbHistoryClick();
    void cbInputClick();
    void cbItalicOtpClick();
    void cbItalicInpClick();
    void sGroundMouseDown();
    void sTextMouseDown();
    void sbAutoColGroundClick();
    void sbAutoColTextClick();
    void cbAutoRefreshClick();
    void cbSendGroupClick();

    void ApplySettings();
    void ShowHistoryColors();

    // --- the hosts editor (UProp_hosts.cpp) ---
    void FillHostList();
    void ShowSelectedHost();
    void AppendEditedHost(const QString& name, const QString& address, bool shown,
                          std::uint32_t color, std::uint8_t level, const QString& alias);
    void DeleteSelectedHost();
    void MoveSelectedHost(int step);
    void SortHosts();
    void ApplyLevel();
    void UpdateAliasControls();

    void clbHostsClick();
    void clbHostsClickCheck(QListWidgetItem* item);
    // True when the key was consumed.
    bool clbHostsKeyDown(int key);
    void eHostNameChange();
    void meIPChange();
    void meIPExit();
    void cbLevChange();
    void eAliasChange();
    void cbNoAliasClick();
    void SColMouseDown();
    void sbAutoColOneClick();
    void sbAutoColClick();
    void sbSortHostClick();
    void sbUpClick();
    void sbDownClick();
    void SbAddClick();
    void sbDelClick();
    void sbGetNameClick();
    void sbGetIPClick();
    void sbGetLevClick();

    // The row text of an entry: its alias unless aliases are off or it has none.
    QString HostRowText(int index) const;
    int SelectedHost() const;

    // --- fields ---
    THostList EditedHosts;
    // The host list as the dialog took it.
    THostList HostsAtOpening;
    std::int32_t EditedBackColor = 0;
    std::int32_t EditedTextColor = 0;
    int PendingHostIndex = -1;

    // The look-ups of the hosts page: a name to its address, an address to its
    // name; empty text when nothing is found.
    std::function<QString(const QString&)> LookupAddress;
    std::function<QString(const QString&)> LookupName;

    // --- controls (objectName = member name) ---
    QTabWidget* PageControl1;
    QWidget* tsMain;
    QWidget* tsHistory;
    QWidget* tsHosts;
    QWidget* tsNet;
    QWidget* TabSheet1;
    QFrame* Bevel1;
    QToolButton* sbOk;
    QToolButton* sbCancel;
    QColorDialog* cdHostCol;

    QCheckBox* cbUsedIP;
    QCheckBox* cbUnwrap;
    QCheckBox* cbAlwOnTop;
    QCheckBox* cbClearOldMsg;
    TRadioGroup* rgTypeClear;
    QCheckBox* cbMinX;
    QCheckBox* cbHostDD;
    QCheckBox* cbSound;
    QCheckBox* cbStartMin;
    QCheckBox* cbAutoStart;
    QCheckBox* cbSendGroup;

    QGroupBox* GroupBox1;
    QCheckBox* cbHistory;
    QCheckBox* cbOutput;
    QCheckBox* cbItalicOtp;
    QCheckBox* cbInput;
    QCheckBox* cbItalicInp;
    QCheckBox* cbCloseWndMsg;
    QLabel* Label1;
    QLineEdit* edtCapt;
    QCheckBox* cbMsgNewLine;
    QCheckBox* cbTimeVis;
    QCheckBox* cbDateVis;
    QLabel* Label6;
    vcl::TShape* sGround;
    QToolButton* sbAutoColGround;
    QLabel* Label7;
    vcl::TShape* sText;
    QToolButton* sbAutoColText;
    QGroupBox* GroupBox2;
    QPlainTextEdit* mExampl;
    QPlainTextEdit* mExamplInp;

    QLabel* Label2;
    QListWidget* clbHosts;
    QLabel* Label5;
    QLineEdit* eHostName;
    QToolButton* sbGetName;
    QLabel* Label4;
    QLineEdit* meIP;
    QToolButton* sbGetIP;
    QLabel* Label11;
    QComboBox* cbLev;
    QToolButton* sbGetLev;
    QLabel* Label12;
    QLineEdit* eAlias;
    QCheckBox* cbNoAlias;
    QLabel* Label3;
    vcl::TShape* SCol;
    QToolButton* sbAutoColOne;
    QToolButton* sbUp;
    QToolButton* sbSortHost;
    QToolButton* sbAutoCol;
    QToolButton* sbDown;
    QToolButton* SbAdd;
    QToolButton* sbDel;
    QCheckBox* cbHotTrackFav;

    QCheckBox* cbAutoRefresh;
    QLabel* Label8;
    TSpinEdit* seTimeRefresh;
    QLabel* Label9;
    QCheckBox* cbStartRefresh;
    QCheckBox* cbFastRefresh;
    QLabel* Label10;
    QCheckBox* cbSaveNet;
    QCheckBox* cbAutoSort;
    QCheckBox* cbHotTrack;

    QGroupBox* GroupBox3;
    QCheckBox* cbMultiWind;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createMainPage();
    void createHistoryPage();
    void createHostsPage();
    void createNetPage();
    void createMultiWindowPage();
    void connectHostsPage();
    // The colour dialog preset with initial; true when the user confirmed.
    bool pickColor(std::int32_t& color);
    void setEnabledLook(QWidget* edit, bool enabled);
    void refreshHostRow(int index);

    PropOwner& owner_;
    bool loaded_ = false;
    bool fillingHosts_ = false;
};

// The open settings dialog; none while absent.
extern TfProp* fProp;
