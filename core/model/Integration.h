// An app attached to a room, listed by the integrations service under its type.
#pragma once

#include "core/runtime/Guid.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace model {

class Contact;

struct Integration {
    Integration(std::string integrationType_, const teliq::guid& id_, const teliq::guid& roomId_,
        std::shared_ptr<Contact> creator_, std::string avatarUrl_, std::string webhookUrl_, std::string displayName_)
        : integrationType(std::move(integrationType_))
        , id(id_)
        , roomId(roomId_)
        , creator(std::move(creator_))
        , avatarUrl(std::move(avatarUrl_))
        , webhookUrl(std::move(webhookUrl_))
        , displayName(std::move(displayName_))
    {
    }

    const std::string integrationType;
    const teliq::guid id;
    const teliq::guid roomId;
    const std::shared_ptr<Contact> creator;
    const std::string avatarUrl;
    const std::string webhookUrl;
    const std::string displayName;
    std::mutex lock;
};

} // namespace model
