// SPDX-License-Identifier: GPL-3.0-or-later
// One code page's conversions to and from Unicode, behind the functions of
// codepage.h. A page whose every byte is one character on its own (CP1251,
// CP866 and the other single-byte pages) is read into tables once and iconv
// is closed again; any other page is converted through iconv. The characters
// outside a page that iconv still writes as its bytes are looked for only
// when a conversion first meets a character the page does not hold.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace codepage {

class Codec {
public:
    enum class Use { TablesIfSingleByte, Iconv };

    explicit Codec(std::string name, Use use = Use::TablesIfSingleByte);
    ~Codec();
    Codec(const Codec&) = delete;
    Codec& operator=(const Codec&) = delete;

    const std::string& name() const { return name_; }
    // Whether the conversions go through the tables.
    bool tables() const { return tables_ != nullptr; }

    // As the functions of codepage.h: what the target cannot hold, or a
    // broken input sequence, becomes '?'. An unknown page throws
    // std::runtime_error at the first conversion.
    std::string toUtf8(std::string_view bytes) const;
    std::u16string toUtf16(std::string_view bytes) const;
    std::string fromUtf8(std::string_view utf8) const;
    std::string fromUtf16(std::u16string_view text) const;
    // The bytes in this page as bytes in `target`.
    std::string into(const Codec& target, std::string_view bytes) const;

    struct Tables;

private:
    std::string name_;
    std::unique_ptr<const Tables> tables_;
};

} // namespace codepage
