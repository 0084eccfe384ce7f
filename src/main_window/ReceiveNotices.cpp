// SPDX-License-Identifier: GPL-3.0-or-later
#include "main_window/ReceiveNotices.h"

#include "vcl/ExtCtrls.h"

#include <QEvent>
#include <QLabel>
#include <QPalette>

namespace {

// Joins the ports in their stored order: "137" and "138" become "137, 138". An empty list gives an
// empty string.
QString ports(const obstacles::Obstacle& o) {
    QStringList list;
    for (const std::string& p : o.ports)
        list << QString::fromStdString(p);
    return list.join(", ");
}

// The detail is decoded with the locale's 8-bit encoding, unlike the ports, which are read as
// UTF-8.
QString detail(const obstacles::Obstacle& o) {
    return QString::fromLocal8Bit(o.detail.c_str());
}

} // namespace

// Adds one text per obstacle, in the order of the list, without merging repeats. The switch has no
// default, so a cause without a case here adds no text.
QStringList receiveNoticeTexts(const std::vector<obstacles::Obstacle>& list) {
    using obstacles::Cause;
    QStringList texts;
    for (const obstacles::Obstacle& o : list) {
        switch (o.cause) {
        case Cause::NoPrivilege:
            // The detail is the file that setcap is to be run on; when it is empty there is none
            // to name, so the text asks for an installation instead. Passing both values to one
            // arg() call keeps a "%1" inside the path from being replaced.
            if (o.detail.empty())
                texts << QStringLiteral("Сообщения не принимаются: нет права открыть порты %1, а "
                                        "программа wispel-nbtbind, которая их открывает, не "
                                        "найдена. Установите Wispel вместе с ней.")
                             .arg(ports(o));
            else
                texts << QStringLiteral("Сообщения не принимаются: нет права открыть порты %1. "
                                        "Дайте это право: sudo setcap "
                                        "cap_net_bind_service=+ep %2")
                             .arg(ports(o), detail(o));
            break;
        case Cause::HeldBySamba:
            texts << QStringLiteral(
                         "Сообщения не принимаются: порты %1 заняты Samba (nmbd, smbd). Добавьте "
                         "в раздел [global] файла smb.conf строки server min protocol = NT1, "
                         "dos charset = CP866 и message command с wispel-smbmsg (см. man "
                         "wispel-smbmsg) и перезагрузите smbd.")
                         .arg(ports(o));
            break;
        case Cause::HeldByOther:
            texts << QStringLiteral("Сообщения не принимаются: порты %1 заняты программой %2. "
                                    "Закройте её и запустите Wispel снова.")
                         .arg(ports(o), o.detail.empty() ? QStringLiteral("другой") : detail(o));
            break;
        case Cause::HandoverTaken:
            texts << QStringLiteral("Сообщения, которые принимает smbd, не передаются Wispel: %1. "
                                    "Закройте другую копию Wispel и запустите эту снова.")
                         .arg(detail(o));
            break;
        // Only part of the messages is affected here, so the text is fixed and uses neither ports
        // nor detail.
        case Cause::MailslotsToNmbd:
            texts << QStringLiteral(
                "Рядом с Samba сообщения группе, всей сети и от Windows 95/98/ME получает nmbd: "
                "они сюда не доходят. Личные сообщения (net send) приходят как обычно.");
            break;
        }
    }
    return texts;
}

// The two counts are independent: lost 3 and refused 0 give one line, both above 0 give two with
// the lost ones first, and both 0 give an empty list.
QStringList overflowNoticeTexts(std::uint64_t lost, std::uint64_t refused) {
    QStringList texts;
    if (lost > 0)
        texts << QStringLiteral("Потеряно входящих сообщений: %1 — они пришли быстрее, чем "
                                "их успели принять, и очередь была полна.")
                     .arg(lost);
    if (refused > 0)
        texts << QStringLiteral("Отклонено сообщений net send: %1 — очередь была полна; "
                                "отправители получили отказ.")
                     .arg(refused);
    return texts;
}

// The panel is the Qt parent of this object and of the label, so it deletes both.
TReceiveNotice::TReceiveNotice(QWidget* panel)
    : QObject(panel), panel_(panel), label_(new QLabel(panel)) {
    label_->setObjectName("lReceiveNotice");
    label_->setWordWrap(true);
    // The lines can carry a path or a program's name; as plain text, a "<" in them is not taken
    // for markup.
    label_->setTextFormat(Qt::PlainText);
    // Lets the user copy the commands and settings that the notices quote.
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label_->setContentsMargins(4, 3, 4, 3);
    // Without this the label would not paint the Window colour set below.
    label_->setAutoFillBackground(true);
    // The colours of a tool tip: the theme's own pair for a remark.
    QPalette p = label_->palette();
    p.setColor(QPalette::Window, p.color(QPalette::ToolTipBase));
    p.setColor(QPalette::WindowText, p.color(QPalette::ToolTipText));
    label_->setPalette(p);
    label_->hide();
    vcl::SetAlign(label_, vcl::TAlign::alTop);
    panel_->installEventFilter(this);
}

void TReceiveNotice::SetLines(const QStringList& lines) {
    // Unchanged lines cost no new layout. The first call with an empty list also ends here, as the
    // label starts hidden.
    if (lines == lines_)
        return;
    lines_ = lines;
    label_->setText(lines_.join('\n'));
    label_->setVisible(!lines_.isEmpty());
    // Called for an empty list too: the panel must be realigned after the strip is hidden.
    fit();
}

bool TReceiveNotice::eventFilter(QObject* watched, QEvent* event) {
    // A new panel width wraps the text differently, so the height is worked out again.
    if (watched == panel_ && event->type() == QEvent::Resize && !lines_.isEmpty())
        fit();
    // The event is only observed; returning true would keep the resize from the panel.
    return false;
}

void TReceiveNotice::fit() {
    if (!lines_.isEmpty()) {
        // Measured at the panel's inner width, not at the label's own current width.
        const int height = label_->heightForWidth(panel_->contentsRect().width());
        // Resizing only on a real change avoids needless work at each panel resize.
        if (height > 0 && height != label_->height())
            label_->resize(label_->width(), height);
    }
    if (vcl::TAligner* aligner = vcl::TAligner::of(panel_))
        aligner->Realign();
}
