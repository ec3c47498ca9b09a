// REST client of the notes (tasks) service at its own base address (a setting,
// with a built-in default). The adapter neither encrypts nor decrypts; texts
// pass through unchanged. Without an https base address nothing is sent, so
// the user's token never travels in the clear.
#pragma once

#include "core/notes/INotesAdapter.h"
#include "core/runtime/Handle.h"

#include <memory>

class NotesAdapter : public INotesAdapter, public std::enable_shared_from_this<NotesAdapter> {
public:
    // Setting that holds the notes service's base address.
    static const std::string kServiceUrlSetting;
    // The built-in base address (NOTES_SERVICE_HOST), without a trailing "/".
    static std::string defaultServiceUrl();

    NotesAdapter(teliq::handle<network::INetworkManager> networkManager, std::string serviceUrl);
    ~NotesAdapter() override = default;

    // Pushed "notes" events carry nothing the client uses.
    void onHalcynEventArrived(const web::json::value&) override { }

    void getNotes(const teliq::guid& conversationId, ListCallback callback) override;
    void createNote(const std::string& title, const teliq::guid& conversationId, const teliq::guid& assigneeId,
        int64_t dueDate, bool complete, const std::string& encryptionKeyUrl, NoteCallback callback) override;
    void updateNoteTitle(const teliq::guid& noteId, const std::string& title, NoteCallback callback) override;
    void updateNoteAssigneeId(const teliq::guid& noteId, const teliq::guid& assigneeId, NoteCallback callback) override;
    void updateNoteDueDate(const teliq::guid& noteId, int64_t dueDate, NoteCallback callback) override;
    void updateNoteIsComplete(const teliq::guid& noteId, bool complete, NoteCallback callback) override;
    void deleteNote(const teliq::guid& noteId, DeleteCallback callback) override;

    // The one sender of the four changes.
    void updateNote(const teliq::guid& noteId, const web::json::value& changes, NoteCallback callback);
    static void parseNoteItem(const web::json::value& item, transport::AdapterNote& note);

private:
    // False (and a failure for the caller) when requests may not be sent.
    bool send(network::HttpMethod method, const std::string& path, const web::json::value& body,
        std::function<void(const network::RestResponse&)> completion);

    teliq::handle<network::INetworkManager> mNetworkManager;
    const std::string mServiceUrl;
};
