// SPDX-License-Identifier: GPL-3.0-or-later
// The About box: the program's icon, title and description and two links
// that open the e-mail and web addresses with the shell. Modal. A link whose
// address the build was not given is left out.
#pragma once

#include "vcl/RxLabel.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>

class TfAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfAbout(QWidget* parent = nullptr);
    ~TfAbout() override;

    void FormCreate();
    void FormShow();
    void FormMouseMove();
    void rxlWebMouseMove();
    void RxlMail1MouseMove();
    void rxlWebClick();
    void RxlMail1Click();
    void btnOkClick();

    // The addresses the links show, as the build was configured; empty when
    // it was given none.
    static QString ContactMail;
    static QString ContactWeb;

    QColor NormalLinkColor;
    int NormalShadowSize = 0;

    QLabel* imgLogo;
    vcl::TRxLabel* RxLabel1;
    QLabel* Label3;
    QLabel* Label2;
    vcl::TRxLabel* RxLabel2;
    vcl::TRxLabel* RxlMail1;
    vcl::TRxLabel* rxlWeb;
    QPushButton* btnOk;

protected:
    void showEvent(QShowEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};

// The About box while it is open.
extern TfAbout* fAbout;
