// The team record that the team adapter fills from the team service's JSON
// and that the team service hands to the adapter to create a team. Every
// room record also carries one for the team it belongs to.
#pragma once

#include "core/model/AdapterParticipant.h"
#include "core/model/Result.h"
#include "core/runtime/Guid.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace model {
class EncryptionKey;
}

namespace transport {

struct AdapterConversation;

struct AdapterTeam {
    // Given the new team key, the title or summary encrypted with it; set
    // only on a request to create a team, and only for a text to encrypt.
    using TextEncrypter = std::function<std::string(const std::shared_ptr<model::EncryptionKey>&)>;
    using ResourceReady
        = std::function<void(const std::string&, const std::shared_ptr<model::EncryptionKey>&, const teliq::Result&)>;
    // Makes the new key and the key-service message that creates the team's resource.
    using ResourceCreator = std::function<void(const ResourceReady&)>;

    TextEncrypter encryptTitle;
    TextEncrypter encryptSummary;
    ResourceCreator createTeamResource;
    // "id"; on a request to create a team, the client's temporary id.
    teliq::guid id;
    // On the answer to a creation, the temporary id the request carried.
    teliq::guid temporaryId;
    std::string teamColor; // "teamColor"
    // "displayName": ciphertext under `encryptionKey` as received.
    std::string title;
    std::string summary; // "summary"
    std::string encryptionKey; // "encryptionKeyUrl"
    std::string kmsResourceObjectUrl; // "kmsResourceObjectUrl"
    teliq::guid generalConversationId; // "generalConversationUuid"
    std::vector<AdapterConversation> conversations; // "conversations"."items"
    std::vector<AdapterParticipant> teamMembers; // "teamMembers"
    bool archived = false; // "archived"
};

} // namespace transport

// The room record completes this one.
#include "core/model/AdapterConversation.h"
