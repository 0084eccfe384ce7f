// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/HostEdit.h"

#include "util/UUtils.h"
#include "winapi/codepage_qt.h"

#include <QRegularExpression>
#include <algorithm>
#include <chrono>
#include <random>

namespace {

std::mt19937& generator() {
    static std::mt19937 engine; // one per process, unseeded until RandomizeColors
    return engine;
}

} // namespace

std::int32_t RandomColor(std::int32_t) {
    // Both ends are inclusive, so the - 1 keeps 0xFFFFFF from being drawn.
    std::uniform_int_distribution<std::int32_t> pick(0, 0xFFFFFF - 1);
    return pick(generator());
}

// QColor(255, 128, 0) becomes 255 | 0x8000, that is 0x0080FF.
std::int32_t colorValueOf(const QColor& c) {
    return std::int32_t(c.red() | (c.green() << 8) | (c.blue() << 16));
}

void RandomizeColors() {
    generator().seed(std::uint32_t(std::chrono::system_clock::now().time_since_epoch().count()));
}

bool ansiGreater(const QString& a, const QString& b) {
    const std::string x = codepage::toAnsi(a);
    const std::string y = codepage::toAnsi(b);
    // std::string compares its bytes as unsigned characters.
    return x.compare(y) > 0;
}

void sortHostsByName(THostList& hosts) {
    for (qsizetype i = 0; i + 1 < hosts.size(); ++i)
        for (qsizetype j = i + 1; j < hosts.size(); ++j)
            if (ansiGreater(hosts[i].Name, hosts[j].Name))
                std::swap(hosts[i], hosts[j]);
}

bool outsideAnsiPage(QChar c) {
    if (c.isSurrogate())
        return true;
    const QString one(c);
    return codepage::fromAnsi(codepage::toAnsi(one)) != one;
}

QString outsideAnsiPageHint() {
    return QStringLiteral("Список избранных хранит только знаки кодовой страницы ") +
           QString::fromStdString(codepage::name(codepage::Page::Ansi));
}

QString cleanHostField(const QString& text) {
    QString out;
    for (QChar c : text)
        if (c != QLatin1Char(';') && c.unicode() >= 0x20 && c.unicode() != 0x7F &&
            c.category() != QChar::Separator_Line && c.category() != QChar::Separator_Paragraph &&
            (c.unicode() < 0x80 || !outsideAnsiPage(c)))
            out += c;
    return out.left(MaxHostFieldLength);
}

QString addressFromMask(const QString& shown) {
    const QString address = RemoveBlanks(shown);
    return address == QLatin1String("...") ? QString() : address;
}

namespace {

constexpr int AddressGroups = 4;
constexpr int GroupPlaces = 3;

QString rightAligned(const QString& digits) {
    return QString(GroupPlaces - digits.size(), QLatin1Char(' ')) + digits;
}

bool isDigits(const QString& text) {
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

} // namespace

QString maskedAddress(const QString& address) {
    const QStringList groups = RemoveBlanks(address).split(QLatin1Char('.'));
    if (address.isEmpty() || groups.size() > AddressGroups)
        return address;
    QStringList shown;
    for (int i = 0; i < AddressGroups; ++i) {
        const QString digits = i < groups.size() ? groups[i] : QString();
        if (digits.size() > GroupPlaces || !isDigits(digits))
            return address;
        shown << rightAligned(digits);
    }
    return shown.join(QLatin1Char('.'));
}

QString alignAddressGroups(const QString& shown, int groups) {
    QStringList parts = shown.split(QLatin1Char('.'));
    if (parts.size() != AddressGroups)
        return shown;
    for (int i = 0; i < std::min(groups, AddressGroups); ++i) {
        const QString digits = RemoveBlanks(parts[i]);
        if (digits.size() > GroupPlaces)
            return shown;
        parts[i] = rightAligned(digits);
    }
    return parts.join(QLatin1Char('.'));
}

int timeRefreshFromText(const QString& text) {
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok);
    if (!ok) {
        // Digits beyond the range of a number still mean a large value.
        const QString t = text.trimmed();
        static const QRegularExpression digits(QStringLiteral("^[+-]?\\d+$"));
        // "abc" and empty text give 0, a 30-digit number 1440, and the same number with a minus 0.
        if (!digits.match(t).hasMatch())
            return 0;
        return t.startsWith(QLatin1Char('-')) ? 0 : MaxTimeRefresh;
    }
    return int(std::clamp<qlonglong>(value, 0, MaxTimeRefresh));
}
