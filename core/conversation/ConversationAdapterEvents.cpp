// Events the conversation service pushes over the event channel: new
// activities, typing indicators and the user's flag changes.
#include "core/conversation/ConversationAdapter.h"

#include "core/conversation/ConversationParser.h"
#include "core/conversation/JsonMembers_p.h"
#include "core/model/ContactAdapterParser.h"
#include "core/runtime/AdapterExtractUtilities.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/StringUtils.h"
#include "core/runtime/TeliqAssert.h"

using AdapterExtractUtilities::extract;
using transport::json::member;

void ConversationAdapter::onHalcynEventArrived(const web::json::value& event)
{
    const auto* data = member(event, "data");
    if (data == nullptr)
        return;
    const auto* type = member(*data, "eventType");
    if (type == nullptr || !type->is_string())
        return;
    const std::string& eventType = type->as_string();
    const bool activity = eventType == "conversation.activity";
    const bool typing = eventType == "status.start_typing" || eventType == "status.stop_typing";
    const bool flag = eventType == "user.app_item";
    if (!activity && !typing && !flag)
        return;

    try {
        if (activity) {
            transport::AdapterActivity record;
            // The alert type travels beside the event's data, not inside it.
            if (const auto* alert = member(event, "alertType"); alert != nullptr && alert->is_string()) {
                const auto& text = alert->as_string();
                if (text == "full")
                    record.alertType = model::AlertType::Full;
                else if (text == "visual")
                    record.alertType = model::AlertType::Visual;
                else if (text != "none")
                    TELIQ_ASSERT_MSG(false, "Unexpected alert type " + text);
            }
            const auto* headers = member(event, "headers");
            if (!transport::ConversationParser::convertActivityItem(
                    data->at("activity"), record, headers != nullptr ? *headers : web::json::value()))
                return;
            fireNotification([&record](const std::shared_ptr<IConversationAdapterCallback>& listener) {
                listener->onActivityArrived(record);
            });
            return;
        }

        if (typing) {
            transport::AdapterIsTyping record;
            record.isTyping = eventType == "status.start_typing";
            if (!extract(*data, "conversationId", record.conversationId)) {
                TELIQ_LOG(Warn, "isTyping indicator missing conversation Id");
                return;
            }
            const auto* actor = member(*data, "actor");
            if (actor == nullptr) {
                TELIQ_LOG(Warn, "isTyping indicator missing actor");
                return;
            }
            transport::ContactAdapterParser::parseParticipant(*actor, record.actor);
            if (const auto* timestamp = member(event, "timestamp"); timestamp != nullptr) {
                // A number gives the integer its text begins with; a quoted text gives nothing.
                int64_t value = 0;
                StringUtils::toMsTime(timestamp->serialize(), value);
                record.timestamp = value;
            }
            fireNotification([&record](const std::shared_ptr<IConversationAdapterCallback>& listener) {
                listener->onIsTypingArrived(record);
            });
            return;
        }

        const auto* appData = member(*data, "appData");
        if (appData == nullptr)
            return;
        const std::string id = appData->at("id").as_string();
        const std::string flagItem = appData->at("flag-item").as_string();
        long created = 0;
        AdapterExtractUtilities::extractTime(*appData, "date-created", created);
        std::vector<transport::AdapterFlag> flags;
        if (const auto slash = flagItem.rfind('/'); slash != std::string::npos) {
            transport::AdapterFlag entry;
            entry.flagId = teliq::guid(id);
            entry.activity.activityId = teliq::guid(flagItem.substr(slash + 1));
            entry.activity.activityUrl = flagItem;
            entry.dateCreated = created;
            flags.push_back(std::move(entry));
        }
        const bool flagged = transport::json::text(*data, "action") != "delete";
        std::weak_ptr<ConversationAdapter> weak = shared_from_this();
        bulkGetActivities(
            flags, [weak, flagged](const std::vector<transport::AdapterFlag>& found, transport::FlagError error) {
                auto self = weak.lock();
                if (!self)
                    return;
                if (error != transport::NoError) {
                    TELIQ_LOG(Warn, "Error while getting activities");
                    return;
                }
                self->fireNotification(
                    [&found, flagged](const std::shared_ptr<IConversationAdapterCallback>& listener) {
                        listener->onMessageFlagStateChanged(found, flagged);
                    });
            });
    } catch (const std::exception& e) {
        TELIQ_LOG(Warn, std::string("Failed to process Halcyn event:  ") + e.what());
    }
}
