// The simulated wireless driver, held against the real kernel's answers
// (fixtures/hwsim-6.1) through libiw's own decoding routines.
#include <gtest/gtest.h>

#include "sim/sim_driver.h"
#include "support/support.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace {

class SimDriver : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        fd_ = iw_sockets_open();
        ASSERT_GE(fd_, 0);
    }
    void TearDown() override {
        close(fd_);
        sim::reset();
    }
    int fd_ = -1;
};

TEST_F(SimDriver, DeclaredInterfaceAnswersNameAndRangeUndeclaredStaysTheKernels) {
    sim::add("wlan0");
    ASSERT_TRUE(testsupport::make_link("eth7"));
    iwreq wrq{};
    strncpy(wrq.ifr_name, "wlan0", IFNAMSIZ);
    ASSERT_EQ(0, iw_get_ext(fd_, "wlan0", SIOCGIWNAME, &wrq));
    EXPECT_STREQ("IEEE 802.11", wrq.u.name);
    EXPECT_NE(0, iw_get_ext(fd_, "eth7", SIOCGIWNAME, &wrq));
    EXPECT_NE(0, iw_get_ext(fd_, "nosuch0", SIOCGIWNAME, &wrq));

    iwrange range;
    ASSERT_GE(iw_get_range_info(fd_, "wlan0", &range), 0);
    EXPECT_EQ(22, range.we_version_compiled);
    EXPECT_EQ(32, range.num_frequency);
    testsupport::remove_link("eth7");
}

} // namespace
