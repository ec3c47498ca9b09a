// REST client of the notes (tasks) service.
#pragma once

#include "core/network/INetworkManager.h"
#include "core/notes/AdapterNote.h"

#include <functional>
#include <vector>

class INotesAdapter : public network::INetworkManagerCallback {
public:
    using ListCallback = std::function<void(const std::vector<transport::AdapterNote>&, bool failed)>;
    using NoteCallback = std::function<void(const transport::AdapterNote&, bool failed)>;
    using DeleteCallback = std::function<void(bool failed)>;

    ~INotesAdapter() override = default;
    // The null room asks for the user's own tasks.
    virtual void getNotes(const teliq::guid& conversationId, ListCallback callback) = 0;
    virtual void createNote(const std::string& title, const teliq::guid& conversationId, const teliq::guid& assigneeId,
        int64_t dueDate, bool complete, const std::string& encryptionKeyUrl, NoteCallback callback)
        = 0;
    virtual void updateNoteTitle(const teliq::guid& noteId, const std::string& title, NoteCallback callback) = 0;
    virtual void updateNoteAssigneeId(const teliq::guid& noteId, const teliq::guid& assigneeId, NoteCallback callback)
        = 0;
    virtual void updateNoteDueDate(const teliq::guid& noteId, int64_t dueDate, NoteCallback callback) = 0;
    virtual void updateNoteIsComplete(const teliq::guid& noteId, bool complete, NoteCallback callback) = 0;
    virtual void deleteNote(const teliq::guid& noteId, DeleteCallback callback) = 0;
};
