// Listener of the notes service: each list holds the ids in the order of the notes concerned.
#pragma once

#include "core/runtime/Guid.h"

#include <vector>

class INotesServiceCallback {
public:
    virtual ~INotesServiceCallback() = default;
    virtual void onNotesArrived(std::vector<teliq::guid> ids) = 0;
    virtual void onNotesChanged(std::vector<teliq::guid> ids) = 0;
    virtual void onNotesRemoved(std::vector<teliq::guid> ids) = 0;
    virtual void onNoteIdChanged(teliq::guid newId, teliq::guid oldId) = 0;
};
