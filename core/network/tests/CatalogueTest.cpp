// The service catalogue and the host catalogue, offline: names, the
// bearer-token test, look-up by address, the update from a device record,
// host choice by priority and fail-over.
#include "core/network/MicroServices.h"
#include "core/network/NetworkConfiguration.h"
#include "core/network/NetworkManager.h"
#include "core/network/ReachabilityCheckAction.h"
#include "core/network/TeliqStatusUtils.h"
#include "core/network/UrlUtils.h"
#include "core/runtime/Hooks.h"

#ifndef _TURN_OFF_PLATFORM_STRING
#define _TURN_OFF_PLATFORM_STRING
#endif
#include <cpprest/base_uri.h>
#include <cpprest/json.h>

#include <gtest/gtest.h>

#include <limits>

#include <regex>
#include <set>

using namespace network;

namespace {

// Pins the random hook for one test.
struct FixedRandom {
    explicit FixedRandom(std::function<int32_t(int32_t, int32_t, bool)> draw)
        : saved(teliq::overrideable::g_randFunc)
    {
        teliq::overrideable::g_randFunc = std::move(draw);
    }
    ~FixedRandom() { teliq::overrideable::g_randFunc = saved; }
    std::function<int32_t(int32_t, int32_t, bool)> saved;
};

web::json::value parse(const std::string& text)
{
    return web::json::value::parse(text);
}

// A device record in host-catalogue mode: primary host p.example with hosts
// A and B (priority 1) and C (priority 2).
web::json::value hostCatalogRecord()
{
    return parse(R"({
        "webSocketUrl": "wss://ws.example:8443/v1/connect",
        "serviceHostMap": {
            "serviceLinks": {
                "conversation": "https://p.example:8443/conversation/api/v1/",
                "encryption": "https://p.example:8443/encryption/api/v1",
                "deviceManagement": "https://elsewhere.example/x"
            },
            "hostCatalog": {
                "p.example": [
                    {"host": "c.example", "priority": 2, "ttl": 30},
                    {"host": "a.example", "priority": 1},
                    {"host": "b.example", "priority": 1, "ttl": 10},
                    {"host": "never.example", "priority": -1}
                ]
            }
        }
    })");
}

std::string hostOfLookup(MicroServices2::MicroServicesImpl& catalog, const std::vector<std::string>& visited)
{
    return hostOf(catalog.hostLookup("https://p.example:8443/conversation/api/v1/x?q=1", visited));
}

} // namespace

TEST(ServiceCatalogue, BuiltInDefaults)
{
    MicroServices catalogue("");
    EXPECT_EQ(catalogue.entries().size(), 30u);
    EXPECT_EQ(catalogue.getAvailableServices(),
        (std::vector<MicroService>{Flags, Conversation, Encryption, Avatar, Admin, Files, IdentityLookup, CallLogging,
            TeliqCalls, DeviceRegistration, Search, TeliqCalling, Whiteboard, Tessil, Feature, AclRead}));
    EXPECT_EQ(catalogue.getServiceName(IdentityLookup), "Directory Service");
    EXPECT_EQ(catalogue.getServiceName(Integrations), "");
    EXPECT_EQ(catalogue.getServiceName(AclWrite), "");
    for (const auto& entry : catalogue.entries()) {
        ASSERT_EQ(entry.urls.size(), 1u);
        EXPECT_EQ(entry.urls[0].url, entry.defaultUrl);
        EXPECT_EQ(entry.urls[0].baseUrl, getBaseFromUrl(entry.defaultUrl));
    }
    EXPECT_EQ(catalogue.entries()[1].serviceCatalogName, "appsservice");
}

TEST(ServiceCatalogue, RegistrationAddressReplacesOnlyDeviceRegistration)
{
    MicroServices catalogue("https://reg.example:9000/goltry/api/v1");
    EXPECT_EQ(catalogue.getEndpointUrl(DeviceRegistration, false), "https://reg.example:9000/goltry/api/v1");
    EXPECT_EQ(
        catalogue.getEndpointUrl(DeviceRegistration, true), gMicroServiceDefaultsMap.at(DeviceRegistration).defaultUrl);
    EXPECT_EQ(catalogue.getEndpointUrl(Feature, false), gMicroServiceDefaultsMap.at(Feature).defaultUrl);
    EXPECT_NE(catalogue.dump().find("https://reg.example:9000/"), std::string::npos);
}

TEST(ServiceCatalogue, ServiceOfAnAddressIsFoundByItsBaseAsPrefix)
{
    MicroServices catalogue("");
    catalogue.updateServiceUrls(parse(R"({"webSocketUrl": "wss://ws.example/v1",
        "services": {"conversationServiceUrl": "https://conv.example/conversation/api/v1/",
                     "identityLookupServiceUrl": "https://conv.example/conversation/api/v1",
                     "vantorServiceUrl": "https://vantor.example/vantor/api/v1"}})"));
    const struct {
        std::string url;
        MicroService expected;
    } cases[] = {
        {"https://conv.example/conversation/api/v1/conversations", Conversation},
        {"https://conv.example/conversation/api/v1/identities", Conversation},
        {"https://vantor.example/anything", TeliqCalls},
        // A base met in a query or inside a longer host name is not the service's.
        {"https://evil.example/?next=https://conv.example/", Unknown},
        {"https://conv.example.evil.example/x", Unknown},
        {"http://conv.example/conversation/api/v1/", Unknown},
        {"not a url", Unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(catalogue.getMicroServiceFromUrl(c.url), c.expected) << c.url;
}

TEST(ServiceCatalogue, BearerTokenOnlyForTheCataloguesOwnHostsOverTls)
{
    MicroServices legacy("");
    legacy.updateServiceUrls(parse(R"({"webSocketUrl": "wss://ws.example/v1",
        "services": {"conversationServiceUrl": "https://conv.example:8443/conversation/api/v1/"}})"));
    MicroServices hosts("");
    hosts.updateServiceUrls(hostCatalogRecord());
    const std::string notes = config::notesServiceHost;
    const struct {
        std::string url;
        bool legacy;
        bool hosts;
    } cases[] = {
        {"https://conv.example:8443/conversation/api/v1/x", true, false},
        // Another port, another scheme, a sub-domain, a longer host: not the service.
        {"https://conv.example/conversation/api/v1/x", false, false},
        {"http://conv.example:8443/conversation/api/v1/x", false, false},
        {"https://a.conv.example:8443/x", false, false},
        {"https://conv.example.evil.example:8443/x", false, false},
        {"https://evil.example/?u=https://conv.example:8443/", false, false},
        // Host catalogue: a listed host (any priority or mark), a link's origin.
        {"https://b.example/any", false, true},
        {"https://never.example/any", false, true},
        {"https://p.example:8443/other/path", false, true},
        {"http://b.example/any", false, false},
        {"https://p.example/other/path", false, false},
        // The notes host exactly, never a sub-domain of it.
        {"https://" + notes + "/tasks", true, true},
        {"https://x." + notes + "/tasks", false, false},
        {"https://" + notes + ".evil.example/tasks", false, false},
        {"", false, false},
        {"::", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(legacy.isTeliqService(c.url), c.legacy) << c.url;
        EXPECT_EQ(hosts.isTeliqService(c.url), c.hosts) << c.url;
    }
}

TEST(ServiceCatalogue, LegacyUpdateOrdersAndRewrites)
{
    MicroServices catalogue("");
    catalogue.updateServiceUrls(parse(R"({
        "webSocketUrl": "https://ws2.example/v1",
        "serviceCollection": {"services": [
            {"serviceName": "Conversation", "logicalNames": ["c"], "serviceUrls": [
                {"baseUrl": "https://c1.example/v1", "priority": 1},
                {"baseUrl": "https://c2.example/v1", "priority": -1},
                {"baseUrl": "https://c0.example/v1"}]},
            {"serviceName": "halcynWebsocket", "logicalNames": [], "serviceUrls": [
                {"baseUrl": "https://ws.example/v1", "priority": 0}]},
            {"serviceName": "avatar", "serviceUrls": [{"baseUrl": "https://av.example/v1"}]}
        ]},
        "services": {"conversationServiceUrl": "https://c1.example/v1",
                     "encryptionServiceUrl": "https://enc.example/v1"}
    })"));
    auto entries = catalogue.entries();
    auto find = [&](MicroService service) {
        for (const auto& entry : entries)
            if (entry.service == service)
                return entry;
        return MicroServiceEntry{};
    };
    const auto conversation = find(Conversation);
    ASSERT_EQ(conversation.urls.size(), 2u);
    EXPECT_EQ(conversation.urls[0].url, "https://c0.example/v1");
    EXPECT_EQ(conversation.urls[1].url, "https://c1.example/v1");
    const auto notifications = find(Notifications);
    ASSERT_EQ(notifications.urls.size(), 2u);
    EXPECT_EQ(notifications.urls[0].url, "wss://ws.example/v1");
    EXPECT_EQ(notifications.urls[1].url, "https://ws2.example/v1");
    // Without "logicalNames" the avatar object is skipped: its list stays empty.
    EXPECT_TRUE(find(Avatar).urls.empty());
    EXPECT_EQ(catalogue.getEndpointUrl(Avatar, false), gMicroServiceDefaultsMap.at(Avatar).defaultUrl);
    ASSERT_EQ(find(Encryption).urls.size(), 1u);
    EXPECT_EQ(find(Encryption).urls[0].priority, std::numeric_limits<int32_t>::max());
}

TEST(ServiceCatalogue, LegacyEndpointChoiceAndFailOver)
{
    MicroServices catalogue("");
    catalogue.updateServiceUrls(parse(R"({"webSocketUrl": "wss://ws.example/v1",
        "serviceCollection": {"services": [{"serviceName": "conversation", "logicalNames": [], "serviceUrls": [
            {"baseUrl": "https://a.example/v1", "priority": 0},
            {"baseUrl": "https://b.example/v1", "priority": 0},
            {"baseUrl": "https://c.example/v1", "priority": 5}]}]}})"));
    std::set<std::string> seen;
    {
        FixedRandom first([](int32_t low, int32_t, bool) { return low; });
        seen.insert(catalogue.getEndpointUrl(Conversation, false));
    }
    {
        FixedRandom last([](int32_t, int32_t high, bool) { return high; });
        seen.insert(catalogue.getEndpointUrl(Conversation, false));
    }
    EXPECT_EQ(seen, (std::set<std::string>{"https://a.example/v1", "https://b.example/v1"}));

    catalogue.markFailed(Conversation, "https://a.example/v1/x");
    catalogue.markFailed(Conversation, "https://b.example/other");
    EXPECT_EQ(catalogue.getEndpointUrl(Conversation, false), "https://c.example/v1");
    EXPECT_EQ(catalogue.getUrlsToTry(Conversation),
        (std::vector<std::string>{"https://c.example/v1", "https://a.example/v1", "https://b.example/v1"}));
    // The last usable address failing starts over and counts a cycle.
    catalogue.markFailed(Conversation, "https://c.example/");
    EXPECT_EQ(catalogue.entries()[2].failedCycleCount, 1);
    EXPECT_EQ(catalogue.getUrlsToTry(Conversation).front(), "https://a.example/v1");
    EXPECT_EQ(catalogue.getEndpointUrl(Conversation, true), gMicroServiceDefaultsMap.at(Conversation).defaultUrl);
}

TEST(HostCatalogue, UpdateSortsHostsAndSetsLinks)
{
    MicroServices catalogue("");
    catalogue.updateServiceUrls(hostCatalogRecord());
    auto catalog = catalogue.getHostCatalog();
    ASSERT_TRUE(catalog);
    const auto& hosts = catalog->mHostCatalog.at("p.example");
    ASSERT_EQ(hosts.size(), 4u);
    EXPECT_EQ(hosts[0].host, "never.example");
    EXPECT_EQ(hosts[1].host, "a.example");
    EXPECT_EQ(hosts[1].ttl, -1);
    EXPECT_EQ(hosts[2].host, "b.example");
    EXPECT_EQ(hosts[3].host, "c.example");
    EXPECT_EQ(catalogue.getEndpointUrl(DeviceManagement, false), config::deviceManagementUrl);
    EXPECT_EQ(catalogue.getEndpointUrl(Notifications, false), "wss://ws.example:8443/v1/connect");
    EXPECT_EQ(catalogue.getEndpointUrl(Avatar, false), "");
    EXPECT_EQ(catalogue.getAvailableServices().size(), 18u);
    EXPECT_EQ(catalogue.getServiceName(AclWrite), "Acl");
    EXPECT_EQ(catalogue.getServiceName(BrenlowFiles), "");
    // A record without a host map returns to the entries.
    catalogue.updateServiceUrls(parse(R"({"webSocketUrl": "wss://ws.example/v1"})"));
    EXPECT_FALSE(catalogue.getHostCatalog());
    EXPECT_EQ(catalogue.getAvailableServices().size(), 16u);
}

TEST(HostCatalogue, LookupWalksTiersAndKeepsThePort)
{
    MicroServices catalogue("");
    catalogue.updateServiceUrls(hostCatalogRecord());
    auto catalog = catalogue.getHostCatalog();
    const std::string base = "https://p.example:8443/conversation/api/v1/x?q=1";
    {
        FixedRandom first([](int32_t low, int32_t, bool) { return low; });
        EXPECT_EQ(catalog->hostLookup(base, {}), "https://a.example:8443/conversation/api/v1/x?q=1");
    }
    {
        FixedRandom last([](int32_t, int32_t high, bool) { return high; });
        EXPECT_EQ(hostOfLookup(*catalog, {}), "b.example");
    }
    EXPECT_EQ(hostOfLookup(*catalog, {"https://a.example:8443/other"}), "b.example");
    EXPECT_EQ(hostOfLookup(*catalog, {"https://a.example/", "https://b.example/"}), "c.example");
    EXPECT_EQ(catalog->hostLookup(base, {"https://a.example/", "https://b.example/", "https://c.example/"}), "");
    // An address whose host has no list comes back whole, or empty when it was the first tried.
    EXPECT_EQ(catalog->hostLookup("https://x.example:1/p#f", {}), "https://x.example:1/p#f");
    EXPECT_EQ(catalog->hostLookup("https://x.example/p", {"https://y.example/"}), "https://x.example/p");
    EXPECT_EQ(catalog->hostLookup("https://x.example/p", {"https://x.example/q"}), "");
    EXPECT_THROW(catalog->hostLookup("https://bad host/", {}), std::exception);
}

TEST(HostCatalogue, MarkFailedSkipsAHostAndStartsOverWhenAllFailed)
{
    MicroServices catalogue("");
    catalogue.updateServiceUrls(hostCatalogRecord());
    auto catalog = catalogue.getHostCatalog();
    catalogue.markFailed(Conversation, "https://b.example/");
    EXPECT_EQ(hostOfLookup(*catalog, {"https://a.example/"}), "c.example");
    catalogue.markFailed(Conversation, "https://a.example/");
    catalogue.markFailed(Conversation, "https://c.example/");
    // Every usable host failed: all marks are cleared.
    FixedRandom first([](int32_t low, int32_t, bool) { return low; });
    EXPECT_EQ(hostOfLookup(*catalog, {}), "a.example");
}

TEST(HostCatalogue, ServiceOfAnAddressAndPingAddress)
{
    MicroServices catalogue("");
    catalogue.updateServiceUrls(hostCatalogRecord());
    EXPECT_EQ(catalogue.getMicroServiceFromUrl("https://b.example:8443/conversation/api/v1/?x=1"), Conversation);
    EXPECT_EQ(catalogue.getMicroServiceFromUrl("https://p.example:8443/conversation/api/v1/extra"), Unknown);
    FixedRandom first([](int32_t low, int32_t, bool) { return low; });
    EXPECT_EQ(catalogue.getEndpointPingUrl(Conversation, ""), "https://a.example:8443/conversation/api/v1/");
    EXPECT_EQ(catalogue.getEndpointPingUrl(Notifications, "ignored"), "https://ws.example:8443/v1");

    MicroServices legacy("");
    EXPECT_EQ(legacy.getEndpointPingUrl(Notifications, "wss://g.example/some/path"), "https://g.example/v1");
    EXPECT_EQ(legacy.getEndpointPingUrl(Notifications, ""), legacy.getEndpointUrl(Notifications, false));
    EXPECT_EQ(legacy.getEndpointPingUrl(Avatar, "https://g.example/"), legacy.getEndpointUrl(Avatar, false));
}

TEST(HostCatalogue, OverrideReplacesLinks)
{
    MicroServices catalogue("");
    catalogue.updateServiceUrls(hostCatalogRecord());
    catalogue.overrideMicroServices({{Avatar, "https://dev.example/avatar"}});
    EXPECT_EQ(catalogue.getEndpointUrl(Avatar, false), "https://dev.example/avatar");
    EXPECT_EQ(catalogue.getEndpointUrl(Conversation, false), "");
    EXPECT_TRUE(catalogue.getHostCatalog()->mHostCatalog.empty());

    MicroServices legacy("");
    legacy.overrideMicroServices({{Avatar, "https://dev.example/avatar"}});
    EXPECT_EQ(legacy.getEndpointUrl(Avatar, false), "https://dev.example/avatar");
    EXPECT_EQ(legacy.getEndpointUrl(Conversation, false), gMicroServiceDefaultsMap.at(Conversation).defaultUrl);
}

TEST(HostCatalogue, DumpIsCompactJson)
{
    MicroServices legacy("");
    const auto dump = web::json::value::parse(legacy.dump());
    EXPECT_EQ(dump.at("services").as_array().size(), 30u);
    EXPECT_EQ(legacy.dump().find(' '), legacy.dump().find("Message Encryption") + 7);
    MicroServices hosts("");
    hosts.updateServiceUrls(hostCatalogRecord());
    const auto hostDump = web::json::value::parse(hosts.dump());
    EXPECT_EQ(hostDump.at("serviceEntries").as_array().size(), 31u);
    EXPECT_EQ(hostDump.at("hostLookup").as_array().at(0).at("p.example").as_array().size(), 4u);
}

TEST(BuiltInAddresses, FixedPathsAndForms)
{
    auto pathOf = [](const std::string& url) { return web::uri(url).path(); };
    EXPECT_EQ(pathOf(NetworkManager::DefaultGoltryUrl), "/goltry/api/v1");
    EXPECT_EQ(NetworkManager::DefaultGoltryUrl, gMicroServiceDefaultsMap.at(Feature).defaultUrl);
    EXPECT_EQ(pathOf(NetworkManager::RegionDiscoveryUrl), "/v1/region");
    EXPECT_EQ(pathOf(FileSpaceReachabilityCheckAction::fileDownloadUrl), "/");
    EXPECT_EQ(pathOf(UpgradeReachabilityAction::upgradeEndpointUrl), "/TeliqDesktop-Windows-Gold/teliq_upgrade.txt");
    EXPECT_EQ(pathOf(AuthBrokerReachabilityCheckAction::authBrokerUrl), "/zorv/oauth2/v1/authorize");
    EXPECT_TRUE(std::regex_match(pathOf(AvatarSpaceReachabilityCheckAction::avatarDownloadUrl),
        std::regex("/V1~[0-9a-f]{32}~[A-Za-z0-9_=-]{24}~640")));
    EXPECT_EQ(pathOf(statusUri), "/index.json");
    EXPECT_EQ(incidentsUrl.substr(incidentsUrl.size() - 10), "/incidents");
    EXPECT_EQ(hostOf(statusUri), hostOf(incidentsUrl));
    EXPECT_EQ(TeliqStatusUtils::componentIds.size(), 7u);
    for (const auto& [service, row] : gMicroServiceDefaultsMap)
        EXPECT_EQ(web::uri(row.defaultUrl).scheme(), "https") << row.displayName;
    EXPECT_EQ(pathOf(config::deviceManagementUrl), "/dexor/api/v1");
}
