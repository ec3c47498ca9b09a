#include "core/framework/LoginTelemetry.h"

#include "core/framework/CoreFramework.h"

#include "core/framework/FeedbackManager.h"
#include "core/runtime/FileUtils.h"
#include "core/runtime/Guid.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/StringUtils.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimeUtils.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace logintelemetry {

bool isCrashGuidFile(const std::string& name, const std::string& prefix)
{
    if (name.size() != prefix.size() + 36 || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (size_t i = 0; i < 36; ++i) {
        const char c = name[prefix.size() + i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return false;
        } else if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

std::string displayConfigValue(const std::string& displayConfiguration)
{
    const auto pieces = StringUtils::split(displayConfiguration, ';', true);
    std::vector<float> values;
    for (const auto& piece : pieces) {
        char* end = nullptr;
        errno = 0;
        const float value = std::strtof(piece.c_str(), &end);
        if (end == piece.c_str() || errno == ERANGE)
            break;
        values.push_back(value);
    }
    char first = 'A';
    for (float value : values) {
        if (value != 1.0f)
            first = 'B';
    }
    if (first == 'B') {
        for (float value : values) {
            if (value != std::floor(value))
                first = 'C';
        }
    }
    char second = 'A';
    if (pieces.size() > 1) {
        second = 'B';
        // Values read only; a piece that did not read leaves "B".
        if (values.size() == pieces.size()) {
            for (float value : values) {
                if (value != values.front())
                    second = 'C';
            }
        }
    }
    return std::string(1, first) + std::string(1, second) + "-" + displayConfiguration;
}

} // namespace logintelemetry

namespace {

const char* const kLoginRecord = "login_record";
const char* const kCrashInfoPrefix = "crash_info_";
const char* const kCrashLogPrefix = "crash_log_";

} // namespace

void CoreFramework::sendLoginTelemetry(bool startupSuccess, bool uploadLogs)
{
    auto telemetry = std::weak_ptr<ITelemetryService>(mTelemetryService).lock();
    if (!telemetry)
        return;
    telemetry->updateInteger(
        kLoginRecord, "", "login_time", static_cast<int32_t>(TimeUtils::getNowUTC() - mStartTime), false);
    telemetry->updateBoolean(kLoginRecord, "", "startup_success", startupSuccess, false);
    telemetry->updateString(kLoginRecord, "", "language_used", mOperatingSystemLanguage, false);
    telemetry->updateString(
        kLoginRecord, "", "display_config", logintelemetry::displayConfigValue(mDisplayConfiguration), false);
    telemetry->updateString(kLoginRecord, "", "norvane-client-installation-identifier", getInstallationId(), false);

    auto files = mFileUtils ? mFileUtils : std::make_shared<FileUtils>();
    const std::string folder = productFolder();
    const auto names = files->dirExists(folder) ? files->getFiles(folder) : std::vector<std::string>();
    for (const auto& name : names) {
        if (!logintelemetry::isCrashGuidFile(name, kCrashInfoPrefix))
            continue;
        const std::string path = folder + files->dirSeparator() + name;
        std::ifstream file(path);
        if (!file)
            continue;
        const teliq::guid id = teliq::guid::generateGuid();
        setCrashLogFeedbackId(id);
        std::vector<std::string> lines(10);
        for (auto& line : lines) {
            if (!std::getline(file, line))
                line.clear();
        }
        file.close();
        if (!files->remove(path)) {
            teliq::reportAssertion(__FILE__, __LINE__, __func__, "crashFileRemoved", std::string());
            continue;
        }
        auto node = telemetry->createEmptyNode();
        if (!node)
            continue;
        node->attachBoolean("crashed", true);
        node->attachString("crashed_product_version", lines[0]);
        node->attachString("crashed_feedback_id", id.toTeliqString());
        node->attachString("stacktrace", lines[2]);
        node->attachString("thread_context", lines[4]);
        node->attachString("exception_info", lines[5]);
        node->attachString("crash_type", lines[1]);
        node->attachString("crash_file_name", lines[6]);
        node->attachString("extra_stack_trace", lines[7]);
        node->attachString("crash_app_proc_type", lines[8]);
        node->attachString("crash_module_name", lines[9]);
        if (!lines[3].empty())
            node->attachString("application_lifecycle_state", lines[3]);
        telemetry->sendEvent(node, "Process", model::NONE, false, true, true, false);
        TELIQ_LOG(Info, "Reported a crash of the previous run.");
    }
    for (const auto& name : names) {
        if (!logintelemetry::isCrashGuidFile(name, kCrashLogPrefix))
            continue;
        const std::string path = folder + files->dirSeparator() + name;
        std::ifstream file(path);
        if (!file)
            continue;
        const std::string directory = name.substr(std::string(kCrashLogPrefix).size());
        std::string first;
        std::getline(file, first);
        file.close();
        if (!files->remove(path)) {
            teliq::reportAssertion(__FILE__, __LINE__, __func__, "logFileRemoved", std::string());
            continue;
        }
        auto node = telemetry->createEmptyNode();
        if (!node)
            continue;
        node->attachString("crashDirName", directory);
        node->attachString("log", first);
        telemetry->sendEvent(node, "DiagnosticLog", model::NONE, false, true, true, false);
    }
    teliq::guid crashId;
    {
        std::lock_guard lock(mIdentifiersMutex);
        crashId = mCrashLogFeedbackId;
    }
    if (!crashId.isNull() && uploadLogs) {
        TELIQ_LOG(Debug, "Crash on prevous run detected. Sending logs for feedbackid " + crashId.toTeliqString());
        std::weak_ptr<CoreFramework> weakSelf = shared_from_this();
        if (mFeedbackManager) {
            mFeedbackManager->sendFeedbackLogs(
                crashId, [weakSelf](const teliq::guid& id, const FeedbackResult& result) {
                    auto self = weakSelf.lock();
                    if (!self)
                        return;
                    if (self->mFeedbackManager)
                        self->mFeedbackManager->sendTelemetryForFeedbackLogs(id, result, "crash", "N/A");
                    if (result != FeedbackSuccess)
                        TELIQ_LOG(
                            Error, "Failed to upload logs following a crash for feedbackId:" + id.toTeliqString());
                    else
                        TELIQ_LOG(Info, "Logs uploaded following crash for feedbackId:" + id.toTeliqString());
                });
        }
    }
    telemetry->markEventSubmittable(kLoginRecord, "", true, true, false);
}
