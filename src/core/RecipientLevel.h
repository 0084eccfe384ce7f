// The level a message goes to, which decides its transport and its limit.
#pragma once

#include <cstdint>

// 0 the whole network, 1 a workgroup or domain, 2 a computer, 3 unknown.
using RecipientLevel = std::uint8_t;
constexpr RecipientLevel LevelNetwork = 0;
constexpr RecipientLevel LevelGroup = 1;
constexpr RecipientLevel LevelComputer = 2;
constexpr RecipientLevel LevelUnknown = 3;
