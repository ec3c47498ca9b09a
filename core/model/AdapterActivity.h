// The activity record that the conversation transport reads from and writes
// to the conversation service, as far as the lower layers use it.
#pragma once

#include "core/model/AdapterConversation.h"
#include "core/model/AdapterParticipant.h"
#include "core/model/Result.h"
#include "core/runtime/Guid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace model {
class EncryptionKey;
}

namespace transport {

enum class ActivityType : int32_t {
    UNKNOWN = 0,
    POST = 1,
    UPDATE_KEY = 14,
};

struct AdapterActivity {
    // Obtains the key-service message the activity carries, with its key.
    using KmsMessageReady
        = std::function<void(const std::string&, const std::shared_ptr<model::EncryptionKey>&, const teliq::Result&)>;
    using KmsRequest = std::function<void(KmsMessageReady)>;

    ActivityType type = ActivityType::POST;
    teliq::guid activityId;
    teliq::guid targetId;
    // "encryptionKeyUrl" of the activity.
    std::string encryptionUrlForActivity;
    std::string kroUrl;
    KmsRequest kmsRequest;
    AdapterConversation conversation;
    AdapterParticipant actor;
};

} // namespace transport
