#include "core/framework/FeedbackManager.h"

#include "core/constants/CallErrorTelemetry.h"
#include "core/constants/SystemUtils.h"
#include "core/constants/TransferTelemetry.h"
#include "core/framework/ZipUtils.h"
#include "core/model/AuxiliaryDevice.h"
#include "core/model/IAuxiliaryDeviceService.h"
#include "core/network/INetworkManager.h"
#include "core/network/RestResponse.h"
#include "core/runtime/AdapterExtractUtilities.h"
#include "core/runtime/FileTransferUtils.h"
#include "core/runtime/FileUtils.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/NotificationHelper.h"
#include "core/runtime/RestRequest.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TimeUtils.h"

#include <atomic>

std::string FeedbackManager::helpDeskHost = "help.norvane.example";

namespace {

const std::string kArchiveEnding = "_FB.zip";
const std::string kHeader = "current_log_header.txt";

bool isJsonAnswer(const network::RestResponse& response)
{
    return response.dataType() == network::RestResponse::DataType::json;
}

// The address without its query: an upload address carries its capability
// token there.
std::string withoutQuery(const std::string& url)
{
    return url.substr(0, url.find_first_of("?#"));
}

} // namespace

std::string feedbackResultText(int32_t result)
{
    switch (result) {
    case FeedbackSuccess:
        return "success";
    case FeedbackUrlFailed:
        return "url-failed";
    case FeedbackDeskUrlFailed:
        return "desk-url-failed";
    case FeedbackTpUrlFailed:
        return "tp-url-failed";
    case FeedbackZippingFailed:
        return "zipping-failed";
    case FeedbackUploadFailed:
        return "upload-failed";
    case FeedbackMetadataFailed:
        return "metadata-failed";
    default:
        return "unknown-result";
    }
}

FeedbackManager::FeedbackManager(const teliq::handle<ICoreFramework>& coreFramework)
    : mCoreFramework(coreFramework)
{
    auto core = mCoreFramework.get_shared();
    mNetworkManager = core->getNetworkManager();
    mFileUtils = core->getFileUtils();
    if (!mFileUtils)
        mFileUtils = std::make_shared<FileUtils>();
    mTelemetryService = core->getTelemetryService();
    mLogSources = {ClientLogs, MediaLogs, EventChannelLogs, LauncherLog, CallLogs};
    mStatusUtils = std::make_shared<TeliqStatusUtils>(mNetworkManager, mCoreFramework);
}

void FeedbackManager::init()
{
    auto self = shared_from_this();
    std::weak_ptr<ITelemetryService> telemetry = mTelemetryService;
    if (auto registry
        = std::dynamic_pointer_cast<StringAssociativeNotificationHelper<ITelemetryServiceCallback>>(telemetry.lock())) {
        registry->registerCallback(
            std::static_pointer_cast<ITelemetryServiceCallback>(self), {FeedbackRecord::recordName});
    }
    mFileUtils->deleteAllFiles(mFileUtils->getLogDirectory(), kArchiveEnding);
}

std::string FeedbackManager::logPath(const std::string& name) const
{
    return mFileUtils->getLogDirectory() + mFileUtils->dirSeparator() + name;
}

std::string FeedbackManager::lastCallValue(const std::string& key)
{
    return mCoreFramework.get_shared()->getValue(key, nullptr);
}

// ---- Log bundle ----------------------------------------------------------------

std::string FeedbackManager::zipFiles(const std::string& feedbackId)
{
    TELIQ_LOG(Debug, "Creating the temp dir with with temp files with the feedbackId of: " + feedbackId);
    const std::string sep = mFileUtils->dirSeparator();
    const std::string bundle = logPath(feedbackId);
    const std::string archive = bundle + kArchiveEnding;
    if (mFileUtils->exists(archive)) {
        TELIQ_LOG(Error, "Zip file already exists: " + feedbackId);
        return archive;
    }
    mFileUtils->mkdir(bundle);
    const auto parts = SystemUtils::getTeliqLogParts();
    const auto lastRunParts = SystemUtils::getLastRunTeliqLogParts();
    for (const auto source : mLogSources) {
        switch (source) {
        case ClientLogs:
            copyFiles(parts, "", bundle);
            copyFiles(lastRunParts, "", bundle);
            copyFiles({kHeader}, "", bundle);
            copyFiles({"last_run_" + kHeader}, "", bundle);
            copyFiles({SystemUtils::teliqCoutLogName}, "", bundle);
            copyFiles({SystemUtils::lastRunTeliqCoutLogName}, "", bundle);
            break;
        case MediaLogs:
            copyHelperLogs("media", bundle);
            break;
        case EventChannelLogs:
            copyHelperLogs("halcyn", bundle);
            break;
        case LauncherLog:
            copyFile(SystemUtils::macTeliqLaunchergName, logPath(SystemUtils::macTeliqLaunchergName),
                bundle + sep + SystemUtils::macTeliqLaunchergName);
            break;
        case CallLogs: {
            const std::string from = logPath("callLogs");
            const std::string to = bundle + sep + "callLogs";
            if (mFileUtils->dirExists(from)) {
                for (const auto& name : mFileUtils->getFiles(from)) {
                    mFileUtils->mkdirIfNotExists(to);
                    copyFile(name, from + sep + name, to + sep + name);
                }
            }
            break;
        }
        }
    }
    TELIQ_LOG(Debug, "Going to zip temp dir: " + feedbackId);
    if (!ZipUtils::zip(bundle, archive)) {
        TELIQ_LOG(Error, "Failed to zip the temp dir: " + feedbackId + ", doing cleanup of temp dir.");
        removeTempFiles(feedbackId);
        mFileUtils->remove(archive);
        return {};
    }
    removeTempFiles(feedbackId);
    TELIQ_LOG(Debug, "Successfully ziped the temp dir: " + feedbackId);
    return archive;
}

void FeedbackManager::copyHelperLogs(const std::string& subFolder, const std::string& bundle)
{
    const std::string sep = mFileUtils->dirSeparator();
    const auto parts = SystemUtils::getTeliqLogParts();
    for (const auto& part : parts) {
        if (!mFileUtils->exists(logPath(subFolder) + sep + part))
            continue;
        const std::string destination = bundle + sep + subFolder;
        mFileUtils->mkdir(destination);
        copyFiles(parts, subFolder, destination);
        copyFiles(SystemUtils::getLastRunTeliqLogParts(), subFolder, destination);
        copyFiles({kHeader}, subFolder, destination);
        copyFiles({"last_run_" + kHeader}, subFolder, destination);
        return;
    }
}

void FeedbackManager::copyFiles(
    const std::vector<std::string>& names, const std::string& subFolder, const std::string& destination)
{
    const std::string sep = mFileUtils->dirSeparator();
    for (const auto& name : names) {
        const std::string source = subFolder.empty() ? logPath(name) : logPath(subFolder) + sep + name;
        if (mFileUtils->exists(source))
            copyFile(name, source, destination + sep + name);
    }
}

void FeedbackManager::copyFile(const std::string& name, const std::string& source, const std::string& destination)
{
    if (mFileUtils->exists(source) && !mFileUtils->copyFile(source, destination))
        TELIQ_LOG(Error, "Failed copy file: " + name + " into folder to be zipped.");
}

void FeedbackManager::removeTempFiles(const std::string& feedbackId)
{
    TELIQ_LOG(Debug, "Removing temp dir with the name of: " + feedbackId);
    const std::string sep = mFileUtils->dirSeparator();
    const std::string bundle = logPath(feedbackId);
    for (const auto source : mLogSources) {
        switch (source) {
        case ClientLogs:
            mFileUtils->deleteAllFiles(bundle, "");
            break;
        case MediaLogs:
        case EventChannelLogs: {
            const std::string folder = bundle + sep + (source == MediaLogs ? "media" : "halcyn");
            mFileUtils->deleteAllFiles(folder, "");
            mFileUtils->removeEmptyDir(folder);
            break;
        }
        case LauncherLog:
            mFileUtils->remove(bundle + sep + SystemUtils::macTeliqLaunchergName);
            break;
        case CallLogs: {
            const std::string folder = bundle + sep + "callLogs";
            if (mFileUtils->dirExists(folder)) {
                for (const auto& name : mFileUtils->getFiles(folder))
                    mFileUtils->remove(folder + sep + name);
                mFileUtils->removeEmptyDir(folder);
            }
            break;
        }
        }
    }
    mFileUtils->removeEmptyDir(bundle);
}

// ---- Uploads -------------------------------------------------------------------

teliq::guid FeedbackManager::sendFeedbackLogs(UploadCompletion completion)
{
    const teliq::guid id = teliq::guid::generateGuid();
    sendFeedbackLogs(id, std::move(completion));
    return id;
}

void FeedbackManager::sendFeedbackLogs(const teliq::guid& feedbackId, UploadCompletion completion)
{
    mStatusUtils->fetchTeliqStatus(
        [](const std::vector<TeliqStatus>&, const std::vector<TeliqCloudIncident>&, bool) {});
    if (feedbackId.isNull()) {
        TELIQ_LOG(Error, "Can't send feedback logs as feedbackId is empty.");
        return;
    }
    const std::string callId = lastCallValue(LastCallInfo::LastCallId);
    const std::string callStart = lastCallValue(LastCallInfo::LastCallTimestamp);
    const std::string correlationId = lastCallValue(LastCallInfo::LastCallCorrelationId);
    const std::string idText = feedbackId.toTeliqString();
    TELIQ_LOG(Info, "Feedback id is set to: " + idText);
    const std::string archiveName = idText + kArchiveEnding;
    TELIQ_LOG(Debug, "Requesting to upload a file with the name of: " + archiveName);

    std::weak_ptr<FeedbackManager> weakSelf = shared_from_this();
    getLogUploadUrl(archiveName,
        [weakSelf, feedbackId, callId, callStart, correlationId, completion](
            const std::string& logFileName, const std::string& uploadUrl, const FeedbackResult& result) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            if (result != FeedbackSuccess) {
                TELIQ_LOG(Error, "Failed to get url to upload client log files.");
                if (completion)
                    completion(feedbackId, result);
                return;
            }
            const std::string archive = self->zipFiles(feedbackId.toTeliqString());
            if (archive.empty()) {
                if (completion)
                    completion(feedbackId, FeedbackZippingFailed);
                return;
            }
            self->uploadFile(
                feedbackId, callId, callStart, correlationId, logFileName, uploadUrl, archive, true, completion);
        });

    // A paired room device is asked for its own logs under the same id.
    std::weak_ptr<IAuxiliaryDeviceService> devices = mCoreFramework.get_shared()->getAuxiliaryDeviceService();
    auto service = devices.lock();
    auto device = service ? service->getSelectedAuxiliaryDevice() : nullptr;
    if (device && device->getType() == model::AUXILIARY_DEVICE_ORRANDEL) {
        const teliq::guid deviceId = device->getId();
        uploadTpLogs(deviceId, feedbackId, callStart, teliq::guid(callId),
            [deviceId](const teliq::guid& id, const FeedbackResult& result) {
                if (result != FeedbackSuccess)
                    TELIQ_LOG(Error,
                        "Failed tp upload TP logs for deviceId: " + deviceId.toTeliqString()
                            + ", feedbackId: " + id.toTeliqString());
                else
                    TELIQ_LOG(Debug,
                        "Successfully uploaded TP logs for deviceId: " + deviceId.toTeliqString()
                            + ", feedbackId: " + id.toTeliqString());
            });
    }
}

teliq::guid FeedbackManager::sendCallLogs(const std::string& path, bool nameFromLastCall, UploadCompletion completion)
{
    const teliq::guid id = teliq::guid::generateGuid();
    sendCallLogs(id, path, nameFromLastCall, std::move(completion));
    return id;
}

void FeedbackManager::sendCallLogs(
    const teliq::guid& feedbackId, const std::string& path, bool nameFromLastCall, UploadCompletion completion)
{
    if (feedbackId.isNull()) {
        TELIQ_LOG(Error, "Can't send feedback logs as feedbackId is empty.");
        return;
    }
    const std::string idText = feedbackId.toTeliqString();
    TELIQ_LOG(Info, "Feedback id is set to: " + idText);
    const std::string callId = lastCallValue(LastCallInfo::LastCallId);
    const std::string callStart = lastCallValue(LastCallInfo::LastCallTimestamp);
    const std::string correlationId = lastCallValue(LastCallInfo::LastCallCorrelationId);
    if (callId.empty() || callStart.empty()) {
        TELIQ_LOG(Error,
            "Can't send call logs as callId[" + callId + "] or time stamp[" + (callStart.empty() ? "1" : "0")
                + " is empty");
        return;
    }
    const std::string name = nameFromLastCall
        ? callId + "_" + callStart + "_" + lastCallValue(LastCallInfo::LastTrackingId) + "_" + idText + ".log"
        : mFileUtils->getFileName(path);
    TELIQ_LOG(Info, "Requesting to upload a file with the name of: " + name);
    std::weak_ptr<FeedbackManager> weakSelf = shared_from_this();
    getLogUploadUrl(name,
        [weakSelf, feedbackId, path, callId, callStart, correlationId, completion](
            const std::string& logFileName, const std::string& uploadUrl, const FeedbackResult& result) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            if (result != FeedbackSuccess) {
                TELIQ_LOG(Error, "Failed to get url to upload client log files.");
                if (completion)
                    completion(feedbackId, result);
                return;
            }
            self->uploadFile(
                feedbackId, callId, callStart, correlationId, logFileName, uploadUrl, path, false, completion);
        });
}

void FeedbackManager::getLogUploadUrl(const std::string& fileName, UrlCompletion completion)
{
    web::json::value body = web::json::value::object();
    body["file"] = web::json::value::string(fileName);
    network::RestRequest request(network::POST, network::Admin, "logs/url", body, {}, {});
    request.eventName = "getLogUploadUrl";
    std::weak_ptr<FeedbackManager> weakSelf = shared_from_this();
    mNetworkManager.get_shared()->httpRestRequest(
        request, [weakSelf, completion](const network::RestResponse& response) {
            if (!weakSelf.lock() || !completion)
                return;
            std::string logFileName;
            std::string uploadUrl;
            if (response.errorHappened() || !isJsonAnswer(response)
                || !AdapterExtractUtilities::extract(response.json(), "logFilename", logFileName)
                || !AdapterExtractUtilities::extract(response.json(), "tempURL", uploadUrl)) {
                completion({}, {}, FeedbackUrlFailed);
                return;
            }
            completion(logFileName, uploadUrl, FeedbackSuccess);
        });
}

void FeedbackManager::uploadTpLogs(const teliq::guid& deviceId, const teliq::guid& feedbackId,
    const std::string& callStart, const teliq::guid& callId, UploadCompletion completion)
{
    web::json::value body = web::json::value::object();
    body["feedbackId"] = web::json::value::string(feedbackId.toTeliqString());
    body["vantorUrl"] = web::json::value::string(callId.toTeliqString());
    body["callStart"] = web::json::value::string(callStart);
    network::RestRequest request(network::POST, network::Tessil,
        "/spaces/" + deviceId.toTeliqString() + "/actions/request-logs/invoke", body, {}, {});
    mNetworkManager.get_shared()->httpRestRequest(
        request, [feedbackId, completion](const network::RestResponse& response) {
            if (completion)
                completion(feedbackId, response.errorHappened() ? FeedbackTpUrlFailed : FeedbackSuccess);
        });
}

void FeedbackManager::uploadFile(const teliq::guid& feedbackId, const std::string& callId, const std::string& callStart,
    const std::string& correlationId, const std::string& logFileName, const std::string& uploadUrl,
    const std::string& path, bool deleteAfter, UploadCompletion completion)
{
    std::weak_ptr<FeedbackManager> weakSelf = shared_from_this();
    const teliq::guid recordId = FileTransferUtils::initiateTelemetryRecord(
        mCoreFramework.get_shared()->getTelemetryService(), "feedback", FileTransferStatsRecord::feedbackEventType);
    network::DataTransferRequest request(uploadUrl, path, nullptr, network::DataTransferTelemetry{recordId, "", ""});
    auto report = [weakSelf, recordId](int32_t failed, uint64_t size) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        FileTransferUtils::DataTransferStats stats;
        stats.failed = failed;
        stats.fileSize = size;
        stats.recordId = recordId;
        FileTransferUtils::reportDataTransferTelemetry(self->mCoreFramework.get_shared()->getTelemetryService(), stats);
    };
    // The upload reports progress more than once; only its end answers, once.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    mNetworkManager.get_shared()->uploadContentFromFile(request,
        [weakSelf, feedbackId, callId, callStart, correlationId, logFileName, uploadUrl, path, deleteAfter, completion,
            report, ended](int, bool finished, const teliq::Result& result) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            const bool failed = result.errorHappened() || result.errorCode != 0;
            if ((failed || finished) && ended->exchange(true))
                return;
            const uint64_t size = self->mFileUtils->getFileSize(path);
            if (failed) {
                TELIQ_LOG(Error,
                    "There was an error uploading " + logFileName
                        + ". Error code: " + std::to_string(result.errorCode));
                if (deleteAfter)
                    self->mFileUtils->remove(path);
                report(1, size);
                if (completion)
                    completion(feedbackId, FeedbackUploadFailed);
                return;
            }
            if (!finished)
                return;
            TELIQ_LOG(Debug, "File " + logFileName + " uploaded to " + withoutQuery(uploadUrl));
            if (deleteAfter)
                self->mFileUtils->remove(path);
            web::json::value items = web::json::value::array();
            auto add = [&items](const std::string& key, const std::string& value) {
                web::json::value item = web::json::value::object();
                item["key"] = web::json::value::string(key);
                item["value"] = web::json::value::string(value);
                items[items.size()] = item;
            };
            add("feedbackId", feedbackId.toTeliqString());
            const teliq::guid call(callId);
            if (!call.isNull())
                add("vantorId", call.toTeliqString());
            if (!callStart.empty())
                add("callStart", callStart);
            if (!correlationId.empty())
                add("correlationId", correlationId);
            web::json::value body = web::json::value::object();
            body["data"] = items;
            body["filename"] = web::json::value::string(logFileName);
            self->setLogMetadata(feedbackId, logFileName, body, completion);
            report(0, size);
        });
}

void FeedbackManager::setLogMetadata(
    const teliq::guid& feedbackId, const std::string& logFileName, web::json::value& body, UploadCompletion completion)
{
    network::RestRequest request(network::POST, network::Admin, "logs/meta", body, {}, {});
    request.eventName = "setLogMetadata";
    std::weak_ptr<FeedbackManager> weakSelf = shared_from_this();
    mNetworkManager.get_shared()->httpRestRequest(
        request, [weakSelf, feedbackId, logFileName, completion](const network::RestResponse& response) {
            if (!weakSelf.lock())
                return;
            if (response.errorHappened()) {
                TELIQ_LOG(Error, "Failed to set the log metadata on Fennox for file: " + logFileName);
                if (completion)
                    completion(feedbackId, FeedbackMetadataFailed);
                return;
            }
            TELIQ_LOG(Debug, "Metadata on Fennox set for file: " + logFileName);
            if (completion)
                completion(feedbackId, FeedbackSuccess);
        });
}

// ---- Links and status ----------------------------------------------------------

namespace {

void answerLink(const network::RestResponse& response, const std::string& failedText, const std::string& parseText,
    const FeedbackManager::LinkCompletion& completion)
{
    if (response.errorHappened() || !isJsonAnswer(response)) {
        TELIQ_LOG(Error, failedText + FeedbackManager::helpDeskHost + ".");
        completion({}, FeedbackDeskUrlFailed);
        return;
    }
    std::string url;
    if (!AdapterExtractUtilities::extract(response.json(), "url", url)) {
        TELIQ_LOG(Error, parseText + FeedbackManager::helpDeskHost + ".");
        completion({}, FeedbackDeskUrlFailed);
        return;
    }
    completion(url, FeedbackSuccess);
}

} // namespace

void FeedbackManager::requestUrlLinkForDesk(const teliq::guid& feedbackId, const std::string& languageCode,
    const std::string& appType, const std::string& appVersion, LinkCompletion completion)
{
    if (!completion)
        return;
    auto network = mNetworkManager.get_shared();
    if (auto branding = network->getGoltryCoBrandingInformation(); branding && !branding->reportingSiteUrl.empty()) {
        completion(branding->reportingSiteUrl, FeedbackSuccess);
        return;
    }
    web::json::value body = web::json::value::object();
    body["feedbackId"] = web::json::value::string(feedbackId.toTeliqString());
    body["languageCode"] = web::json::value::string(languageCode);
    body["appType"] = web::json::value::string(appType);
    body["appVersion"] = web::json::value::string(appVersion);
    if (const std::string callId = lastCallValue(LastCallInfo::LastCallId); !callId.empty())
        body["vantorId"] = web::json::value::string(callId);
    network::RestRequest request(network::POST, network::Conversation, "users/deskFeedbackUrl", body, {}, {});
    request.eventName = "requestUrlLinkForDesk";
    std::weak_ptr<FeedbackManager> weakSelf = shared_from_this();
    network->httpRestRequest(request, [weakSelf, completion](const network::RestResponse& response) {
        if (weakSelf.lock())
            answerLink(response, "Failed to get url for ", "Failed to parse url for ", completion);
    });
}

void FeedbackManager::requestUrlLinkForDeskHelp(const std::string& languageCode, LinkCompletion completion)
{
    if (!completion)
        return;
    auto network = mNetworkManager.get_shared();
    if (auto branding = network->getGoltryCoBrandingInformation(); branding && !branding->helpUrl.empty()) {
        completion(branding->helpUrl, FeedbackSuccess);
        return;
    }
    web::json::value body = web::json::value::object();
    body["languageCode"] = web::json::value::string(languageCode);
    network::RestRequest request(network::GET, network::Conversation, "users/deskSupportUrl", body, {}, {});
    request.eventName = "requestUrlLinkForDeskHelp";
    std::weak_ptr<FeedbackManager> weakSelf = shared_from_this();
    network->httpRestRequest(request, [weakSelf, completion](const network::RestResponse& response) {
        if (weakSelf.lock())
            answerLink(response, "Failed to get url for help at ", "Failed to parse url for help at ", completion);
    });
}

void FeedbackManager::checkTeliqCloudStatus(TeliqStatusUtils::Callback callback)
{
    mStatusUtils->fetchTeliqStatus(std::move(callback));
}

// ---- Telemetry -----------------------------------------------------------------

void FeedbackManager::onCreateEvent(
    std::string recordType, std::string, std::shared_ptr<model::TelemetryEventContext> context)
{
    if (recordType != FeedbackRecord::recordName || !context)
        return;
    if (!context->eventTree)
        context->eventTree = std::make_shared<model::TelemetryEventNode>();
    for (const auto* key : {&FeedbackRecord::feedbackId, &FeedbackRecord::uploadResult, &FeedbackRecord::uploadSource,
             &FeedbackRecord::uploadDestination})
        context->eventTree->attachString(*key, "");
    context->submittable = false;
    context->eventType = FeedbackRecord::recordName;
}

void FeedbackManager::sendTelemetryForFeedbackLogs(const teliq::guid& feedbackId, const FeedbackResult& result,
    const std::string& source, const std::string& destination)
{
    auto telemetry = mTelemetryService.get_shared();
    const std::string& record = FeedbackRecord::recordName;
    telemetry->updateString(record, "", FeedbackRecord::feedbackId, feedbackId.toTeliqString(), false);
    telemetry->updateString(record, "", FeedbackRecord::uploadResult, feedbackResultText(result), false);
    telemetry->updateString(record, "", FeedbackRecord::uploadSource, source, false);
    telemetry->updateString(record, "", FeedbackRecord::uploadDestination, destination, false);
    telemetry->markEventSubmittable(record, "", false, true, false);
}
