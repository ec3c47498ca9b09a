// The HTTP client as the network front sees it: REST calls, downloads and
// uploads, the device address sent with every request, and sign-out.
#pragma once

#include "core/model/Result.h"
#include "core/network/NamedBool.h"
#include "core/network/NetworkEvent.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace network {

class RestRequest;
class RestResponse;
class DataTransferRequest;

using RestCallback = std::function<void(const RestResponse&)>;
// (percent, finished, piece of content, CDN tracking id, result)
using DownloadCallback = std::function<void(int, teliq::NamedBool<teliq::FinishedBoolTag>,
    const std::vector<unsigned char>&, const std::string&, const teliq::Result&)>;
// (percent, finished, result)
using UploadCallback = std::function<void(int, bool, const teliq::Result&)>;
using NetworkDebugger = std::function<void(const std::string&, const std::string&,
    const std::map<std::string, std::string>&, const std::string&, int, const std::string&)>;

class IHttpRequestManager {
public:
    virtual ~IHttpRequestManager() = default;

    virtual void httpRestRequest(const RestRequest& request, const RestCallback& callback) = 0;
    virtual void downloadContentToMemory(const DataTransferRequest& request, DownloadCallback callback) = 0;
    virtual void downloadContentToFile(const DataTransferRequest& request, DownloadCallback callback) = 0;
    virtual void uploadContentFromMemory(const DataTransferRequest& request, UploadCallback callback) = 0;
    virtual void uploadContentFromFile(const DataTransferRequest& request, UploadCallback callback) = 0;
    virtual void setDeviceUrl(const std::string& url) = 0;
    virtual std::string getDeviceUrl() = 0;
    virtual void clearSharedHTTPClients() = 0;
    virtual void shutdown() = 0;
    virtual void registerNetworkDebugger(NetworkDebugger debugger) = 0;
    virtual void onNetworkEventHappened(NetworkEvent event) = 0;
};

} // namespace network
