#include "core/conversation/ConversationServiceUtils.h"

#include "core/model/Message.h"

#include <algorithm>
#include <cctype>

namespace ConversationServiceUtils {

bool isAnnotation(const std::shared_ptr<model::Message>& message)
{
    if (!message || !message->sharedContents)
        return false;
    for (const auto& content : *message->sharedContents)
        for (const auto& action : content.actions)
            if (action.mimeKind == model::SharedContentAction::AnnotatedImage)
                return true;
    return false;
}

model::RetentionAccess stringToRetentionAccess(const std::string& text)
{
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "all")
        return model::RetentionAccessAll;
    if (lower == "self")
        return model::RetentionAccessSelf;
    if (lower == "none")
        return model::RetentionAccessNone;
    return model::RetentionAccessUnknown;
}

} // namespace ConversationServiceUtils
