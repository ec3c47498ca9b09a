// The people of the model's rooms: in memory, each contact at most once per
// room and each contact knowing its rooms; written through to the store.
#include "core/conversation/ConversationModel.h"

#include "core/model/Contact.h"
#include "core/model/Conversation.h"
#include "core/model/Participant.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/store/IDataWarehouse.h"

#include <set>

namespace model {

namespace {

bool usable(const std::shared_ptr<Participant>& participant)
{
    TELIQ_ASSERT(participant);
    return participant && participant->contact;
}

// What the store is handed: the caller's records, null entries left out.
IConversationModel::Participants present(const IConversationModel::Participants& participants)
{
    IConversationModel::Participants result;
    result.reserve(participants.size());
    for (const auto& participant : participants) {
        if (participant && participant->contact)
            result.push_back(participant);
    }
    return result;
}

ParticipantModificationInfo updated(const IConversationModel::Participants& participants)
{
    ParticipantModificationInfo info;
    info.updatedParticipants = present(participants);
    return info;
}

ParticipantModificationInfo removed(const IConversationModel::Participants& participants)
{
    ParticipantModificationInfo info;
    info.removedParticipants = present(participants);
    return info;
}

} // namespace

ParticipantModificationInfo ConversationModel::syncParticipantsInConversation(
    const ConversationPtr& conversation, const Participants& participants)
{
    ParticipantModificationInfo info;
    if (!conversation) {
        TELIQ_ASSERT(conversation != nullptr);
        return info;
    }
    {
        std::lock_guard<std::mutex> lock(conversation->mLock);
        std::set<teliq::guid> incoming;
        for (const auto& participant : participants) {
            if (!usable(participant))
                continue;
            const auto id = participant->contact->getId();
            // A person listed twice counts once.
            if (!incoming.insert(id).second)
                continue;
            const auto held = conversation->mParticipantsById.find(id);
            if (held == conversation->mParticipantsById.end()) {
                info.addedParticipants.push_back(participant);
                info.updatedParticipants.push_back(participant);
            } else if (held->second->isModerator != participant->isModerator
                || held->second->isReader != participant->isReader) {
                info.updatedParticipants.push_back(participant);
            }
        }
        for (const auto& held : conversation->mParticipants) {
            if (!incoming.count(held->contact->getId()))
                info.removedParticipants.push_back(held);
        }
    }
    addOrModifyParticipantsToConversationInMemory(conversation, info.updatedParticipants);
    removeParticipantsFromConversationInMemory(conversation, info.removedParticipants);
    return info;
}

void ConversationModel::addOrModifyParticipantsToConversationInMemory(
    const ConversationPtr& conversation, const Participants& participants)
{
    if (!conversation) {
        TELIQ_ASSERT(conversation != nullptr);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(conversation->mLock);
        for (const auto& participant : participants) {
            if (!usable(participant))
                continue;
            const auto id = participant->contact->getId();
            const auto held = conversation->mParticipantsById.find(id);
            if (held != conversation->mParticipantsById.end()) {
                // The held record stays; it takes the flags. A person added
                // twice in one batch lands here the second time.
                held->second->isModerator = participant->isModerator.load();
                held->second->isReader = participant->isReader.load();
                continue;
            }
            conversation->mParticipants.push_back(participant);
            conversation->mParticipantsById.emplace(id, participant);
            participant->contact->addConversation(conversation);
        }
    }
    markChanged(conversation);
}

void ConversationModel::removeParticipantsFromConversationInMemory(
    const ConversationPtr& conversation, const Participants& participants)
{
    if (!conversation) {
        TELIQ_ASSERT(conversation != nullptr);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(conversation->mLock);
        for (const auto& participant : participants) {
            if (!usable(participant))
                continue;
            const auto id = participant->contact->getId();
            const auto held = conversation->mParticipantsById.find(id);
            if (held != conversation->mParticipantsById.end()) {
                if (held->second->contact && held->second->contact != participant->contact)
                    held->second->contact->removeConversation(conversation);
                conversation->mParticipantsById.erase(held);
            }
            std::erase_if(conversation->mParticipants,
                [&id](const std::shared_ptr<Participant>& p) { return p->contact->getId() == id; });
            participant->contact->removeConversation(conversation);
        }
    }
    markChanged(conversation);
}

void ConversationModel::addParticipantsToConversation(
    const ConversationPtr& conversation, const Participants& participants)
{
    if (!conversation) {
        TELIQ_ASSERT(conversation != nullptr);
        return;
    }
    const auto id = conversation->getConversationId();
    TELIQ_LOG(
        Debug, "Adding " + std::to_string(participants.size()) + " participants in conversation " + id.toTeliqString());
    addOrModifyParticipantsToConversationInMemory(conversation, participants);
    persistParticipants({{id, updated(participants)}});
}

void ConversationModel::modifyParticipantsInConversation(
    const ConversationPtr& conversation, const Participants& participants)
{
    if (!conversation) {
        TELIQ_ASSERT(conversation != nullptr);
        return;
    }
    const auto id = conversation->getConversationId();
    TELIQ_LOG(Debug,
        "Modifying " + std::to_string(participants.size()) + " participants in conversation " + id.toTeliqString());
    persistParticipants({{id, updated(participants)}});
}

void ConversationModel::removeParticipantsFromConversation(
    const ConversationPtr& conversation, const Participants& participants)
{
    if (!conversation) {
        TELIQ_ASSERT(conversation != nullptr);
        return;
    }
    const auto id = conversation->getConversationId();
    TELIQ_LOG(Debug,
        "Removing " + std::to_string(participants.size()) + " participants from conversation " + id.toTeliqString());
    removeParticipantsFromConversationInMemory(conversation, participants);
    persistParticipants({{id, removed(participants)}});
}

void ConversationModel::clearTypersFromConversation(const ConversationPtr& conversation)
{
    if (!conversation) {
        TELIQ_ASSERT(conversation != nullptr);
        return;
    }
    std::lock_guard<std::mutex> lock(conversation->mLock);
    for (const auto& participant : conversation->mParticipants)
        participant->isTyping = false;
}

void ConversationModel::persistParticipants(const ParticipantChanges& changes)
{
    mDataWarehouse.get_shared()->storeParticipantsAsync(changes);
}

void ConversationModel::removeAllReadersFromConversation(const ConversationPtr& conversation)
{
    if (!conversation) {
        TELIQ_ASSERT(conversation != nullptr);
        return;
    }
    ParticipantModificationInfo info;
    {
        std::lock_guard<std::mutex> lock(conversation->mLock);
        for (const auto& participant : conversation->mParticipants) {
            if (participant->isReader.exchange(false))
                info.updatedParticipants.push_back(participant);
        }
    }
    persistParticipants({{conversation->getConversationId(), info}});
}

} // namespace model
