#include "localcloud/cpp/LocalCloud.h"

#include <cpprest/http_client.h>
#include <pplx/threadpool.h>

#include <boost/asio/ssl.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <strings.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#if defined(__SANITIZE_ADDRESS__)
// OpenSSL keeps an error state per thread and frees it when the thread ends;
// the HTTP library's pool threads run until the process exits, so LeakSanitizer
// reports those states in every program that talks TLS to the stand-in.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libcrypto.so\n";
}
#endif

namespace localcloud {

namespace {

constexpr auto kStartDeadline = std::chrono::seconds(30);
constexpr auto kStopDeadline = std::chrono::seconds(5);
constexpr auto kAdminTimeout = std::chrono::seconds(30);

std::string runScript()
{
    if (const char* path = std::getenv("TELIQ_LOCALCLOUD_RUN"))
        return path;
    if (const char* source = std::getenv("TELIQ_SOURCE_DIR"))
        return std::string(source) + "/localcloud/run.py";
    return TELIQ_LOCALCLOUD_RUN;
}

bool findPython(std::string& python)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/python3";
        if (::access(candidate.c_str(), X_OK) == 0) {
            python = candidate;
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Reads one line from the descriptor before the deadline.
std::string readLine(int fd, std::chrono::steady_clock::time_point deadline)
{
    std::string line;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            throw std::runtime_error("the local stand-in did not report its address in time");
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            continue;
        char c = 0;
        ssize_t n = ::read(fd, &c, 1);
        if (n == 0)
            throw std::runtime_error("the local stand-in exited before it was listening");
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            throw std::runtime_error(std::string("reading from the local stand-in failed: ") + std::strerror(errno));
        }
        if (c == '\n')
            return line;
        line.push_back(c);
    }
}

std::string text(const web::json::value& object, const char* key)
{
    if (object.has_field(key) && object.at(key).is_string())
        return object.at(key).as_string();
    return {};
}

} // namespace

std::string RecordedRequest::header(const std::string& name) const
{
    if (!headers.is_object())
        return {};
    for (const auto& field : headers.as_object()) {
        if (::strcasecmp(field.first.c_str(), name.c_str()) == 0 && field.second.is_string())
            return field.second.as_string();
    }
    return {};
}

bool RecordedRequest::hasHeader(const std::string& name) const
{
    if (!headers.is_object())
        return false;
    for (const auto& field : headers.as_object()) {
        if (::strcasecmp(field.first.c_str(), name.c_str()) == 0)
            return true;
    }
    return false;
}

namespace {
std::atomic<LocalCloud*> gStarted{nullptr};
}

LocalCloud& LocalCloud::instance()
{
    static LocalCloud cloud;
    gStarted = &cloud;
    return cloud;
}

void LocalCloud::shutdownInstance()
{
    if (LocalCloud* cloud = gStarted.exchange(nullptr))
        cloud->stop();
}

LocalCloud::LocalCloud()
{
    // The HTTP library's pool is a static of its own: made first, it is
    // destroyed after this instance, whose admin client still uses it.
    crossplat::threadpool::shared_instance();
    start();
}

LocalCloud::~LocalCloud()
{
    stop();
}

void LocalCloud::start()
{
    std::string python;
    if (!findPython(python))
        throw std::runtime_error("python3 is not installed: the local stand-in cannot run (see scripts/setup)");
    const std::string script = runScript();
    if (::access(script.c_str(), R_OK) != 0)
        throw std::runtime_error("the local stand-in is missing: " + script);

    char runDir[] = "/tmp/teliq-localcloud-XXXXXX";
    if (!::mkdtemp(runDir))
        throw std::runtime_error(std::string("cannot create the stand-in's run folder: ") + std::strerror(errno));
    mRunDir = runDir;

    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("pipe failed: ") + std::strerror(errno));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<std::string> args = {python, "-u", script, "--port", "0", "--run-dir", mRunDir};
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    int rc = ::posix_spawn(&mChild, python.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    mStdin = in[1];
    mStdout = out[0];
    if (rc != 0) {
        mChild = -1;
        stop();
        throw std::runtime_error(std::string("cannot start the local stand-in: ") + std::strerror(rc));
    }

    try {
        const auto deadline = std::chrono::steady_clock::now() + kStartDeadline;
        web::json::value info;
        // The first line that parses as a JSON object is the address report.
        while (true) {
            std::string line = readLine(mStdout, deadline);
            try {
                info = web::json::value::parse(line);
            } catch (const std::exception&) {
                continue;
            }
            if (info.is_object() && info.has_field("port"))
                break;
        }
        mPort = info.at("port").as_integer();
        mBaseUrl = text(info, "base_url");
        mTransferBaseUrl = text(info, "transfer_base_url");
        while (!mBaseUrl.empty() && mBaseUrl.back() == '/')
            mBaseUrl.pop_back();
        while (!mTransferBaseUrl.empty() && mTransferBaseUrl.back() == '/')
            mTransferBaseUrl.pop_back();
        mCaFile = text(info, "ca_file");
        mAdminToken = text(info, "admin_token");
        if (info.has_field("settings"))
            mSettings = info.at("settings");

        web::http::client::http_client_config config;
        config.set_timeout(kAdminTimeout);
        config.set_max_redirects(0);
        const std::string ca = mCaFile;
        config.set_ssl_context_callback([ca](boost::asio::ssl::context& context) { context.load_verify_file(ca); });
        mAdmin = std::make_unique<web::http::client::http_client>(mBaseUrl, config);
    } catch (...) {
        stop();
        throw;
    }
}

void LocalCloud::stop()
{
    mAdmin.reset();
    if (mStdin >= 0) {
        ::close(mStdin);
        mStdin = -1;
    }
    if (mChild > 0) {
        ::kill(mChild, SIGTERM);
        // Wait for the exit itself (a pidfd becomes readable when the child ends).
        bool ended = false;
        int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, mChild, 0));
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kStopDeadline).count()));
            ::close(pidfd);
        }
        int status = 0;
        pid_t r = ::waitpid(mChild, &status, WNOHANG);
        ended = r == mChild || (r < 0 && errno == ECHILD);
        if (!ended) {
            ::kill(mChild, SIGKILL);
            ::waitpid(mChild, &status, 0);
        }
        mChild = -1;
    }
    if (mStdout >= 0) {
        ::close(mStdout);
        mStdout = -1;
    }
    if (!mRunDir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(mRunDir, ignored);
        mRunDir.clear();
    }
}

std::vector<unsigned char> LocalCloud::adminBytes(
    const std::string& method, const std::string& path, const std::vector<unsigned char>& body, int* status)
{
    web::http::http_request request(method);
    request.set_request_uri(path);
    request.headers().add("X-Admin-Token", mAdminToken);
    if (!body.empty() || method == "PUT")
        request.set_body(body);
    auto response = mAdmin->request(request).get();
    *status = response.status_code();
    return response.extract_vector().get();
}

web::json::value LocalCloud::admin(const std::string& method, const std::string& path, const web::json::value& body)
{
    web::http::http_request request(method);
    request.set_request_uri(path);
    request.headers().add("X-Admin-Token", mAdminToken);
    if (!body.is_null()) {
        // As bytes: the library's JSON body reads a char buffer through an
        // unsigned char stream, which the sanitizers reject.
        const std::string text = body.serialize();
        request.set_body(std::vector<unsigned char>(text.begin(), text.end()));
        request.headers().set_content_type("application/json");
    }
    auto response = mAdmin->request(request).get();
    auto bytes = response.extract_vector().get();
    std::string textBody(bytes.begin(), bytes.end());
    if (response.status_code() < 200 || response.status_code() > 299)
        throw std::runtime_error(
            "stand-in admin call " + method + " " + path + " failed with " + std::to_string(response.status_code()));
    if (textBody.empty())
        return web::json::value::null();
    try {
        return web::json::value::parse(textBody);
    } catch (const std::exception&) {
        return web::json::value::string(textBody);
    }
}

void LocalCloud::reset()
{
    admin("POST", "/admin/reset");
}

web::json::value LocalCloud::createUser(const std::string& email)
{
    web::json::value body = web::json::value::object();
    body["email"] = web::json::value::string(email);
    return admin("POST", "/admin/users", body);
}

Token LocalCloud::createToken(const std::string& user, const std::string& scope, int64_t expiresIn)
{
    web::json::value body = web::json::value::object();
    body["user"] = web::json::value::string(user);
    if (!scope.empty())
        body["scope"] = web::json::value::string(scope);
    if (expiresIn > 0)
        body["expires_in"] = web::json::value::number(expiresIn);
    auto answer = admin("POST", "/admin/tokens", body);
    Token token;
    token.accessToken = text(answer, "access_token");
    token.refreshToken = text(answer, "refresh_token");
    if (answer.has_field("expires_in") && answer.at("expires_in").is_number())
        token.expiresIn = answer.at("expires_in").as_number().to_int64();
    return token;
}

std::vector<RecordedRequest> LocalCloud::requests(const std::string& pathPrefix, const std::string& host)
{
    web::uri_builder builder("/admin/requests");
    if (!pathPrefix.empty())
        builder.append_query("path_prefix", pathPrefix);
    if (!host.empty())
        builder.append_query("host", host);
    auto answer = admin("GET", builder.to_string());
    std::vector<RecordedRequest> result;
    if (!answer.has_field("requests"))
        return result;
    for (const auto& entry : answer.at("requests").as_array()) {
        RecordedRequest recorded;
        recorded.method = text(entry, "method");
        recorded.host = text(entry, "host");
        recorded.path = text(entry, "path");
        recorded.query = text(entry, "query");
        if (entry.has_field("headers"))
            recorded.headers = entry.at("headers");
        recorded.body = text(entry, "body");
        result.push_back(std::move(recorded));
    }
    return result;
}

void LocalCloud::clearRequests()
{
    admin("DELETE", "/admin/requests");
}

std::string LocalCloud::addFailure(const web::json::value& failure)
{
    auto answer = admin("POST", "/admin/failures", failure);
    if (answer.has_field("id")) {
        const auto& id = answer.at("id");
        return id.is_string() ? id.as_string() : id.serialize();
    }
    return {};
}

void LocalCloud::clearFailures()
{
    admin("DELETE", "/admin/failures");
}

void LocalCloud::putBlob(const std::string& name, const std::vector<unsigned char>& bytes)
{
    int status = 0;
    adminBytes("PUT", "/admin/blobs/" + name, bytes, &status);
    if (status < 200 || status > 299)
        throw std::runtime_error("storing blob " + name + " failed with " + std::to_string(status));
}

std::optional<std::vector<unsigned char>> LocalCloud::getBlob(const std::string& name)
{
    int status = 0;
    auto bytes = adminBytes("GET", "/admin/blobs/" + name, {}, &status);
    if (status == 404)
        return std::nullopt;
    if (status < 200 || status > 299)
        throw std::runtime_error("reading blob " + name + " failed with " + std::to_string(status));
    return bytes;
}

} // namespace localcloud
