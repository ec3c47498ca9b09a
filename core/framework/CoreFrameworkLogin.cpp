// Sign-in flows, the end-user agreement, the sign-in page's address and the
// e-mail verification.
#include "core/framework/CoreFramework.h"

#include "core/model/Contact.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationService.h"
#include "core/network/LoginManager.h"
#include "core/network/RequestCompletionResult.h"
#include "core/runtime/FileUtils.h"
#include "core/runtime/ITelemetryService.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/StringUtils.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimerManager.h"
#include "core/store/IDataWarehouse.h"

#include <algorithm>
#include <cctype>

namespace {

std::string hashName(const std::string& text)
{
    uint64_t hash = 0;
    for (char c : text)
        hash = hash * 31 + static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(c)));
    return std::to_string(hash);
}

std::string normalisedEmail(const std::string& email)
{
    const auto first = email.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = email.find_last_not_of(" \t\r\n");
    std::string trimmed = email.substr(first, last - first + 1);
    std::transform(trimmed.begin(), trimmed.end(), trimmed.begin(),
        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return trimmed;
}

template <typename F> void callOnce(F& func, int code)
{
    if (func)
        func(code);
}

} // namespace

std::string CoreFramework::userDatabaseNameForEmail(const std::string& email)
{
    return hashName(normalisedEmail(email));
}

bool CoreFramework::beginLogin()
{
    if (mLoginRunning.exchange(true)) {
        TELIQ_LOG(Warn, "A sign-in is already running; this one is refused.");
        return false;
    }
    return true;
}

void CoreFramework::endLoginAttempt()
{
    mLoginRunning.store(false);
}

void CoreFramework::openUserDatabase(const std::string& userDatabaseName, std::function<void(bool, bool)> continuation)
{
    std::weak_ptr<CoreFramework> weakSelf = shared_from_this();
    mDataWarehouse->init(userDatabaseName, [weakSelf, continuation](bool ok, bool migrated) {
        if (weakSelf.lock())
            continuation(ok, migrated);
    });
}

void CoreFramework::attemptToLogin(std::function<void(bool, bool)> func)
{
    if (!func) {
        teliq::reportAssertion(__FILE__, __LINE__, __func__, "func != nullptr", std::string());
        return;
    }
    TELIQ_LOG(Info, "Attempting to login based on previously logged in credentials.");
    if (!beginLogin()) {
        func(false, false);
        return;
    }
    std::weak_ptr<CoreFramework> weakSelf = shared_from_this();
    mDataWarehouse->getPreviousUserAsync([weakSelf, func](const std::string& user, const teliq::Result& result) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        if (result.errorHappened())
            TELIQ_LOG(Error, "Could not read the previous user: " + result.message);
        if (user.empty()) {
            TELIQ_LOG(Debug, "Could not find previous user in the shared database.");
            self->endLoginAttempt();
            func(false, false);
            return;
        }
        TELIQ_LOG(Debug, "Found user configuration location.");
        self->openUserDatabase(user, [weakSelf, func](bool ok, bool migrated) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            if (!ok) {
                TELIQ_LOG(Error, "Failed to initialize data warehouse.");
                self->endLoginAttempt();
                self->fire([](const auto& listener) { listener->onCoreFrameworkInitialisationFailed(); });
                return;
            }
            self->fire([](const auto& listener) { listener->onDataWarehouseInitialized(); });
            self->onApplicationEventHappened(FeatureFlagsUpdated);
            const std::string single = self->mDataWarehouse->getRefreshToken();
            const auto pair = self->mDataWarehouse->getRefreshTokens();
            if (single.empty() && (pair.first.empty() || pair.second.empty())) {
                TELIQ_LOG(Debug, "Was not able to find token for the previous user.");
                self->endLoginAttempt();
                func(false, false);
                return;
            }
            TELIQ_LOG(Info, "Token found for previous user, continuing the login process without prompting the user.");
            func(true, migrated);
            self->mNetworkManager->initNetworkManager();
            if (auto telemetry = std::weak_ptr<ITelemetryService>(self->mTelemetryService).lock())
                telemetry->populateInternalInitialStateFromPersistencyAsync();
            auto conversation = std::weak_ptr<IConversationService>(self->mConversationService).lock();
            if (!conversation) {
                self->endLoginAttempt();
                return;
            }
            conversation->populateInternalInitialStateFromPersistencyAsync([weakSelf](int) {
                auto self = weakSelf.lock();
                if (!self)
                    return;
                self->initiateNetworkManagerLogin(std::string(), network::Token, [](int) {});
                if (self->mDataWarehouse->getValue("user-email").empty()) {
                    auto contacts = std::weak_ptr<IContactService>(self->mContactService).lock();
                    auto selfContact = contacts ? contacts->getSelfContact() : nullptr;
                    const std::string email = selfContact ? selfContact->getEmail() : std::string();
                    if (!email.empty())
                        self->mDataWarehouse->setValue("user-email", email, true, nullptr, true);
                }
            });
        });
    });
}

void CoreFramework::login(const std::string& authorizationCode, const std::string& email, std::function<void(int)> func)
{
    if (isTestApiVersion()) {
        fire([](const auto& listener) { listener->onCoreFrameworkInitialisationFailed(); });
        callOnce(func, kLoginRefused);
        return;
    }
    if (mLoggedIn.load()) {
        TELIQ_LOG(Warn, "Already signed in; the sign-in is refused.");
        callOnce(func, kLoginRefused);
        return;
    }
    if (!beginLogin()) {
        callOnce(func, kLoginRefused);
        return;
    }
    // One user, one database: the address is compared without regard to
    // case or surrounding blanks, but a database stored under the exact text
    // by an earlier version is still used.
    std::string name = userDatabaseNameForEmail(email);
    const std::string exact = hashName(email);
    if (exact != name && mFileUtils) {
        const std::string folder = mDatabasePath.empty() ? exact : mDatabasePath + mFileUtils->dirSeparator() + exact;
        if (mFileUtils->dirExists(folder))
            name = exact;
    }
    const std::string storedEmail = normalisedEmail(email);
    std::weak_ptr<CoreFramework> weakSelf = shared_from_this();
    openUserDatabase(name, [weakSelf, authorizationCode, storedEmail, func](bool ok, bool) mutable {
        auto self = weakSelf.lock();
        if (!self)
            return;
        if (!ok) {
            self->onUserDatabaseFailed();
            callOnce(func, kUserDatabaseUnavailable);
            return;
        }
        self->fire([](const auto& listener) { listener->onDataWarehouseInitialized(); });
        self->mDataWarehouse->setValue("user-email", storedEmail, true, nullptr, true);
        self->mNetworkManager->initNetworkManager();
        auto conversation = std::weak_ptr<IConversationService>(self->mConversationService).lock();
        if (!conversation) {
            self->endLoginAttempt();
            callOnce(func, kLoginRefused);
            return;
        }
        conversation->populateInternalInitialStateFromPersistencyAsync([weakSelf, authorizationCode, func](int) {
            if (auto self = weakSelf.lock())
                self->initiateNetworkManagerLogin(authorizationCode, network::AuthorizationCode, func);
        });
    });
}

void CoreFramework::loginWithAccessToken(
    const std::string& accessToken, const std::string& userDatabaseName, bool reportStartupCompleted)
{
    if (mLoggedIn.load() || !beginLogin())
        return;
    std::weak_ptr<CoreFramework> weakSelf = shared_from_this();
    openUserDatabase(userDatabaseName, [weakSelf, accessToken, reportStartupCompleted](bool ok, bool) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        if (!ok) {
            self->onUserDatabaseFailed();
            return;
        }
        self->fire([](const auto& listener) { listener->onDataWarehouseInitialized(); });
        self->mNetworkManager->initNetworkManager();
        auto conversation = std::weak_ptr<IConversationService>(self->mConversationService).lock();
        if (!conversation) {
            self->endLoginAttempt();
            return;
        }
        conversation->populateInternalInitialStateFromPersistencyAsync(
            [weakSelf, accessToken, reportStartupCompleted](int) {
                auto self = weakSelf.lock();
                if (!self)
                    return;
                self->initiateNetworkManagerLogin(accessToken, network::AccessToken, [](int) {});
                if (reportStartupCompleted)
                    self->fire([](const auto& listener) { listener->onApplicationStartupCompleted(); });
            });
    });
}

void CoreFramework::loginWithRefreshToken(
    const std::string& refreshToken, const std::string& userDatabaseName, std::function<void(int)> func)
{
    if (mLoggedIn.load() || !beginLogin()) {
        callOnce(func, kLoginRefused);
        return;
    }
    std::weak_ptr<CoreFramework> weakSelf = shared_from_this();
    openUserDatabase(userDatabaseName, [weakSelf, refreshToken, func](bool ok, bool) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        if (!ok) {
            self->onUserDatabaseFailed();
            callOnce(func, kUserDatabaseUnavailable);
            return;
        }
        self->fire([](const auto& listener) { listener->onDataWarehouseInitialized(); });
        self->mNetworkManager->initNetworkManager();
        self->initiateNetworkManagerLogin(refreshToken, network::Token, func);
    });
}

void CoreFramework::initiateNetworkManagerLogin(
    const std::string& credential, network::LoginMethod method, std::function<void(int)> func)
{
    updateApplicationLifecycle(logging_in, true);
    mRefreshTokenRefused.store(false);
    std::weak_ptr<CoreFramework> weakSelf = shared_from_this();
    mNetworkManager->login(credential, method, [weakSelf, method, func](int result) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        if (self->isApplicationExiting()) {
            self->endLoginAttempt();
            return;
        }
        if (result != 0 && method != network::Token) {
            TELIQ_LOG(Error, "Failed to authenticate based on the IDP authorization code.");
            self->endLoginAttempt();
            callOnce(func, result);
            return;
        }
        if (result != 0) {
            // The service answered and refused (a revoked refresh token, a
            // refused registration): the caller hears of it. Without any
            // answer the client is offline and starts with its stored data.
            const bool online = !self->mNetworkManager->getCloudAppsOAuthAccessToken().empty();
            if (self->mRefreshTokenRefused.load() || online) {
                TELIQ_LOG(Error, "The service refused the stored sign-in, code " + std::to_string(result) + ".");
                self->endLoginAttempt();
                callOnce(func, result);
                self->onApplicationEventHappened(ApplicationStartupFailed);
                return;
            }
            TELIQ_LOG(Warn,
                "The service could not be reached (code " + std::to_string(result)
                    + "); starting with the stored data.");
        }
        self->onLoginSucceeded(func);
    });
}

void CoreFramework::onLoginSucceeded(std::function<void(int)> func)
{
    mLoggedIn.exchange(true);
    updateApplicationLifecycle(logged_in, true);
    mDataWarehouse->storePreviousUserAsync();
    if (auto conversation = std::weak_ptr<IConversationService>(mConversationService).lock()) {
        conversation->syncDataRetentionPolicies();
        startRetentionTimers();
        sendLoginTelemetry(true);
    }
    for (const auto& service : services())
        service->onLoginComplete();
    TELIQ_LOG(Info, "Signed in.");
    endLoginAttempt();
    callOnce(func, 0);
}

void CoreFramework::startRetentionTimers()
{
    // A second sign-in in one process keeps the timers it has.
    if (mRetentionTimersStarted.exchange(true))
        return;
    std::weak_ptr<CoreFramework> weakSelf = shared_from_this();
    auto timers = getTimerManager();
    timers->create(kRetentionSyncFirstDelayMs, kDayMs, [weakSelf] {
        auto self = weakSelf.lock();
        if (auto conversation = self ? std::weak_ptr<IConversationService>(self->mConversationService).lock() : nullptr)
            conversation->syncDataRetentionPolicies();
    });
    timers->create(kDayMs, kDayMs, [weakSelf] {
        auto self = weakSelf.lock();
        if (auto conversation = self ? std::weak_ptr<IConversationService>(self->mConversationService).lock() : nullptr)
            conversation->deleteDataForRetention();
    });
}

// ---- Agreement, sign-in page, e-mail verification ---------------------------

void CoreFramework::checkForEulaAcceptance(std::function<void(bool)> func)
{
    if (!mDataWarehouse || !func)
        return;
    const bool testApi = isTestApiVersion();
    mDataWarehouse->getUserEulaAgreementAsync([func, testApi](bool accepted, const teliq::Result& result) {
        if (result.errorHappened())
            TELIQ_LOG(Error, "Could not read the agreement's acceptance: " + result.message);
        func(accepted || testApi);
    });
}

void CoreFramework::setEulaAcceptance(bool accepted)
{
    if (accepted && mDataWarehouse)
        mDataWarehouse->storeUserEulaAgreementAsync(IDataWarehouse::EulaAcceptance);
}

std::string CoreFramework::getAuthorizationUrl(const std::string& email)
{
    return mNetworkManager ? mNetworkManager->getAuthorizationUrl(email) : std::string();
}

void CoreFramework::verifyUserEmail(const std::string& email, bool isResend)
{
    {
        std::lock_guard lock(mTextMutex);
        mUserEnteredEmail = email;
    }
    std::weak_ptr<CoreFramework> weakSelf = shared_from_this();
    mNetworkManager->obtainClientCredentialsToken([weakSelf, email, isResend](
                                                      const network::RequestCompletionResult& outcome) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        const network::FennoxResponse empty;
        if (outcome == network::RequestCompletionResult::SslFailure) {
            self->fire([&](const auto& listener) {
                listener->onEmailVerificationFailed(VerificationCertPinningFailed, isResend, empty);
            });
            self->fire([](const auto& listener) { listener->onCertPinningFailed(); });
            return;
        }
        if (outcome == network::RequestCompletionResult::Failure) {
            TELIQ_LOG(Error, "Unable to get client credentials.");
            self->fire([&](const auto& listener) {
                listener->onEmailVerificationFailed(VerificationFailure, isResend, empty);
            });
            return;
        }
        self->mLoginManager->getActivationStatus(email, self->getPreLoginId(),
            [weakSelf, email, isResend](
                UserAccountStatus status, uint16_t code, const network::FennoxResponse& record) {
                auto self = weakSelf.lock();
                if (!self)
                    return;
                switch (status) {
                case NoPassword:
                case HasPassword: {
                    const bool existing = status == HasPassword;
                    self->fire([&](const auto& listener) {
                        listener->onEmailVerificationSuccesful(existing, isResend, record);
                    });
                    return;
                }
                case LookupFailed: {
                    TELIQ_LOG(Error, "Unable to verify email for user " + email);
                    const auto reason = code == 429 ? VerificationTooManyRequests
                        : code == 1000              ? VerificationInvalidEmail
                                                    : VerificationFailure;
                    self->fire(
                        [&](const auto& listener) { listener->onEmailVerificationFailed(reason, isResend, record); });
                    return;
                }
                case SslError:
                    self->fire([&](const auto& listener) {
                        listener->onEmailVerificationFailed(VerificationCertPinningFailed, isResend, record);
                    });
                    self->fire([](const auto& listener) { listener->onCertPinningFailed(); });
                    return;
                }
            });
    });
}

// Every sign-in road ends the same way when the user's database cannot be opened.
void CoreFramework::onUserDatabaseFailed()
{
    TELIQ_LOG(Error, "Failed to initialise data warehouse.");
    endLoginAttempt();
    fire([](const auto& listener) { listener->onCoreFrameworkInitialisationFailed(); });
}
