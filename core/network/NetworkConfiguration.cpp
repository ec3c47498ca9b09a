#include "core/network/NetworkConfiguration.h"

#include "core/network/NetworkHosts.h"

namespace network {

const std::map<MicroService, MicroServiceDefaults> gMicroServiceDefaultsMap = {
    {Notifications, {"", TELIQ_SERVICE_URL("halcyn-a", "/v1"), "Notifications", "halcynWebsocket", false}},
    {Flags, {"userAppsServiceUrl", TELIQ_SERVICE_URL("corrum-a", "/user/api/v1/apps"), "Flags", "AppsService", true}},
    {Conversation,
        {"conversationServiceUrl", TELIQ_SERVICE_URL("conv-a", "/conversation/api/v1/"), "Conversation", "conversation",
            true}},
    {Encryption,
        {"encryptionServiceUrl", TELIQ_SERVICE_URL("encryption-a", "/encryption/api/v1"), "Message Encryption",
            "encryption", true}},
    {Avatar, {"avatarServiceUrl", TELIQ_SERVICE_URL("avatar-a", "/avatar/api/v1/"), "Avatar", "avatar", true}},
    {Admin, {"fennoxServiceUrl", TELIQ_SERVICE_URL("fennox-a", "/admin/api/v1"), "Admin", "fennox", true}},
    {Calendar,
        {"calendarServiceUrl", TELIQ_SERVICE_URL("calendar-a", "/calendar/api/v1"), "Calendar", "calendar", false}},
    {Files, {"filesServiceUrl", TELIQ_SERVICE_URL("files-api-a", "/v1"), "Attachments", "files", true}},
    {IdentityLookup,
        {"identityLookupServiceUrl", TELIQ_SERVICE_URL("conv-a", "/conversation/api/v1"), "Directory Service",
            "identityLookup", true}},
    {Mirolt, {"miroltServiceUrl", TELIQ_SERVICE_URL("mirolt-a", "/v1"), "Mirolt", "mirolt", false}},
    {CallLogging,
        {"stravenServiceUrl", TELIQ_SERVICE_URL("straven-a", "/straven/api/v1"), "Call Logging", "straven", true}},
    {TeliqCalls, {"vantorServiceUrl", TELIQ_SERVICE_URL("vantor-a", "/vantor/api/v1"), "Teliq Calls", "vantor", true}},
    {Metrics, {"metricsServiceUrl", TELIQ_SERVICE_URL("metrics-a", "/metrics/api/v1"), "Metrics", "metrics", false}},
    {Proximity, {"proximityServiceUrl", TELIQ_SERVICE_URL("vantor-a", "/vantor/api/v1"), "Proximity", "", false}},
    {Corrum, {"corrumServiceUrl", TELIQ_SERVICE_URL("corrum-a", "/corrum/api/v1"), "Corrum", "corrum", false}},
    {Room, {"roomServiceUrl", TELIQ_SERVICE_URL("tessil-a", "/tessil/api/v1"), "Room", "room", false}},
    {BrenlowFiles, {"brenlowFilesServiceUrl", TELIQ_SERVICE_URL("files-api-a", "/v1"), "BrenlowFiles", "", false}},
    {Istrel, {"istrelServiceUrl", TELIQ_SERVICE_URL("istrel-a", "/istrel/api/v1"), "Istrel", "istrel", false}},
    {ClientUpgrade,
        {"swupgradeServiceUrl", TELIQ_SERVICE_URL("client-upgrade-a", "/client-upgrade/api/v1"), "Client Upgrade",
            "swupgrade", false}},
    {DeviceRegistration,
        {"goltryServiceUrl", TELIQ_SERVICE_URL("goltry-a", "/goltry/api/v1/devices"), "Device Registration", "goltry",
            true}},
    {Search, {"nabrelServiceUrl", TELIQ_SERVICE_URL("nabrel-a", "/nabrel/api/v1/"), "Search", "nabrel", true}},
    {TeliqCalling,
        {"yarrikDiscoveryServiceUrl", TELIQ_SERVICE_URL("yarrik-a", "/yarrik/api/discovery/v1/clusters"),
            "Teliq Calling", "", true}},
    {Presence, {"oltrinServiceUrl", TELIQ_SERVICE_URL("oltrin-a", "/oltrin/api/v1/"), "Presence", "oltrin", false}},
    {Whiteboard, {"boardServiceUrl", TELIQ_SERVICE_URL("board-a", "/board/api/v1/"), "Whiteboard", "", true}},
    {Tessil, {"tessilServiceUrl", TELIQ_SERVICE_URL("tessil-a", "/tessil/api/v1"), "Tessil", "tessil", true}},
    {Feature, {"featureServiceUrl", TELIQ_SERVICE_URL("goltry-a", "/goltry/api/v1"), "Feature", "feature", true}},
    {Voicemail,
        {"voicemailServiceUrl", TELIQ_SERVICE_URL("voicemail-a", "/voicemail/api/v1/"), "Voicemail", "Voicemail",
            false}},
    {Pravel, {"pravelServiceUrl", TELIQ_SERVICE_URL("pravel-a", "/pravel/api/v1/"), "Pravel", "pravel", false}},
    {AclRead, {"aclServiceUrl", TELIQ_SERVICE_URL("acl-a", "/acl/api/v1/"), "Acl", "", true}},
    {Retention,
        {"retentionServiceUrl", TELIQ_SERVICE_URL("retention-a", "/retention/api/v1/"), "Retention", "retention",
            false}},
};

const std::map<MicroService, std::string> microServicesPingMap = {
    {Notifications, "https://hostname/v1"},
};

namespace config {
const std::string notesServiceHost = "notes-a." TELIQ_SERVICE_DOMAIN;
const std::string deviceManagementUrl = TELIQ_SERVICE_URL("dexor-a", "/dexor/api/v1");
} // namespace config

} // namespace network
