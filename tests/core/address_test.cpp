/*
 * Runs two tables of names through the functions that tell a web address from a file's name and
 * that mask the user part of an address before it is shown.
 */
#include "remote/address.h"

#include <gtest/gtest.h>

#include <string>

namespace sliverton {
namespace {

TEST(Address, OnlyHttpAndHttpsAreAddresses) {
    const struct {
        const char* name;
        bool address;
    } cases[] = {
        {"http://host/x", true},
        {"HTTPS://host/x", true},
        {"https://", true},
        {"ftp://host/x", false},
        {"file:///etc/passwd", false},
        {"http:/host", false},
        {"./http://x", false},
        {"-", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsAddress(c.name), c.address) << c.name;
}

// The last @ of the host part ends the credentials: "u:p@ss@host" becomes "***@host", with no
// piece of the password left.
TEST(Address, CredentialsAreNeverShown) {
    const struct {
        const char* name;
        const char* shown;
    } cases[] = {
        {"https://user:pw@host/x", "https://***@host/x"},
        {"http://user@host:8080/a?b=c", "http://***@host:8080/a?b=c"},
        {"https://u:p@ss@host", "https://***@host"},
        {"https://host/a@b", "https://host/a@b"},          // an @ in the path is no credential
        {"https://host?q=a@b#f", "https://host?q=a@b#f"},  // nor in the query
        {"https://host/x", "https://host/x"},
        {"user:pw@host", "user:pw@host"},  // a file's name, as it is
    };
    for (const auto& c : cases) EXPECT_EQ(ShownName(c.name), c.shown) << c.name;
}

}  // namespace
}  // namespace sliverton
