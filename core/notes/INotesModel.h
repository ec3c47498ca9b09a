// The notes held in memory, one shared record per note id, in arrival order.
#pragma once

#include "core/model/Note.h"

#include <memory>
#include <vector>

namespace model {

class INotesModel {
public:
    using Notes = std::vector<std::shared_ptr<Note>>;

    virtual ~INotesModel() = default;
    // Adds new notes and replaces held ones in place; store: also hand them to the local store.
    virtual void addNotes(const Notes& notes, bool store) = 0;
    // The room's notes; for the null id the notes assigned to the signed-in user.
    virtual Notes getNotes(const teliq::guid& conversationId) = 0;
    virtual std::shared_ptr<Note> getNote(const teliq::guid& noteId) = 0;
    virtual void removeNote(const teliq::guid& noteId) = 0;
    // Hands the (already changed) notes to the local store.
    virtual void updateNoteProperties(const Notes& notes) = 0;
    virtual void updateNoteId(const teliq::guid& newId, const teliq::guid& oldId) = 0;
};

} // namespace model
