// Feedback against the stand-in: the log bundle zipped and uploaded with its
// metadata, the outcome as a notification and as the feedback record, each
// failure with its result, the call-log upload and the help-desk links.
#include "FrameworkTestSupport.h"

#include "core/constants/CallErrorTelemetry.h"
#include "core/constants/SystemUtils.h"
#include "core/framework/BasicServices.h"
#include "core/framework/FeedbackManager.h"
#include "core/framework/ZipUtils.h"
#include "core/model/AuxiliaryDevice.h"
#include "core/network/TeliqStatusUtils.h"

#include <cstdio>
#include <fstream>
#include <variant>

using namespace fwtest;

namespace {

class FeedbackListener : public Listener {
public:
    void onFeedbackFileUploadSuccesful() override { add("uploaded"); }
    void onFeedbackFileUploadFailed(teliq::guid id) override { add("uploadFailed:" + id.toTeliqString()); }
    void onFeedbackRequestDeskUrlSuccesful(std::string url) override
    {
        {
            std::lock_guard lock(mLinksMutex);
            mLinks.push_back(url);
        }
        add("link");
    }
    std::vector<std::string> links()
    {
        std::lock_guard lock(mLinksMutex);
        return mLinks;
    }

private:
    std::mutex mLinksMutex;
    std::vector<std::string> mLinks;

public:
    void onFeedbackRequestDeskUrlFailed() override { add("linkFailed"); }
};

void writeFile(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

// The names an archive holds, from the zip program's own lister.
std::vector<std::string> zipEntries(const std::vector<unsigned char>& bytes)
{
    const std::string path = home().root + "/listed.zip";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::vector<std::string> names;
    FILE* pipe = ::popen(("/usr/bin/unzip -Z1 '" + path + "'").c_str(), "r");
    if (!pipe)
        return names;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string name = line;
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
            name.pop_back();
        names.push_back(name);
    }
    ::pclose(pipe);
    std::filesystem::remove(path);
    return names;
}

std::vector<unsigned char> fromBase64(const std::string& text)
{
    auto bytes = utility::conversions::from_base64(text);
    return {bytes.begin(), bytes.end()};
}

// A paired room device is selected: its logs are asked for under the same id.
class RoomDeviceService : public BasicAuxiliaryDeviceService {
public:
    std::shared_ptr<model::AuxiliaryDevice> getSelectedAuxiliaryDevice() override
    {
        return std::make_shared<model::AuxiliaryDevice>(teliq::guid("0a1b2c3d-0000-4000-8000-00000000d001"),
            teliq::guid(), "Room", "", "", model::AUXILIARY_DEVICE_ORRANDEL, true, false);
    }
};

class RoomDeviceFramework : public CoreFramework {
public:
    std::shared_ptr<IAuxiliaryDeviceService> createAuxiliaryDeviceService() override
    {
        (void)shared_from_this();
        return std::make_shared<RoomDeviceService>();
    }
};

struct Feedback : ::testing::Test {
    localcloud::LocalCloud& cloud = localcloud::LocalCloud::instance();
    ScopedLogCapture logs;
    std::shared_ptr<FeedbackListener> listener = std::make_shared<FeedbackListener>();
    std::shared_ptr<CoreFramework> framework;

    void SetUp() override
    {
        cloud.reset();
        std::error_code ignored;
        std::filesystem::remove_all(home().dataFolder(), ignored);
        framework = startFramework(std::make_shared<RoomDeviceFramework>());
        ASSERT_TRUE(framework);
        framework->registerCallback(listener);
        const std::string email = "feedback@example.com";
        cloud.createUser(email);
        ASSERT_EQ(signIn(framework, email), 0);
    }
    void TearDown() override
    {
        if (framework)
            framework->exit(false);
    }
    std::shared_ptr<model::TelemetryEventContext> feedbackRecord()
    {
        auto telemetry
            = std::dynamic_pointer_cast<BasicTelemetryService>(framework->getTelemetryService().get_shared());
        return telemetry ? telemetry->record(FeedbackRecord::recordName, "") : nullptr;
    }
    web::json::value uploads() { return cloud.admin("GET", "/admin/feedback").at("uploads"); }
};

// The latest text under the key (the test's telemetry service keeps every write).
std::string stringAt(const model::TelemetryEventNode& node, const std::string& key)
{
    std::string found = "<none>";
    for (const auto& [name, value] : node.fields()) {
        if (name == key && std::holds_alternative<std::string>(value))
            found = std::get<std::string>(value);
    }
    return found;
}

} // namespace

TEST_F(Feedback, UserFeedbackUploadsTheZippedLogsWithTheLastCallsMetadata)
{
    const std::string logs = home().logFolder();
    writeFile(logs + "/media/" + SystemUtils::getTeliqLogParts()[1], "media part");
    writeFile(logs + "/callLogs/call1.log", "call log");
    std::filesystem::create_directories(logs + "/callLogs/nested");
    writeFile(logs + "/callLogs/nested/deeper.log", "not taken");
    const std::string callId = "0a1b2c3d-0000-4000-8000-000000000001";
    framework->setValue(LastCallInfo::LastCallId, callId, true, LocalSetting);
    framework->setValue(LastCallInfo::LastCallTimestamp, "2026-12-18T01:00:00.000Z", true, LocalSetting);

    const teliq::guid id = framework->UploadLogsForUserFeedback();
    ASSERT_FALSE(id.isNull());
    ASSERT_TRUE(listener->waitFor("uploaded"));
    const std::string idText = id.toTeliqString();

    auto listed = uploads();
    ASSERT_EQ(listed.size(), 1u);
    const auto& upload = listed.at(0);
    EXPECT_EQ(upload.at("file").as_string(), idText + "_FB.zip");
    const auto& metadata = upload.at("metadata");
    EXPECT_EQ(metadata.at("feedbackId").as_string(), idText);
    EXPECT_EQ(metadata.at("vantorId").as_string(), callId);
    EXPECT_EQ(metadata.at("callStart").as_string(), "2026-12-18T01:00:00.000Z");
    EXPECT_FALSE(metadata.has_field("correlationId"));

    // The room device was asked for its logs under the same id (beside the
    // upload, answered on its own).
    ASSERT_TRUE(this->logs.capture->waitFor("Successfully uploaded TP logs for deviceId: "));
    const auto devices = cloud.admin("GET", "/admin/feedback").at("deviceRequests");
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices.at(0).at("device").as_string(), "0a1b2c3d-0000-4000-8000-00000000d001");
    EXPECT_EQ(devices.at(0).at("body").at("feedbackId").as_string(), idText);
    EXPECT_EQ(devices.at(0).at("body").at("vantorUrl").as_string(), callId);
    EXPECT_EQ(devices.at(0).at("body").at("callStart").as_string(), "2026-12-18T01:00:00.000Z");

    const auto names = zipEntries(fromBase64(upload.at("bodyBase64").as_string()));
    auto has = [&names](const std::string& name) { return std::find(names.begin(), names.end(), name) != names.end(); };
    EXPECT_TRUE(has(idText + "/current_log.txt")) << names.size();
    EXPECT_TRUE(has(idText + "/media/" + SystemUtils::getTeliqLogParts()[1]));
    EXPECT_TRUE(has(idText + "/callLogs/call1.log"));
    EXPECT_FALSE(has(idText + "/callLogs/nested/deeper.log"));

    // Neither the bundle folder nor the archive stays.
    EXPECT_FALSE(std::filesystem::exists(logs + "/" + idText));
    EXPECT_FALSE(std::filesystem::exists(logs + "/" + idText + "_FB.zip"));

    auto record = feedbackRecord();
    ASSERT_TRUE(record);
    ASSERT_TRUE(record->eventTree);
    EXPECT_EQ(stringAt(*record->eventTree, FeedbackRecord::feedbackId), idText);
    EXPECT_EQ(stringAt(*record->eventTree, FeedbackRecord::uploadResult), "success");
    EXPECT_EQ(stringAt(*record->eventTree, FeedbackRecord::uploadSource), "user");
    EXPECT_EQ(stringAt(*record->eventTree, FeedbackRecord::uploadDestination), "desk");
    EXPECT_TRUE(record->submittable);
    // The upload address's capability token is not logged.
    for (const auto& line : this->logs.capture->lines())
        EXPECT_EQ(line.find("token="), std::string::npos) << line;

    // The next start removes archives an earlier run left, and only those.
    framework->exit(false);
    writeFile(logs + "/old_FB.zip", "left over");
    writeFile(logs + "/_FB.zip", "no name before the ending");
    std::filesystem::create_directories(logs + "/folder_FB.zip");
    framework = startFramework(std::make_shared<CoreFramework>());
    ASSERT_TRUE(framework);
    EXPECT_FALSE(std::filesystem::exists(logs + "/old_FB.zip"));
    EXPECT_TRUE(std::filesystem::exists(logs + "/_FB.zip"));
    EXPECT_TRUE(std::filesystem::exists(logs + "/folder_FB.zip"));
    std::filesystem::remove(logs + "/_FB.zip");
    std::filesystem::remove(logs + "/folder_FB.zip");
}

TEST_F(Feedback, EachFailedStepReportsItsResultOnceAndLeavesNoArchive)
{
    struct Case {
        const char* failure;
        const char* result;
    };
    const Case cases[] = {
        {R"({"path": "/fennox/admin/api/v1/logs/url", "status": 500, "times": 1})", "url-failed"},
        {R"({"path": "/fennox/admin/api/v1/logs/url", "json": {"logFilename": "x"}, "times": 1})", "url-failed"},
        {R"({"path_prefix": "/feedback/uploads/", "status": 500, "times": 1})", "upload-failed"},
        {R"({"path": "/fennox/admin/api/v1/logs/meta", "status": 500, "times": 1})", "metadata-failed"},
    };
    framework->setValue("feedback-via-email", "1", true, LocalSetting);
    int failures = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        cloud.addFailure(web::json::value::parse(c.failure));
        const teliq::guid id = framework->UploadLogsForUserFeedback();
        ASSERT_TRUE(listener->waitFor("uploadFailed:" + id.toTeliqString()));
        ++failures;
        auto record = feedbackRecord();
        ASSERT_TRUE(record && record->eventTree);
        EXPECT_EQ(stringAt(*record->eventTree, FeedbackRecord::uploadResult), c.result);
        EXPECT_EQ(stringAt(*record->eventTree, FeedbackRecord::uploadDestination), "email");
        EXPECT_FALSE(std::filesystem::exists(home().logFolder() + "/" + id.toTeliqString() + "_FB.zip"));
        EXPECT_FALSE(std::filesystem::exists(home().logFolder() + "/" + id.toTeliqString()));
    }
    EXPECT_EQ(listener->count("uploaded"), 0);

    // A zip program that fails: "zipping-failed", nothing left behind.
    const std::string saved = ZipUtils::zipProgram;
    ZipUtils::zipProgram = "/bin/false";
    framework->UploadLogsForUserFeedbackWithId(teliq::guid("0a1b2c3d-0000-4000-8000-0000000000ff"));
    ASSERT_TRUE(listener->waitFor("uploadFailed:0a1b2c3d-0000-4000-8000-0000000000ff"));
    ZipUtils::zipProgram = saved;
    auto record = feedbackRecord();
    ASSERT_TRUE(record && record->eventTree);
    EXPECT_EQ(stringAt(*record->eventTree, FeedbackRecord::uploadResult), "zipping-failed");
    EXPECT_EQ(stringAt(*record->eventTree, FeedbackRecord::uploadSource), "crash");
    EXPECT_EQ(stringAt(*record->eventTree, FeedbackRecord::uploadDestination), "N/A");
    EXPECT_FALSE(std::filesystem::exists(home().logFolder() + "/0a1b2c3d-0000-4000-8000-0000000000ff"));
}

TEST_F(Feedback, CallLogsGoUpUnzippedUnderTheirNameAndStay)
{
    const std::string path = home().root + "/a-call.log";
    writeFile(path, "call log text");
    Outcome<int> refused;
    // Without a last call the upload stops and answers nothing.
    framework->uploadCallLogs(path, false, [&refused](const teliq::guid&, const FeedbackResult& r) { refused.set(r); });
    ASSERT_TRUE(logs.capture->waitFor("Can't send call logs as callId["));
    EXPECT_EQ(refused.count(), 0u);

    framework->setValue(LastCallInfo::LastCallId, "not-a-guid", true, LocalSetting);
    framework->setValue(LastCallInfo::LastCallTimestamp, "T0", true, LocalSetting);
    framework->setValue(LastCallInfo::LastTrackingId, "R", true, LocalSetting);
    framework->setValue(LastCallInfo::LastCallCorrelationId, "C", true, LocalSetting);
    for (const bool named : {false, true}) {
        Outcome<int> done;
        teliq::guid reported;
        framework->uploadCallLogs(path, named, [&done, &reported](const teliq::guid& id, const FeedbackResult& r) {
            reported = id;
            done.set(r);
        });
        ASSERT_TRUE(done.wait());
        EXPECT_EQ(done.value(), FeedbackSuccess);
        auto listed = uploads();
        const auto& upload = listed.at(listed.size() - 1);
        EXPECT_EQ(upload.at("file").as_string(),
            named ? "not-a-guid_T0_R_" + reported.toTeliqString() + ".log" : std::string("a-call.log"));
        EXPECT_EQ(fromBase64(upload.at("bodyBase64").as_string()).size(), std::string("call log text").size());
        // A call id that is no guid gives no "vantorId".
        EXPECT_FALSE(upload.at("metadata").has_field("vantorId"));
        EXPECT_EQ(upload.at("metadata").at("correlationId").as_string(), "C");
    }
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(Feedback, HelpDeskLinksComeFromTheServiceOrTheCoBranding)
{
    framework->requestFeedbackByDesk(teliq::guid::generateGuid(), "de", "desktop");
    ASSERT_TRUE(listener->waitFor("link"));
    framework->requestSupportByDeskHelp("de");
    ASSERT_TRUE(listener->waitFor("link", 2));
    const auto got = listener->links();
    EXPECT_EQ(got.at(0).rfind("https://help.localcloud.invalid/feedback/", 0), 0u) << got.at(0);
    EXPECT_EQ(got.at(1), "https://help.localcloud.invalid/support?lang=en");
    const auto links = cloud.admin("GET", "/admin/feedback").at("links");
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links.at(0).at("body").at("appVersion").as_string(), "1.2.3");
    EXPECT_EQ(links.at(0).at("body").at("languageCode").as_string(), "de");
    EXPECT_EQ(links.at(0).at("body").at("appType").as_string(), "desktop");

    // An answer without "url", and a failed one: no link is passed on.
    cloud.addFailure(
        web::json::value::parse(R"({"path": "/conversation/api/v1/users/deskSupportUrl", "json": {}, "times": 1})"));
    framework->requestSupportByDeskHelp("en");
    ASSERT_TRUE(listener->waitFor("linkFailed"));
    cloud.addFailure(web::json::value::parse(
        R"({"path": "/conversation/api/v1/users/deskFeedbackUrl", "status": 502, "times": 1})"));
    framework->requestFeedbackByDesk(teliq::guid::generateGuid(), "en", "desktop");
    ASSERT_TRUE(listener->waitFor("linkFailed", 2));
    EXPECT_EQ(listener->links().size(), 2u);

    // The status page: the stand-in's.
    const std::string savedStatus = statusUri;
    statusUri = cloud.baseUrl() + "/index.json";
    Outcome<bool> status;
    framework->checkTeliqCloudStatus([&status](const std::vector<TeliqStatus>&, const std::vector<TeliqCloudIncident>&,
                                         bool read) { status.set(read); });
    const bool answered = status.wait();
    statusUri = savedStatus;
    ASSERT_TRUE(answered);
    EXPECT_TRUE(status.value());
    EXPECT_EQ(status.count(), 1u);
}
