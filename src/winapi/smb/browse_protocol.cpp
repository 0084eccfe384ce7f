// SPDX-License-Identifier: GPL-3.0-or-later
#include "winapi/smb/browse_protocol.h"

namespace smbbrowse {

std::string configText(const std::string& dir, const Identity& id) {
    std::string text = "[global]\n";
    auto set = [&](const char* key, const std::string& value) {
        text += "\t";
        text += key;
        text += " = ";
        text += value;
        text += "\n";
    };
    // The names go through smbc_set* as well; here only so that nothing of
    // the host's configuration stands in for them.
    set("workgroup", id.workgroup);
    set("netbios name", id.computerName);
    // Browse lists travel only over the old dialect.
    set("client min protocol", "NT1");
    set("client max protocol", "NT1");
    // With a WINS server the library finds the domain master browser (the
    // group's <1B> name) through it and lists the merged browse list.
    set("name resolve order", id.winsServer.empty() ? "bcast host" : "wins bcast host");
    // Empty: all interfaces that can broadcast (the helper reads them again
    // after loading this file).
    set("interfaces", "");
    set("bind interfaces only", "no");
    set("wins server", id.winsServer);
    set("netbios scope", "");
    set("smb ports", "445 139");
    set("client signing", "default");
    set("client ipc signing", "default");
    set("client use spnego", "yes");
    set("client ntlmv2 auth", "yes");
    set("client lanman auth", "no");
    set("dos charset", id.oemPage);
    set("unix charset", "UTF-8");
    // A group or computer that went away must not be answered from a cache.
    set("name cache timeout", "0");
    set("disable netbios", "no");
    set("load printers", "no");
    set("log level", "0");
    for (const char* d : {"lock directory", "state directory", "cache directory", "private dir",
                          "ncalrpc dir", "pid directory", "binddns dir"})
        set(d, dir);
    return text;
}

namespace wire {

std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::optional<std::string> unhex(std::string_view text) {
    if (text.size() % 2)
        return std::nullopt;
    auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    std::string out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int hi = digit(text[i]), lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += static_cast<char>(hi << 4 | lo);
    }
    return out;
}

std::string entryLine(std::string_view name, std::string_view comment) {
    return "E " + hex(name) + " " + hex(comment) + "\n";
}

Answer parseAnswer(std::string_view line, Entry* entry) {
    if (line == "OK")
        return Answer::Ok;
    if (line == "NONE")
        return Answer::None;
    if (line.size() > kMaxAnswerLine || line.substr(0, 2) != "E ")
        return Answer::Bad;
    line.remove_prefix(2);
    std::size_t space = line.find(' ');
    if (space == std::string_view::npos || space > 2 * kMaxRawName ||
        line.size() - space - 1 > 2 * kMaxRawComment)
        return Answer::Bad;
    auto name = unhex(line.substr(0, space));
    auto comment = unhex(line.substr(space + 1));
    if (!name || !comment)
        return Answer::Bad;
    *entry = {std::move(*name), std::move(*comment)};
    return Answer::Entry;
}

} // namespace wire
} // namespace smbbrowse
