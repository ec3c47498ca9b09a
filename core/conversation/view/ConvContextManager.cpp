#include "core/conversation/view/ConvContextManager.h"

#include "core/conversation/view/ConvContext.h"
#include "core/model/IContactService.h"
#include "core/model/IConversationService.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/RootLogger.h"

#include <utility>

ConvContextManager::ConvContextManager(
    teliq::handle<ICoreFramework> coreFramework, unsigned long initialWindowSize, unsigned long blockSize)
    : mCoreFramework(std::move(coreFramework))
    , mInitialWindowSize(initialWindowSize)
    , mBlockSize(blockSize)
{
}

std::shared_ptr<ConvContext> ConvContextManager::getConvContext(const teliq::guid& conversationId)
{
    const auto core = mCoreFramework.get_shared();
    const auto serviceHandle = core->getConversationService();
    const std::weak_ptr<IConversationService> weakService = serviceHandle;
    const auto service = weakService.lock();
    if (!service) {
        return nullptr;
    }
    if (!service->getConversation(conversationId)) {
        return nullptr;
    }
    const auto found = mContexts.find(conversationId);
    if (found != mContexts.end()) {
        return found->second;
    }
    const auto selfContactId = core->getContactService().get_shared()->getSelfContactId();
    auto context = std::make_shared<ConvContext>(
        serviceHandle, weak_from_this(), conversationId, selfContactId, mInitialWindowSize, mBlockSize);
    mContexts.emplace(conversationId, context);
    return context;
}

void ConvContextManager::removeConvContext(const teliq::guid& conversationId)
{
    mContexts.erase(conversationId);
}

void ConvContextManager::setApplicationFocus(bool focus)
{
    TELIQ_LOG(Debug, std::string("setApplicationFocus:") + (focus ? "1" : "0"));
    mApplicationFocus = focus;
}
