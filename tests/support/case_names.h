// SPDX-License-Identifier: GPL-3.0-or-later
// Names of the cases of parameterised tests: ctest and --gtest_filter follow a
// case by what it is, not by its index or the bytes of its parameter.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

// For tables whose cases carry their own name in a `name` field.
struct CaseName {
    template <class Case> std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

// The two Windows families a case runs as, named "nt" and "9x".
inline auto windowsFamilies() {
    return testing::Values("nt", "9x");
}

struct FamilyName {
    std::string operator()(const testing::TestParamInfo<const char*>& info) const {
        return info.param;
    }
};

} // namespace testsupport
