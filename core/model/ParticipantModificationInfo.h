// A change of one room's participants, as the conversation model reports it
// to the local store.
#pragma once

#include <memory>
#include <vector>

namespace model {

class Participant;

struct ParticipantModificationInfo {
    // People new to the room; each is listed in updatedParticipants as well.
    std::vector<std::shared_ptr<Participant>> addedParticipants;
    // Rows to write: new participants and those whose flags changed.
    std::vector<std::shared_ptr<Participant>> updatedParticipants;
    // People who left the room.
    std::vector<std::shared_ptr<Participant>> removedParticipants;
};

} // namespace model
