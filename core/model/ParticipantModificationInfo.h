// A change of one room's participants, as the conversation model reports it
// to the local store.
#pragma once

#include <memory>
#include <vector>

namespace model {

class Participant;

struct ParticipantModificationInfo {
    // People new to the room; each is listed in participantsToStore as well.
    std::vector<std::shared_ptr<Participant>> newParticipants;
    // Rows to write: new participants and those whose flags changed.
    std::vector<std::shared_ptr<Participant>> participantsToStore;
    // People who left the room.
    std::vector<std::shared_ptr<Participant>> participantsToRemove;
};

} // namespace model
