// Client of the user-session service ("straven"): the user's call sessions of
// a time window over REST, and the sessions pushed as "straven.user_sessions".
#pragma once

#include "core/network/INetworkManager.h"
#include "core/notes/AdapterUserSession.h"
#include "core/notes/ICallHistoryAdapterCallback.h"
#include "core/runtime/Handle.h"
#include "core/runtime/NotificationHelper.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace network {
class RestResponse;
}

class CallHistoryAdapter : public network::INetworkManagerCallback,
                           public NotificationHelper<ICallHistoryAdapterCallback>,
                           public std::enable_shared_from_this<CallHistoryAdapter> {
public:
    using Completion = std::function<void(const std::vector<transport::AdapterUserSession>&)>;
    // Told when a request did not succeed; the completion is then not called.
    using Failure = std::function<void()>;

    explicit CallHistoryAdapter(teliq::handle<network::INetworkManager> networkManager);
    ~CallHistoryAdapter() override = default;

    // Subscribes to the "straven" events.
    void init();
    // Sessions between two times; limit 0 and an empty sort are left out of the query.
    void requestUserSessions(const std::string& from, const std::string& to, int limit, const std::string& sort,
        Completion completion, Failure failure = nullptr);
    // Sessions since a time.
    void requestUserSessions(const std::string& from, Completion completion, Failure failure = nullptr);

    void onHalcynEventArrived(const web::json::value& event) override;

    // Reads one session; members of the wrong kind leave their field as it was.
    static void parseUserSession(const web::json::value& json, transport::AdapterUserSession& session);

private:
    void send(const std::string& path, Completion completion, Failure failure);
    static void handleGetUserSessionHttpResponse(
        const network::RestResponse& response, const Completion& completion, const Failure& failure);

    teliq::handle<network::INetworkManager> mNetworkManager;
};
