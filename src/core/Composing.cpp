// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Composing.h"

#include "core/Hosts.h"

#include <algorithm>

// Holds the rules for addressing a message: level names, length limits, completion of a typed
// recipient and the level to send at. The functions keep no state between calls; completeRecipient
// finds its candidates through startsWithNoCase.
QString levelName(int level) {
    static const char* const names[] = {"Сеть", "Группа/Домен", "Компьютер", "Неизвестно"};
    return QString::fromUtf8(names[std::clamp(level, 0, int(LevelUnknown))]);
}

int MessageLimit(RecipientLevel level) {
    return level == LevelComputer ? ComputerMessageLimit : GroupMessageLimit;
}

// An empty prefix matches nothing, so an empty input is not completed to the first name.
bool startsWithNoCase(const QString& text, const QString& prefix) {
    return !prefix.isEmpty() && prefix.size() <= text.size() &&
           sameUpToLetterCase(text.left(prefix.size()), prefix);
}

RecipientCompletion completeRecipient(const QStringList& items, const QString& currentText,
                                      const QStringList& hostNames, const QString& typed,
                                      bool erasing) {
    RecipientCompletion r;
    r.text = typed;
    // Completing now would put back what was just erased.
    if (erasing)
        return r;
    if (currentText == typed) {
        r.kind = RecipientCompletion::Kind::Picked;
        return r;
    }
    auto completed = [&](RecipientCompletion::Kind kind, int item, const QString& name) {
        r.kind = kind;
        r.item = item;
        r.text = name;
        r.selStart = int(typed.size());
        // Typing "an" with "Anna" listed gives selStart 2 and selLength 2, so the next key
        // replaces the added "na".
        r.selLength = int(name.size() - typed.size());
        return r;
    };
    for (int i = 0; i < items.size(); ++i)
        if (startsWithNoCase(items[i], typed))
            return completed(RecipientCompletion::Kind::FromList, i, items[i]);
    for (const QString& name : hostNames)
        if (startsWithNoCase(name, typed))
            return completed(RecipientCompletion::Kind::FromHosts, -1, name);
    return r;
}

SendLevel sendLevel(RecipientLevel boxLevel, RecipientLevel resolved, bool sendGroup) {
    RecipientLevel level = boxLevel == LevelUnknown ? resolved : boxLevel;
    if (!sendGroup && level == LevelUnknown)
        level = LevelComputer; // an unknown recipient is taken for a computer
    // The second value is true for a network or group level while sendGroup is off; an unknown
    // level has become a computer by then.
    return {level, !sendGroup && level != LevelComputer};
}
