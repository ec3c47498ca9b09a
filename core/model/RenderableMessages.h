// Picks the messages of a room that the conversation view can show: never
// one carrying an annotated image, and only those for which the message
// builder produces HTML. The builder lives above this layer, so it comes in
// as a template argument: any type with
//   std::string getMessageDiv(std::shared_ptr<model::Conversation>,
//                             std::shared_ptr<model::Message>, teliq::guid) const
// and, when it has one, bool isRenderable(conversation, message) const,
// which must agree with it.
#pragma once

#include "core/model/Conversation.h"
#include "core/model/Message.h"
#include "core/runtime/Guid.h"

#include <memory>
#include <vector>

namespace Utils {

namespace detail {
inline bool hasAnnotatedImage(const model::Message& message)
{
    if (!message.sharedContents)
        return false;
    for (const auto& content : *message.sharedContents) {
        for (const auto& action : content.actions) {
            if (action.mimeKind == model::SharedContentAction::AnnotatedImage)
                return true;
        }
    }
    return false;
}
} // namespace detail

// A subsequence of `messages`, in order. The null id is passed as the marked
// message, so none is rendered as marked.
template <class MessageBuilder>
std::vector<std::shared_ptr<model::Message>> getRenderableMessages(const MessageBuilder& builder,
    const std::shared_ptr<model::Conversation>& conversation,
    const std::vector<std::shared_ptr<model::Message>>& messages)
{
    std::vector<std::shared_ptr<model::Message>> renderable;
    renderable.reserve(messages.size());
    for (const auto& message : messages) {
        if (!message || detail::hasAnnotatedImage(*message))
            continue;
        // A builder that can tell without building the HTML says so.
        bool shows = false;
        if constexpr (requires { builder.isRenderable(conversation, message); })
            shows = builder.isRenderable(conversation, message);
        else
            shows = !builder.getMessageDiv(conversation, message, teliq::guid()).empty();
        if (shows)
            renderable.push_back(message);
    }
    return renderable;
}

} // namespace Utils
