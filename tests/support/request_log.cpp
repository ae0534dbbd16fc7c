// SPDX-License-Identifier: GPL-2.0-or-later
// Test helpers that report through the test framework (kept apart from
// support.cpp, which the fuzz targets link without it).
#include "support/support.h"

#include <gtest/gtest.h>

namespace testsupport {

std::vector<sim::Request> sets_after_clearing(unsigned long request) {
    std::vector<sim::Request> sets = sim::set_requests();
    std::vector<sim::Request> out;
    const int end = essid_road_clearing_end(sets);
    EXPECT_EQ(5, end) << "the request log starts with the clearing of the ESSID road";
    for (size_t i = end < 0 ? 0 : static_cast<size_t>(end); i < sets.size(); i++) {
        if (request == 0 || sets[i].request == request) {
            out.push_back(sets[i]);
        }
    }
    return out;
}

} // namespace testsupport
