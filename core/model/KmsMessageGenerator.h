// How a requesting manager supplies the key-service message a request must
// carry: called with a completion, it produces the message text, the new key
// when the message makes one (else null) and the outcome, exactly once.
#pragma once

#include "core/model/Result.h"

#include <functional>
#include <memory>
#include <string>

namespace model {
class EncryptionKey;
}

namespace transport {

using KmsMessageReady
    = std::function<void(const std::string&, const std::shared_ptr<model::EncryptionKey>&, const teliq::Result&)>;
using KmsMessageGenerator = std::function<void(KmsMessageReady)>;

} // namespace transport
