// SPDX-License-Identifier: GPL-3.0-or-later
// Pieces of one fuzzer input for the targets that take several packets:
// each is a 2-byte big-endian length and that many bytes (the last piece
// takes what is left when the length says more).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fuzzinput {

class Pieces {
public:
    Pieces(const std::uint8_t* data, std::size_t size)
        : rest_(reinterpret_cast<const char*>(data), size) {}
    bool next(std::string_view& piece) {
        if (rest_.size() < 2)
            return false;
        std::size_t n = (std::size_t(std::uint8_t(rest_[0])) << 8) | std::uint8_t(rest_[1]);
        rest_.remove_prefix(2);
        piece = rest_.substr(0, n);
        rest_.remove_prefix(piece.size());
        return true;
    }

private:
    std::string_view rest_;
};

} // namespace fuzzinput
