// test_network.cpp -- the server address syntax
#include <gtest/gtest.h>

#include <string>

#include "network.h"

namespace {

struct AddressCase {
    const char* text;
    bool valid;
    const char* host;
    int port;
};

class NetParseAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(NetParseAddress, Parses) {
    const AddressCase& c = GetParam();
    char host[NET_HOST_MAX + 1] = "unchanged";
    int port = -1;
    ASSERT_EQ(net_parse_address(c.text, host, &port), c.valid) << c.text;
    if(c.valid) {
        EXPECT_STREQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NetParseAddress,
    ::testing::Values(
        AddressCase{"oxa://127.0.0.1", true, "127.0.0.1", 32887},
        AddressCase{"oxa://127.0.0.1:12345", true, "127.0.0.1", 12345},
        AddressCase{"oxa://16777343:32887", true, "127.0.0.1", 32887},
        AddressCase{"oxa://16777343", true, "127.0.0.1", 32887},
        AddressCase{"join me at oxa://10.0.0.2:1", true, "10.0.0.2", 1},
        AddressCase{"oxa://localhost", true, "0.0.0.0", 32887},
        AddressCase{"oxa://game.example:77x", true, "game.example", 77},
        AddressCase{"1.2.3.4", false, "", 0},
        AddressCase{"xa://127.0.0.1", false, "", 0}, // first letter of the scheme lost
        AddressCase{"", false, "", 0},
        AddressCase{"oxa://a.23456789012345678901234567890", true,
                    "a.23456789012345678901234567890", 32887}, // 31 characters
        AddressCase{"oxa://a.234567890123456789012345678901", false, "", 0}, // 32
        AddressCase{"oxa://4294967295", true, "255.255.255.255", 32887}));

} // namespace
