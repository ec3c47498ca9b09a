// Turns a message the user is sending into its outgoing activity record, with
// the plain text, the rich text and the file names encrypted under the room key.
#pragma once

#include "core/model/AdapterActivity.h"
#include "core/runtime/Handle.h"

#include <memory>
#include <optional>

class IEncryptionService;

namespace model {
class Conversation;
class EncryptionKey;
struct Message;
} // namespace model

namespace ActivityConverter {

// Empty when there is no key (or it has no URI) or any encryption fails: a
// message is never sent with an empty text in place of its ciphertext.
std::optional<transport::AdapterActivity> messageToAdapterActivity(const std::shared_ptr<model::Message>& message,
    const std::shared_ptr<model::Conversation>& room, const std::shared_ptr<model::EncryptionKey>& key,
    const teliq::handle<IEncryptionService>& encryptionService);

} // namespace ActivityConverter
