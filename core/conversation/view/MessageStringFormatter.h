// One line of plain text per message: the text of a normal message, a
// localized sentence for every system message; and the sender and presence
// texts of the message page.
#pragma once

#include "core/conversation/view/IResourceLoader.h"
#include "core/conversation/view/TextFill.h"
#include "core/model/Presence.h"
#include "core/runtime/Guid.h"

#include <memory>
#include <string>
#include <vector>

namespace model {
struct Message;
}

class MessageStringFormatter {
public:
    MessageStringFormatter(std::shared_ptr<const IResourceLoader> resourceLoader, const teliq::guid& selfUserId);

    void setSelfUserId(const teliq::guid& selfUserId);

    // `teamWording`: "this team" in place of "this space" in the membership,
    // title and room-creation sentences.
    std::string getPlainStringForMessage(const std::shared_ptr<model::Message>& message, bool teamWording) const;
    // The plain line, two spaces and the published time.
    std::string getStringForMessageForRoom(const std::shared_ptr<model::Message>& message, bool teamWording) const;
    std::string toDurationString(const std::shared_ptr<model::Message>& message) const;

    // "You" for the signed-in user; "<provider> on behalf of <person>" for a
    // provider's message posted for someone.
    std::string getFromField(const std::shared_ptr<model::Message>& message, bool shortName) const;
    std::string getFromFieldWithShortName(const std::shared_ptr<model::Message>& message) const
    {
        return getFromField(message, true);
    }
    std::string getFromFieldWithFullName(const std::shared_ptr<model::Message>& message) const
    {
        return getFromField(message, false);
    }
    // The class word the page puts on avatars; empty for no presence to show.
    std::string getAttributeForPresence(model::Presence presence) const;

private:
    // A localized text and the values of its numbered slots.
    struct Sentence {
        std::string format;
        std::vector<std::string> values;
    };

    Sentence dispatch(const model::Message& message, bool teamWording) const;
    Sentence stringForParticipantAddedMessage(const model::Message& message, bool teamWording) const;
    Sentence stringForParticipantRemovedMessage(const model::Message& message, bool teamWording) const;
    Sentence stringForVantorSummaryMissedGroupCallMessage(const model::Message& message) const;
    Sentence stringForVantorSummaryUnavailableForGroupCallMessage(const model::Message& message) const;
    Sentence stringForVantorSummaryOtherMissedCallMessage(const model::Message& message) const;
    Sentence stringForTombStoneMessage(const model::Message& message) const;
    Sentence stringForScheduledEventScheduled(const model::Message& message) const;
    Sentence stringForScheduledEventUpdated(const model::Message& message) const;
    Sentence stringForScheduledEventCancelled(const model::Message& message) const;
    Sentence scheduledEventSentence(
        const model::Message& message, LocalizedStringWithParams selfText, LocalizedStringWithParams otherText) const;

    bool isSelf(const model::Message& message) const;
    Sentence text(LocalizedString id) const;
    Sentence text(LocalizedStringWithParams id, std::vector<std::string> values) const;

    std::shared_ptr<const IResourceLoader> mResourceLoader;
    teliq::guid mSelfUserId;
};
