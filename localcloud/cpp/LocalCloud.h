// The C++ tests' handle on the local stand-in of the cloud service: starts
// localcloud/run.py as a child process on a free port, once per test program,
// and talks to its admin endpoint over HTTPS trusting the stand-in's test CA.
#pragma once

#ifndef _TURN_OFF_PLATFORM_STRING
#define _TURN_OFF_PLATFORM_STRING
#endif
#include <cpprest/json.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace web::http::client {
class http_client;
}

namespace localcloud {

struct Token {
    std::string accessToken;
    std::string refreshToken;
    int64_t expiresIn = 0;
};

// One request as the stand-in recorded it.
struct RecordedRequest {
    std::string method;
    std::string host;
    std::string path;
    std::string query;
    web::json::value headers;
    std::string body;

    // The header's value, names compared without regard to case; empty when absent.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const;
};

class LocalCloud {
public:
    // The one instance of the test program, started on first use. Throws
    // std::runtime_error with the reason when python3 or the stand-in is
    // missing or does not report within its start-up deadline.
    static LocalCloud& instance();

    // Stops the stand-in and releases the admin client, if the instance was
    // started. Test programs call it before they exit (a GoogleTest
    // environment's TearDown): TLS objects freed during exit would run after
    // OpenSSL's own clean-up.
    static void shutdownInstance();

    ~LocalCloud();
    LocalCloud(const LocalCloud&) = delete;
    LocalCloud& operator=(const LocalCloud&) = delete;

    int port() const { return mPort; }
    // "https://127.0.0.1:PORT" and "https://127.0.0.2:PORT", without a trailing slash.
    const std::string& baseUrl() const { return mBaseUrl; }
    const std::string& transferBaseUrl() const { return mTransferBaseUrl; }
    const std::string& caFile() const { return mCaFile; }
    const web::json::value& settings() const { return mSettings; }

    // Forgets users, tokens, recorded requests, failures and blobs.
    void reset();

    web::json::value createUser(const std::string& email);
    Token createToken(const std::string& user, const std::string& scope = {}, int64_t expiresIn = 0);

    std::vector<RecordedRequest> requests(const std::string& pathPrefix = {}, const std::string& host = {});
    void clearRequests();

    // Installs a scripted failure (see the stand-in's /admin/failures); returns its id.
    std::string addFailure(const web::json::value& failure);
    void clearFailures();

    void putBlob(const std::string& name, const std::vector<unsigned char>& bytes);
    std::optional<std::vector<unsigned char>> getBlob(const std::string& name);

    // Any admin call; throws std::runtime_error on a status outside 200..299.
    web::json::value admin(
        const std::string& method, const std::string& path, const web::json::value& body = web::json::value::null());

private:
    LocalCloud();
    void start();
    void stop();
    std::vector<unsigned char> adminBytes(
        const std::string& method, const std::string& path, const std::vector<unsigned char>& body, int* status);

    pid_t mChild = -1;
    int mStdin = -1;
    int mStdout = -1;
    std::string mRunDir;
    int mPort = 0;
    std::string mBaseUrl;
    std::string mTransferBaseUrl;
    std::string mCaFile;
    std::string mAdminToken;
    web::json::value mSettings;
    std::unique_ptr<web::http::client::http_client> mAdmin;
};

} // namespace localcloud
