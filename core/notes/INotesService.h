// The notes (tasks) as the bridge sees them, and their listeners.
#pragma once

#include "core/model/Note.h"
#include "core/runtime/IService.h"
#include "core/runtime/NotificationHelper.h"

#include <memory>
#include <string>
#include <vector>

class INotesServiceCallback {
public:
    virtual ~INotesServiceCallback() = default;
    virtual void onNotesArrived(std::vector<teliq::guid> ids) = 0;
    virtual void onNotesChanged(std::vector<teliq::guid> ids) = 0;
    virtual void onNotesRemoved(std::vector<teliq::guid> ids) = 0;
    virtual void onNoteIdChanged(teliq::guid newId, teliq::guid oldId) = 0;
};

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

// The listener registry of the notes service.
template <typename Service> class NotesServiceNotificationManager : public NotificationHelper<INotesServiceCallback> {
public:
    void notifyOnNotesChanged(const std::vector<std::shared_ptr<model::Note>>& notes)
    {
        if (notes.empty())
            return;
        std::vector<teliq::guid> ids;
        for (const auto& note : notes)
            ids.push_back(note->getId());
        fireNotification([&ids](const std::shared_ptr<INotesServiceCallback>& l) { l->onNotesChanged(ids); });
    }
};
