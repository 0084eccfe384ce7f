// SPDX-License-Identifier: GPL-3.0-or-later
// The level a message goes to, which decides its transport and its limit.
#pragma once

#include <cstdint>

// One byte: the whole network, a workgroup or domain, a computer, unknown.
// A node of the network tree takes its depth as its level, so values above
// Unknown occur and are kept.
enum class RecipientLevel : std::uint8_t { Network = 0, Group = 1, Computer = 2, Unknown = 3 };
constexpr RecipientLevel LevelNetwork = RecipientLevel::Network;
constexpr RecipientLevel LevelGroup = RecipientLevel::Group;
constexpr RecipientLevel LevelComputer = RecipientLevel::Computer;
constexpr RecipientLevel LevelUnknown = RecipientLevel::Unknown;
