#include "ipc/HalcynIpc.h"

#include "ipc/Identifiers.h"

namespace halcynipc {

std::string commandChannelName(const std::string& ipcId)
{
    return identifiers::HalcynSharedMemoryId + "_" + ipcId + "_cmd";
}

std::string eventChannelName(const std::string& ipcId)
{
    return identifiers::HalcynSharedMemoryId + "_" + ipcId + "_evt";
}

} // namespace halcynipc
