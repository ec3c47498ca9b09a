// The certificate policy over the stand-in's test CA: pinned, unpinned,
// exempt and refused chains, and the exempt-host rule.
#include "HttpTestSupport.h"
#include "NetworkTestSupport.h"

#include "core/network/CertificateContext.h"
#include "core/network/CertificateTables.h"
#include "core/network/CertificateUtils.h"
#include "core/network/NetworkTelemetry.h"
#include "core/network/ProxyManager.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>

using namespace network;
using namespace nettest;

namespace {

std::vector<unsigned char> caDer(const std::string& path)
{
    std::vector<unsigned char> der;
    FILE* file = fopen(path.c_str(), "r");
    if (!file)
        return der;
    X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
    fclose(file);
    if (!certificate)
        return der;
    const int length = i2d_X509(certificate, nullptr);
    der.resize(static_cast<size_t>(std::max(length, 0)));
    unsigned char* out = der.data();
    i2d_X509(certificate, &out);
    X509_free(certificate);
    return der;
}

// Saves the five tables and puts them back after the test.
struct Tables {
    Tables()
        : pins(cert::teliqPublicKeys)
        , roots(cert::certificateKnownRoots)
        , blocked(cert::certificateSha256BlackList)
        , exempt(cert::teliqWhitelistedDomains)
        , blockedDomains(cert::teliqBlacklistedDomains)
    {
        cert::teliqPublicKeys.clear();
        cert::certificateKnownRoots.clear();
        cert::certificateSha256BlackList.clear();
        cert::teliqWhitelistedDomains.clear();
        cert::teliqBlacklistedDomains.clear();
    }
    ~Tables()
    {
        cert::teliqPublicKeys = pins;
        cert::certificateKnownRoots = roots;
        cert::certificateSha256BlackList = blocked;
        cert::teliqWhitelistedDomains = exempt;
        cert::teliqBlacklistedDomains = blockedDomains;
    }
    std::vector<std::string> pins, roots, blocked, exempt, blockedDomains;
};

struct Policy : ::testing::Test {
    localcloud::LocalCloud& cloud = localcloud::LocalCloud::instance();
    Tables tables;
    std::vector<unsigned char> der = caDer(cloud.caFile());
    std::string sha256;
    std::string publicKey;

    void SetUp() override
    {
        ASSERT_FALSE(der.empty());
        auto probe = cert::CertificateUtils::verifyCertificateChain(chain("127.0.0.1", true));
        ASSERT_TRUE(probe->isChainReadWhole());
        sha256 = probe->certificates().at(0).mSha256;
        publicKey = probe->certificates().at(0).mPublicKey;
    }
    std::shared_ptr<cert::CertificateChainInfo> chain(const std::string& host, bool verified)
    {
        auto info = std::make_shared<cert::CertificateChainInfo>();
        info->hostName = host;
        info->certificateChain = {der};
        info->verified = verified;
        return info;
    }
};

} // namespace

TEST_F(Policy, VerdictsOverTheTestCa)
{
    const struct {
        const char* name;
        bool pin;
        bool knownRoot;
        bool block;
        bool exempt;
        bool valid;
        bool pinned;
    } cases[] = {
        {"pinned", true, true, false, false, true, true},
        {"known root without pin", false, true, false, false, false, false},
        {"unknown root without pin", false, false, false, false, true, false},
        {"exempt host", false, true, false, true, true, false},
        {"blocked though pinned and exempt", true, true, true, true, false, false},
    };
    for (const auto& c : cases) {
        cert::teliqPublicKeys = c.pin ? std::vector<std::string>{publicKey} : std::vector<std::string>{};
        cert::certificateKnownRoots = c.knownRoot ? std::vector<std::string>{sha256} : std::vector<std::string>{};
        cert::certificateSha256BlackList = c.block ? std::vector<std::string>{sha256} : std::vector<std::string>{};
        cert::teliqWhitelistedDomains = c.exempt ? std::vector<std::string>{"127.0.0.1"} : std::vector<std::string>{};
        auto context = cert::CertificateUtils::verifyCertificateChain(chain("127.0.0.1", true));
        EXPECT_EQ(context->IsCertificateValid, c.valid) << c.name;
        EXPECT_EQ(context->IsPinned, c.pinned) << c.name;
        EXPECT_EQ(context->IsBlackListed, c.block) << c.name;
    }
    // An empty chain is accepted only for an exempt host.
    auto empty = std::make_shared<cert::CertificateChainInfo>();
    empty->hostName = "127.0.0.1";
    empty->verified = true;
    cert::teliqWhitelistedDomains = {};
    EXPECT_FALSE(cert::CertificateUtils::verifyCertificateChain(empty)->IsCertificateValid);
}

TEST(ExemptHosts, ExactHostOrParentDomainAtALabelBoundary)
{
    const struct {
        std::string host;
        std::string entry;
        bool exempt;
    } cases[] = {
        {"region.teliq-cloud.net", "region.teliq-cloud.net", true},
        {"a.region.teliq-cloud.net", "region.teliq-cloud.net", true},
        {"xregion.teliq-cloud.net", "region.teliq-cloud.net", false},
        {"region.teliq-cloud.net.evil.example", "region.teliq-cloud.net", false},
        {"teliq-cloud.net", "region.teliq-cloud.net", false},
        {"x.cdn.teliq-cloud.net", ".cdn.teliq-cloud.net", true},
        {"cdn.teliq-cloud.net", ".cdn.teliq-cloud.net", true},
        {"localhost", "http://localhost", true},
        {"localhost.evil.example", "http://localhost", false},
        {"local", "http://localhost", false},
        {"LOCALHOST", "https://localhost:443/", true},
        {"anything.example", "", false},
        {"", "localhost", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cert::CertificateUtils::isHostExempt(c.host, c.entry), c.exempt) << c.host << " / " << c.entry;
}

TEST_F(Policy, PinningTelemetry)
{
    auto core = std::make_shared<FakeCore>();
    core->start();
    auto telemetry
        = std::make_shared<NetworkTelemetry>(teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)));
    // Refused: a failure report each time.
    cert::certificateKnownRoots = {sha256};
    auto refused = cert::CertificateUtils::verifyCertificateChain(chain("127.0.0.1", true));
    telemetry->reportCertPinningTelemetry(refused);
    telemetry->reportCertPinningTelemetry(refused);
    // Accepted without a pin: reported once a day.
    cert::certificateKnownRoots.clear();
    auto intercepted = cert::CertificateUtils::verifyCertificateChain(chain("127.0.0.1", true));
    ASSERT_TRUE(intercepted->IsCertificateValid);
    telemetry->reportCertPinningTelemetry(intercepted);
    telemetry->reportCertPinningTelemetry(intercepted);
    ASSERT_TRUE(core->telemetry->signal().waitFor(
        [&] { return core->telemetry->pinningFailures().size() == 2 && core->telemetry->events().size() == 1; }));
    const auto event = core->telemetry->events().at(0);
    EXPECT_EQ(event.type, "CertPinningMITMAllowed");
    EXPECT_EQ(event.fields.at(0).first, "domainName");
    EXPECT_EQ(std::get<std::string>(event.fields.at(0).second), "example.com");
    EXPECT_EQ(event.json.at(0).first, "certificateInfo");
}

TEST_F(Policy, TheClientRefusesAKnownRootWithoutAPin)
{
    cloud.reset();
    setTrustedCaFile(cloud.caFile());
    auto auth = std::make_shared<network::test::StandInAuthenticationManager>(cloud);
    auto core = std::make_shared<FakeCore>();
    core->start();
    auto catalogue = std::make_shared<MicroServices>("");
    auto telemetry
        = std::make_shared<NetworkTelemetry>(teliq::handle<ICoreFramework>(std::shared_ptr<ICoreFramework>(core)));
    auto proxies = std::make_shared<ProxyManager>(teliq::handle<ICoreFramework>(), nullptr, nullptr);
    // A client of its own per case: a reused connection would skip the handshake.
    auto send = [&] {
        auto http = std::make_shared<HttpRequestManager>(catalogue, proxies, auth, telemetry, core->timers, false, "1");
        auto recorder = network::test::restRecorder();
        RestRequest request(GET, cloud.baseUrl() + "/v1/region", "", web::json::value::null(), {}, {});
        http->httpRestRequest(request, network::test::restCallback(recorder));
        EXPECT_TRUE(recorder->waitFinal());
        http->shutdown();
        return recorder->last();
    };
    cert::certificateKnownRoots = {sha256};
    cert::teliqPublicKeys = {publicKey};
    EXPECT_FALSE(send().errorHappened());
    cert::teliqPublicKeys.clear();
    auto refused = send();
    EXPECT_TRUE(refused.errorHappened());
    EXPECT_TRUE(refused.sslError());
}
