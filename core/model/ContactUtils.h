// Judgements on participants from the server: their contact kind, and
// whether they belong to another organisation than the signed-in user.
#pragma once

#include "core/model/AdapterParticipant.h"
#include "core/model/Contact.h"

#include <string>

namespace teliq::ContactUtils {

// The first matching rule decides; an unknown combination is logged and counts as a user.
model::Contact::ContactType mapAdapterToContactType(const transport::AdapterParticipant& participant);

// Never external without an organisation of one's own; by organisation when
// the contact has one, else by the text after the last "@" of the addresses.
bool isExternalDomainContact(const teliq::guid& selfOrgId, const teliq::guid& contactOrgId,
    const std::string& selfEmail, const std::string& contactEmail);

} // namespace teliq::ContactUtils
