// SPDX-License-Identifier: GPL-3.0-or-later
// The window-free rules of composing: recipient completion, the send level
// and the length limit.
#pragma once

#include "core/RecipientLevel.h"

#include <QString>
#include <QStringList>

// A level as the level box names it; past a computer, unknown.
QString levelName(int level);

// A message to a computer may be longer than one to many.
constexpr int ComputerMessageLimit = 895;
constexpr int GroupMessageLimit = 400;
int MessageLimit(RecipientLevel level);

// Text starts with prefix, Latin and Cyrillic letters compared without case;
// an empty prefix matches nothing.
bool startsWithNoCase(const QString& text, const QString& prefix);

// What a change of the recipient box's text leads to.
struct RecipientCompletion {
    enum class Kind {
        Picked,    // the text is the current item's: only refresh the level and hint
        FromList,  // the item becomes current, the list drops down
        FromHosts, // a host that is not listed: the text becomes its name, the list closes
        None       // the typed text stays, caret at its end, the list closes
    };
    Kind kind = Kind::None;
    int item = -1;    // FromList: the item that becomes current
    QString text;     // the box's text afterwards
    int selStart = 0; // the selected completion (FromList, FromHosts)
    int selLength = 0;
};

// items: the box's items; currentText: the current item's text (empty when
// none); hostNames: every host of the list, shown or not; erasing: the last
// key was Backspace or Delete, which never completes.
RecipientCompletion completeRecipient(const QStringList& items, const QString& currentText,
                                      const QStringList& hostNames, const QString& typed,
                                      bool erasing);

// The level a send goes with: the level box's item, or the resolved level
// when the box says unknown.
struct SendLevel {
    RecipientLevel level;
    bool refused; // a send to many while such sends are not allowed
};
SendLevel sendLevel(RecipientLevel boxLevel, RecipientLevel resolved, bool sendGroup);
