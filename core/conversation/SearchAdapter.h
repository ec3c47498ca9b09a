// The search service's REST client: "directory" for people, robots and room
// devices, "search" for messages (the query encrypted with the search key).
// Keeps no state between requests; each answer reaches its callback once, on
// the HTTP library's task that completes it.
#pragma once

#include "core/conversation/ISearchAdapter.h"
#include "core/runtime/Handle.h"

#include <memory>

class ICoreFramework;
class IEncryptionService;
namespace network {
class RestResponse;
}

class SearchAdapter : public ISearchAdapter, public std::enable_shared_from_this<SearchAdapter> {
public:
    explicit SearchAdapter(const teliq::handle<ICoreFramework>& coreFramework);

    void onHalcynEventArrived(const web::json::value& event) override;

    void searchContacts(const std::string& query, uint32_t limit, bool includeRobots, PeopleCallback callback) override;
    void searchRobots(const std::string& query, uint32_t limit, PeopleCallback callback) override;
    void searchMessages(const std::string& query, bool filesOnly, const std::string& endDate, uint32_t limit,
        const std::vector<SearchModifier>& modifiers, const std::shared_ptr<model::EncryptionKey>& key,
        MessagesCallback callback) override;
    void searchDevices(const std::string& query, uint32_t limit, DevicesCallback callback) override;

    // Writes "sharedIn", "sharedBy", "startDate" and "endDate" of a message
    // search body; a bad or repeated modifier is reported.
    static void addSearchModifiersToRequest(web::json::value& body, const std::vector<SearchModifier>& modifiers);
    static bool isRobot(const web::json::value& element);
    // False for an element that is not a robot; missing keys leave fields empty.
    static bool parseAdapterRobot(const web::json::value& element, transport::AdapterParticipant& participant);

    // Added to each requested limit (the server's ranking drops some hits).
    int mExtraResults = 20;

private:
    void sendDirectory(
        const web::json::value& body, std::function<void(const network::RestResponse&, int64_t sentAt)> handler);

    teliq::handle<network::INetworkManager> mNetworkManager;
    teliq::handle<ICoreFramework> mCoreFramework;
    teliq::handle<IEncryptionService> mEncryptionService;
};
