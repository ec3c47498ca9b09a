// The notes (tasks) as the bridge sees them.
#pragma once

#include "core/model/Note.h"
#include "core/runtime/IService.h"

#include <memory>
#include <string>
#include <vector>

class INotesService : public IService {
public:
    using Notes = std::vector<std::shared_ptr<model::Note>>;

    ~INotesService() override = default;
    virtual void syncNotes() = 0;
    virtual Notes getNotes(const teliq::guid& conversationId, bool forceUpdateFromServer) = 0;
    // Empty when refused at once; the outcome otherwise arrives as notifications.
    virtual std::shared_ptr<model::Note> createNote(const std::string& title, const teliq::guid& conversationId,
        const teliq::guid& assigneeId, int64_t dueDate, bool isComplete)
        = 0;
    virtual void updateNoteTitle(const teliq::guid& noteId, const std::string& title) = 0;
    virtual void updateNoteAssigneeId(const teliq::guid& noteId, const teliq::guid& assigneeId) = 0;
    virtual void updateNoteDueDate(const teliq::guid& noteId, int64_t dueDate) = 0;
    virtual void updateNoteIsComplete(const teliq::guid& noteId, bool isComplete) = 0;
    virtual void deleteNote(const teliq::guid& noteId) = 0;
    virtual std::shared_ptr<model::Note> getNote(const teliq::guid& id) = 0;
    virtual void addNotesListToModel(const Notes& notes, bool persist) = 0;
    virtual void removeNoteFromModel(const teliq::guid& id) = 0;
};
