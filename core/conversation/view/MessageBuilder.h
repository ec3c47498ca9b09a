// Turns a room's messages into the HTML fragments of the conversation page:
// one message, a group of one sender's messages with its header and shared
// files, and the date line between two days. Every fragment is a named
// template of the resource loader; values are escaped unless the
// placeholder is raw, and a raw placeholder only ever receives markup made
// here, cleaned message content, or a value checked to be an id, a number or
// a class word.
#pragma once

#include "core/runtime/Guid.h"
#include "core/runtime/Handle.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class ICoreFramework;
class IResourceLoader;
class MessageStringFormatter;
namespace model {
class Conversation;
struct Message;
} // namespace model

class MessageBuilder {
public:
    using KeyValues = std::vector<std::pair<std::string, std::string>>;
    using MessagePtr = std::shared_ptr<model::Message>;
    using ConversationPtr = std::shared_ptr<model::Conversation>;

    // `fragmentSeparator` goes between adjacent fragments joined here.
    MessageBuilder(const teliq::handle<ICoreFramework>& coreFramework, std::shared_ptr<IResourceLoader> resourceLoader,
        std::string fragmentSeparator);

    // The values every message of a run of one sender's messages shares.
    KeyValues getKeyValueVector(const ConversationPtr& conversation, const std::vector<MessagePtr>& messages) const;
    // One message on its own; empty for a message that shows nothing.
    std::string getMessageDiv(
        const ConversationPtr& conversation, const MessagePtr& message, const teliq::guid& highlightedId) const;
    // One message of a group, with the group's values.
    std::string getMessageDiv(const KeyValues& values, const MessagePtr& message, const ConversationPtr& conversation,
        bool selfIsModerator, bool isHighlighted) const;
    std::string getInformationMessageDiv(
        const KeyValues& values, const MessagePtr& message, const ConversationPtr& conversation) const;

    // A group of one sender's messages in display order; empty for none.
    std::string getMessageGroupDiv(const ConversationPtr& conversation, const std::vector<MessagePtr>& messages,
        const teliq::guid& highlightedId) const;
    // Whether getMessageDiv gives HTML for the message. A plain message is
    // answered without building it: it always shows while its template is
    // there, and rooms hold thousands of them.
    bool isRenderable(const ConversationPtr& conversation, const MessagePtr& message) const;
    // The date line between two messages of different local days; empty
    // when none belongs between them.
    std::string getDateTimeSeparator(const MessagePtr& earlier, const MessagePtr& later) const;

    // The values describing one shared content of a message.
    KeyValues getSharedContentMarkers(const KeyValues& values, const MessagePtr& message, int contentIndex) const;
    // A shared content as a file tile.
    std::string getSharedContentDiv(const KeyValues& values, const MessagePtr& message, int contentIndex) const;
    std::string getSharedContentPreviewDiv(const KeyValues& values, const MessagePtr& message, int contentIndex) const;

private:
    std::string fill(const KeyValues& values, const char* templateName) const;
    std::string normalMessageDiv(
        KeyValues values, const model::Message& message, bool selfIsModerator, bool isHighlighted) const;
    std::string failedMessageDiv(KeyValues values, const model::Message& message) const;
    std::string scheduledEventDiv(KeyValues values, const model::Message& message) const;
    std::string sharedContentTiles(const KeyValues& values, const MessagePtr& message) const;
    bool selfIsModerator(const ConversationPtr& conversation) const;
    MessageStringFormatter formatter() const;

    std::shared_ptr<IResourceLoader> mResourceLoader;
    teliq::handle<ICoreFramework> mCoreFramework;
    std::string mFragmentSeparator;
    teliq::guid mSelfContactId;
    std::string mParticipantIdPrefix;
    // Whether the plain, failed and staged message templates are there: -1
    // not yet asked, else 0 or 1.
    mutable std::array<int8_t, 3> mPlainTemplates{-1, -1, -1};
};
