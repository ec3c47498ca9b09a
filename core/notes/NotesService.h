// The signed-in user's notes: fetched from the notes service, created with a
// key-service resource and a content key of their own (titles travel
// encrypted), changed optimistically with rollback, announced to listeners.
// Changes of one note run one after another.
#pragma once

#include "core/notes/AdapterNote.h"
#include "core/notes/INotesAdapter.h"
#include "core/notes/INotesModel.h"
#include "core/notes/INotesService.h"
#include "core/notes/NotesServiceNotificationManager.h"
#include "core/runtime/Handle.h"
#include "core/runtime/IEncryptionService.h"

#include <deque>
#include <map>
#include <mutex>

class IConversationService;

class NotesService : public INotesService,
                     public NotesServiceNotificationManager<NotesService>,
                     public std::enable_shared_from_this<NotesService> {
public:
    using DecryptDone = std::function<void(bool ok, const std::string& title, const std::string& description)>;
    using ResourceDone = std::function<void(bool ok)>;

    explicit NotesService(teliq::handle<ICoreFramework> coreFramework);
    ~NotesService() override = default;

    void onDatabaseInitializationComplete(DatabaseInitializationState) override { }
    void onLoginComplete() override { }
    void initService() override;
    void deinitService() override { }
    bool onExit(std::function<void(bool)>) override { return true; }
    void onPowerEventHappened(PowerEvent) override { }
    void onNetworkEventHappened(NetworkEvent, NetworkEventArgs) override { }
    void onApplicationDiagnosticsRequired() override { }
    bool processProtocolUri(const std::string&) override { return false; }

    void syncNotes() override;
    Notes getNotes(const teliq::guid& conversationId, bool forceUpdateFromServer) override;
    std::shared_ptr<model::Note> createNote(const std::string& title, const teliq::guid& conversationId,
        const teliq::guid& assigneeId, int64_t dueDate, bool isComplete) override;
    void updateNoteTitle(const teliq::guid& noteId, const std::string& title) override;
    void updateNoteAssigneeId(const teliq::guid& noteId, const teliq::guid& assigneeId) override;
    void updateNoteDueDate(const teliq::guid& noteId, int64_t dueDate) override;
    void updateNoteIsComplete(const teliq::guid& noteId, bool isComplete) override;
    void deleteNote(const teliq::guid& noteId) override;
    std::shared_ptr<model::Note> getNote(const teliq::guid& id) override;
    void addNotesListToModel(const Notes& notes, bool persist) override;
    void removeNoteFromModel(const teliq::guid& id) override;

    virtual std::shared_ptr<INotesAdapter> createAdapterInstance();
    virtual std::shared_ptr<model::INotesModel> createModelInstance();

    std::shared_ptr<model::Note> updateStateFromIncomingNote(
        const teliq::guid& localId, const transport::AdapterNote& incoming);
    void decryptNoteContent(const teliq::guid& noteId, const std::string& encryptionKeyUrl, const std::string& title,
        const std::string& description, DecryptDone done);
    // Authorises idToAdd, then withdraws idToRemove (empty: skipped). When the
    // withdrawal fails, the authorisation just added is withdrawn again.
    void updateResource(
        const std::string& resourceUri, const std::string& idToAdd, const std::string& idToRemove, ResourceDone done);
    void addIdToResource(const std::string& resourceUri, const std::string& id, ResourceDone done);
    void removeIdFromResource(const std::string& resourceUri, const std::string& id, ResourceDone done);

private:
    // One change of a note: it runs when the changes queued before it on the
    // same note have finished, and calls `finished` exactly once.
    using Job = std::function<void(std::function<void()> finished)>;
    void runSerially(const teliq::guid& noteId, Job job);
    void finishChange(const teliq::guid& noteId);

    struct Change {
        std::string requestText;
        std::string failureText;
        std::string successText;
        bool successAtDebug = false;
        // Changes the note in place; returns false to stop without a request.
        std::function<bool(model::Note&)> apply;
        // Puts back, from the snapshot, only what apply changed.
        std::function<void(model::Note&, const model::Note&)> restore;
        // Runs before the request; proceed(false) rolls back.
        std::function<void(const std::shared_ptr<model::Note>&, std::function<void(bool)>)> preStep;
        std::function<void(const std::shared_ptr<model::Note>&, INotesAdapter::NoteCallback)> send;
    };
    void runChange(const teliq::guid& noteId, std::shared_ptr<Change> change);
    // Takes a built authorisation message to the key service; done(true) once it has acted.
    IEncryptionService::AuthorisationCallback deliverToKeyService(ResourceDone done);
    void rollback(const std::shared_ptr<model::Note>& note, const std::shared_ptr<model::Note>& snapshot,
        const std::shared_ptr<Change>& change);
    void notifyArrived(const std::vector<teliq::guid>& ids);
    void notifyRemoved(const std::vector<teliq::guid>& ids);
    void notifyIdChanged(const teliq::guid& newId, const teliq::guid& oldId);

    std::shared_ptr<model::INotesModel> mModel;
    std::shared_ptr<INotesAdapter> mAdapter;
    teliq::handle<ICoreFramework> mCoreFramework;
    teliq::handle<IConversationService> mConversationService;
    teliq::handle<IEncryptionService> mEncryptionService;

    std::mutex mChangesMutex;
    // Notes with a change under way, and the changes waiting behind it.
    std::map<teliq::guid, std::deque<Job>> mChanges;
};
