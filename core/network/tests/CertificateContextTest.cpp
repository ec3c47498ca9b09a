#include "core/network/CertificateContext.h"
#include "core/network/CertificateTables.h"

#include <gtest/gtest.h>

using cert::CertificateChainInfo;
using cert::CertificateContext;

namespace {

std::shared_ptr<CertificateChainInfo> info(const std::string& host, std::vector<std::vector<unsigned char>> chain = {})
{
    auto result = std::make_shared<CertificateChainInfo>();
    result->hostName = host;
    result->certificateChain = std::move(chain);
    result->verified = true;
    result->errorCode = 255;
    return result;
}

TEST(CertificateContextTest, EmptyOrUndecodableChainIsNotReadWhole)
{
    CertificateContext empty(info("h"));
    EXPECT_FALSE(empty.isChainReadWhole());
    EXPECT_NE(empty.toString().find("\"Chain:\":null"), std::string::npos);
    EXPECT_NE(empty.toString().find("\"ErrorCode\":\"ff\""), std::string::npos);

    CertificateContext broken(info("h", {{1, 2, 3}}));
    EXPECT_FALSE(broken.isChainReadWhole());
    EXPECT_TRUE(broken.certificates().empty());
}

TEST(CertificateContextTest, ExemptHostsMatchAtLabelBoundariesAndBlockedHostsBySubstring)
{
    auto saved = cert::teliqWhitelistedDomains;
    auto savedBlocked = cert::teliqBlacklistedDomains;
    cert::teliqWhitelistedDomains = {".example.net", "http://localhost"};
    cert::teliqBlacklistedDomains = {"evil.example.org"};
    struct Case {
        const char* host;
        bool exempt;
        bool blocked;
    } cases[] = {
        {"cdn.example.net", true, false},
        {"localhost", true, false},
        {"example.com", false, false},
        {"", false, false},
        {"evil.example.org", false, true},
        {"example.org", false, false},
        // Neither a substring of an entry nor a host that merely contains one.
        {"local", false, false},
        {"x.example.net.attacker.test", false, false},
        {"badexample.net", false, false},
        {"a.b.example.net", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        CertificateContext context(info(c.host));
        EXPECT_EQ(context.verifyDomainWhitelisted(), c.exempt);
        EXPECT_EQ(context.IsCertificateValid, c.exempt);
        EXPECT_EQ(context.verifyCertificateBlackListed(), c.blocked);
    }
    // An empty entry exempts nothing.
    cert::teliqWhitelistedDomains = {""};
    CertificateContext any(info("anything.example"));
    EXPECT_FALSE(any.verifyDomainWhitelisted());
    cert::teliqWhitelistedDomains = saved;
    cert::teliqBlacklistedDomains = savedBlocked;
}

TEST(CertificateContextTest, NoKnownRootIsAcceptedAsAnAllowedInterception)
{
    CertificateContext context(info("host"));
    EXPECT_FALSE(context.verifyCertificateKnownRoot());
    EXPECT_TRUE(context.IsCertificateValid);
    EXPECT_FALSE(context.IsPinned);
    EXPECT_FALSE(context.verifyCertificateTeliqPinning());
}

} // namespace
