// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/UAbout.h"

#include "dialogs/Contacts.h"
#include "vcl/Forms.h"
#include "winapi/codepage_qt.h"
#include "winapi/shell32.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>

TfAbout* fAbout = nullptr;

QString TfAbout::ContactMail = QStringLiteral(WISPEL_CONTACT_MAIL);
QString TfAbout::ContactWeb = QStringLiteral(WISPEL_CONTACT_WEB);

namespace {

// Sizes are in pixels because the labels have fixed pixel rectangles; a point size would grow with
// the screen's resolution and could be cut off.
QFont pixelFont(const QString& family, int pixels, bool bold) {
    QFont f(family);
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// At least the height the label's lines take; CR LF is one line break.
void fitHeightToText(QLabel* label) {
    QString text = label->text();
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 1 << 16),
                                                           int(label->alignment()), text);
    if (label->height() < needed.height())
        label->resize(label->width(), needed.height());
}

void shellOpen(const QString& target) {
    const std::string ansi = codepage::toAnsi(target);
    // The shell picks the program registered for the target, so the same call serves web addresses
    // and mailto: links.
    ShellExecuteA(nullptr, "open", ansi.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

} // namespace

TfAbout::TfAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("fAbout");
    setWindowTitle("О программе");
    setFixedSize(261, 278);
    QFont dialogFont = font();
    dialogFont.setPixelSize(11);
    setFont(dialogFont);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(128, 128, 128));
    setPalette(pal);
    // The hover look is undone over the background only.
    setMouseTracking(true);

    imgLogo = new QLabel(this);
    imgLogo->setObjectName("imgLogo");
    imgLogo->setGeometry(8, 8, 32, 32);
    imgLogo->setAlignment(Qt::AlignCenter);

    RxLabel1 = new vcl::TRxLabel(this, "RxLabel1");
    RxLabel1->setGeometry(44, 10, 201, 26);
    RxLabel1->setFont(pixelFont("Times New Roman", 24, true));
    RxLabel1->SetFontColor(Qt::white);
    RxLabel1->SetShadowColor(QApplication::palette().color(QPalette::ButtonText));
    RxLabel1->SetCaption("Wispel");

    Label3 = new QLabel("Для Windows  \r\n95/98/ME/NT/2000/XP", this);
    Label3->setObjectName("Label3");
    Label3->setGeometry(8, 46, 245, 40);
    Label3->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label3->setFont(pixelFont("Times New Roman", 16, true));
    QPalette navy = Label3->palette();
    navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
    Label3->setPalette(navy);

    Label2 = new QLabel(
        "Короткие сообщения по локальной сети:\nпочтовые ящики \"messngr\" и net send.", this);
    Label2->setObjectName("Label2");
    Label2->setGeometry(8, 92, 245, 40);
    Label2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    RxLabel2 = new vcl::TRxLabel(this, "RxLabel2");
    RxLabel2->setGeometry(8, 140, 245, 20);
    RxLabel2->setFont(pixelFont("Courier New", 16, true));
    RxLabel2->SetFontColor(QApplication::palette().color(QPalette::Base));
    RxLabel2->SetShadowColor(QColor(0, 0, 128));
    RxLabel2->SetCaption("Сделано командой Wispel");

    RxlMail1 = new vcl::TRxLabel(this, "RxlMail1");
    RxlMail1->setGeometry((261 - 129) / 2, 176, 129, 17);
    RxlMail1->setFont(pixelFont("Courier New", 15, true));
    RxlMail1->SetFontColor(Qt::white);
    RxlMail1->SetShadowColor(QColor(0, 128, 0));
    RxlMail1->SetCaption(ContactMail);
    RxlMail1->setCursor(Qt::PointingHandCursor);
    RxlMail1->setMouseTracking(true);

    rxlWeb = new vcl::TRxLabel(this, "rxlWeb");
    rxlWeb->setGeometry((261 - 193) / 2, 200, 193, 17);
    rxlWeb->setFont(pixelFont("Courier New", 15, true));
    rxlWeb->SetFontColor(Qt::white);
    rxlWeb->SetShadowColor(QColor(0, 0, 255));
    rxlWeb->SetCaption(ContactWeb);
    rxlWeb->setCursor(Qt::PointingHandCursor);
    rxlWeb->setMouseTracking(true);

    // An address longer than its label's design width widens the label; one
    // the build was not given leaves its label out.
    for (vcl::TRxLabel* link : {RxlMail1, rxlWeb}) {
        if (link->Caption().isEmpty())
            link->hide();
        const int width =
            std::min(245, std::max(link->width(),
                                   link->fontMetrics().horizontalAdvance(link->Caption()) + 4));
        link->setGeometry((261 - width) / 2, link->y(), width, link->height());
    }
    // The fonts that stand in for the design's faces are taller than these
    // heights; the layout leaves room below each of them.
    for (vcl::TRxLabel* label : {RxLabel1, RxLabel2, RxlMail1, rxlWeb})
        label->FitHeightToText();
    for (QLabel* label : {Label3, Label2})
        fitHeightToText(label);

    btnOk = new QPushButton("Ok", this);
    btnOk->setObjectName("btnOk");
    btnOk->setGeometry((261 - 81) / 2, 241, 81, 25);
    btnOk->setDefault(true);

    for (QWidget* w : {static_cast<QWidget*>(imgLogo), static_cast<QWidget*>(Label3),
                       static_cast<QWidget*>(Label2), static_cast<QWidget*>(btnOk)})
        w->setAttribute(Qt::WA_NoMousePropagation);

    rxlWeb->OnMouseMove = [this] { rxlWebMouseMove(); };
    RxlMail1->OnMouseMove = [this] { RxlMail1MouseMove(); };
    rxlWeb->OnClick = [this] { rxlWebClick(); };
    RxlMail1->OnClick = [this] { RxlMail1Click(); };
    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    FormCreate();
}

TfAbout::~TfAbout() {
    // The pointer may belong to another box by then, so it is cleared only if it is this one's.
    if (fAbout == this)
        fAbout = nullptr;
}

namespace {

// The program's main window, if there is one.
QWidget* mainWindow() {
    return vcl::Application ? vcl::Application->MainForm() : nullptr;
}

} // namespace

void TfAbout::FormCreate() {
    QWidget* main = mainWindow();
    const QIcon icon = main ? main->windowIcon() : QApplication::windowIcon();
    imgLogo->setPixmap(icon.pixmap(32, 32));
    NormalLinkColor = rxlWeb->FontColor();
    NormalShadowSize = rxlWeb->ShadowSize();
}

void TfAbout::FormShow() {
    if (QWidget* main = mainWindow())
        RxLabel1->SetCaption(main->windowTitle());
}

void TfAbout::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

// Moves arrive here without a button pressed because the constructor turned mouse tracking on.
void TfAbout::mouseMoveEvent(QMouseEvent* event) {
    FormMouseMove();
    QDialog::mouseMoveEvent(event);
}

void TfAbout::FormMouseMove() {
    rxlWeb->SetFontColor(NormalLinkColor);
    rxlWeb->SetShadowSize(NormalShadowSize);
    // The mail link's hover look has no underline, so there is nothing of the kind to undo for it.
    rxlWeb->SetUnderlined(false);
    RxlMail1->SetFontColor(NormalLinkColor);
    RxlMail1->SetShadowSize(NormalShadowSize);
}

void TfAbout::rxlWebMouseMove() {
    rxlWeb->SetFontColor(QColor(0, 0, 255));
    rxlWeb->SetShadowSize(0);
    rxlWeb->SetUnderlined(true);
}

void TfAbout::RxlMail1MouseMove() {
    RxlMail1->SetFontColor(QColor(0, 0, 255));
    RxlMail1->SetShadowSize(0);
}

void TfAbout::rxlWebClick() {
    if (!rxlWeb->Caption().isEmpty())
        shellOpen(rxlWeb->Caption());
}

void TfAbout::RxlMail1Click() {
    if (!RxlMail1->Caption().isEmpty())
        shellOpen("mailto:" + RxlMail1->Caption());
}

void TfAbout::btnOkClick() {
    accept();
}
