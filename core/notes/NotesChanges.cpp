// The five changes of an existing note and the key-service resource updates
// of a reassignment. Each change is applied in place at once, sent, and on
// any failure the fields it changed are put back from a snapshot.
#include "core/encryption/ErrorCodes.h"
#include "core/model/EncryptionKey.h"
#include "core/notes/NotesModel.h"
#include "core/notes/NotesService.h"
#include "core/runtime/IEncryptionService.h"
#include "core/runtime/RootLogger.h"

namespace {

bool succeeded(const teliq::Result& result)
{
    return !result.errorHappened() && result.errorCode == 0;
}

} // namespace

void NotesService::runSerially(const teliq::guid& noteId, Job job)
{
    {
        std::lock_guard lock(mChangesMutex);
        auto running = mChanges.find(noteId);
        if (running != mChanges.end()) {
            running->second.push_back(std::move(job));
            return;
        }
        mChanges[noteId];
    }
    std::weak_ptr<NotesService> weak = shared_from_this();
    job([weak, noteId]() {
        if (auto self = weak.lock())
            self->finishChange(noteId);
    });
}

void NotesService::finishChange(const teliq::guid& noteId)
{
    Job next;
    {
        std::lock_guard lock(mChangesMutex);
        auto running = mChanges.find(noteId);
        if (running == mChanges.end())
            return;
        if (running->second.empty()) {
            mChanges.erase(running);
            return;
        }
        next = std::move(running->second.front());
        running->second.pop_front();
    }
    std::weak_ptr<NotesService> weak = shared_from_this();
    next([weak, noteId]() {
        if (auto self = weak.lock())
            self->finishChange(noteId);
    });
}

void NotesService::rollback(const std::shared_ptr<model::Note>& note, const std::shared_ptr<model::Note>& snapshot,
    const std::shared_ptr<Change>& change)
{
    // Only what this change altered goes back: nothing else changed meanwhile,
    // since the note's changes run one after another.
    change->restore(*note, *snapshot);
    note->isBeingUpdated = false;
    note->isBeingRemoved = false;
    notifyArrived({note->getId()});
}

void NotesService::runChange(const teliq::guid& noteId, std::shared_ptr<Change> change)
{
    TELIQ_LOG(Info, change->requestText + noteId.toTeliqString());
    std::weak_ptr<NotesService> weak = shared_from_this();
    runSerially(noteId, [weak, noteId, change](std::function<void()> finished) {
        auto self = weak.lock();
        if (!self)
            return;
        auto note = self->mModel->getNote(noteId);
        if (!note) {
            TELIQ_LOG(Error, "Failed to get note: " + noteId.toTeliqString());
            finished();
            return;
        }
        auto snapshot = model::NotesModel::cloneNote(note);
        if (!change->apply(*note)) {
            finished();
            return;
        }
        self->notifyOnNotesChanged({note});

        auto reply
            = [weak, noteId, note, snapshot, change, finished](const transport::AdapterNote& answer, bool refused) {
                  auto service = weak.lock();
                  if (!service)
                      return;
                  if (refused) {
                      TELIQ_LOG(Error, change->failureText + noteId.toTeliqString());
                      service->rollback(note, snapshot, change);
                  } else {
                      if (change->successAtDebug)
                          TELIQ_LOG(Debug, change->successText + noteId.toTeliqString());
                      else
                          TELIQ_LOG(Info, change->successText + noteId.toTeliqString());
                      if (change->send)
                          service->updateStateFromIncomingNote(noteId, answer);
                      else
                          service->removeNoteFromModel(noteId);
                  }
                  finished();
              };
        auto sendRequest = [weak, note, snapshot, change, reply, finished](bool proceed) {
            auto service = weak.lock();
            if (!service)
                return;
            if (!proceed) {
                service->rollback(note, snapshot, change);
                finished();
                return;
            }
            if (change->send) {
                change->send(note, reply);
            } else {
                service->mAdapter->deleteNote(note->getId(), [reply](bool refused) { reply({}, refused); });
            }
        };
        if (change->preStep)
            change->preStep(note, sendRequest);
        else
            sendRequest(true);
    });
}

void NotesService::updateNoteTitle(const teliq::guid& noteId, const std::string& title)
{
    auto change = std::make_shared<Change>();
    change->requestText = "Requesting to update title for note: ";
    change->failureText = "Failed to update title for note: ";
    change->successText = "Successfully updated title for note: ";
    change->successAtDebug = true;
    change->apply = [title](model::Note& note) {
        {
            std::lock_guard lock(note.mutex);
            note.title = title;
        }
        note.isDecrypted = true;
        note.isBeingUpdated = true;
        return true;
    };
    change->restore = [](model::Note& note, const model::Note& snapshot) {
        {
            std::lock_guard lock(note.mutex);
            note.title = snapshot.getTitle();
        }
        note.isDecrypted = snapshot.isDecrypted.load();
    };
    std::weak_ptr<NotesService> weak = shared_from_this();
    std::shared_ptr<std::shared_ptr<model::EncryptionKey>> key
        = std::make_shared<std::shared_ptr<model::EncryptionKey>>();
    change->preStep = [weak, key](const std::shared_ptr<model::Note>& note, std::function<void(bool)> proceed) {
        auto self = weak.lock();
        if (!self)
            return;
        const teliq::guid id = note->getId();
        self->mEncryptionService.get_shared()->getEncryptionToken(
            note->getEncryptionKeyUrl(),
            [key, id, proceed](std::shared_ptr<model::EncryptionKey> found, const teliq::Result& result) {
                if (!succeeded(result) || !found) {
                    TELIQ_LOG(Error,
                        "Failed to get encryption token for note: " + id.toTeliqString()
                            + " errorCode=" + encryption::error_codes::toString(result.errorCode));
                    proceed(false);
                    return;
                }
                *key = found;
                proceed(true);
            },
            std::string());
    };
    change->send = [weak, key, title](const std::shared_ptr<model::Note>& note, INotesAdapter::NoteCallback reply) {
        auto self = weak.lock();
        if (!self)
            return;
        const std::string encrypted = self->mEncryptionService.get_shared()->encryptString(title, *key);
        self->mAdapter->updateNoteTitle(note->getId(), encrypted, std::move(reply));
    };
    runChange(noteId, change);
}

void NotesService::updateNoteAssigneeId(const teliq::guid& noteId, const teliq::guid& assigneeId)
{
    auto change = std::make_shared<Change>();
    change->requestText = "Requesting to update assigneeId for note: ";
    change->failureText = "Failed to update assigneeId for note: ";
    change->successText = "Successfully updated assigneeId for note: ";
    // The authorisation changes, decided from the note as it is when the change runs.
    auto toAdd = std::make_shared<std::string>();
    auto toRemove = std::make_shared<std::string>();
    change->apply = [assigneeId, toAdd, toRemove](model::Note& note) {
        std::lock_guard lock(note.mutex);
        if (note.assigneeId == assigneeId) {
            TELIQ_LOG(Info,
                "Submitted assigneeId is the same as the current assigneeId for note: " + note.id.toTeliqString());
            return false;
        }
        // The creator always keeps access: never added, never withdrawn.
        *toAdd = (!assigneeId.isNull() && assigneeId != note.creatorId) ? assigneeId.toTeliqString() : std::string();
        *toRemove = (!note.assigneeId.isNull() && note.assigneeId != note.creatorId) ? note.assigneeId.toTeliqString()
                                                                                     : std::string();
        note.assigneeId = assigneeId;
        note.isBeingUpdated = true;
        return true;
    };
    std::weak_ptr<NotesService> weak = shared_from_this();
    change->restore = [](model::Note& note, const model::Note& snapshot) {
        std::lock_guard lock(note.mutex);
        note.assigneeId = snapshot.getAssigneeId();
    };
    auto resourceUpdated = std::make_shared<std::atomic<bool>>(false);
    change->preStep = [weak, toAdd, toRemove, resourceUpdated](
                          const std::shared_ptr<model::Note>& note, std::function<void(bool)> proceed) {
        auto self = weak.lock();
        if (!self)
            return;
        const teliq::guid id = note->getId();
        self->updateResource(note->getEncryptionKeyUrl(), *toAdd, *toRemove, [id, proceed, resourceUpdated](bool ok) {
            if (!ok)
                TELIQ_LOG(Error, "Failed to update KRO for note: " + id.toTeliqString());
            *resourceUpdated = ok;
            proceed(ok);
        });
    };
    change->send = [weak, assigneeId, toAdd, toRemove, resourceUpdated](
                       const std::shared_ptr<model::Note>& note, INotesAdapter::NoteCallback reply) {
        auto self = weak.lock();
        if (!self)
            return;
        const std::string resource = note->getEncryptionKeyUrl();
        // A refused reassignment takes back the key-service changes it made;
        // the note's next change waits for that, so it cannot overtake it.
        auto undoing = [weak, resource, toAdd, toRemove, reply](const transport::AdapterNote& answer, bool refused) {
            auto service = weak.lock();
            if (service && refused) {
                service->updateResource(
                    resource, *toRemove, *toAdd, [reply, answer, refused](bool) { reply(answer, refused); });
                return;
            }
            reply(answer, refused);
        };
        self->mAdapter->updateNoteAssigneeId(note->getId(), assigneeId, undoing);
    };
    runChange(noteId, change);
}

void NotesService::updateNoteDueDate(const teliq::guid& noteId, int64_t dueDate)
{
    auto change = std::make_shared<Change>();
    change->requestText = "Requesting to update dueDate for note: ";
    change->failureText = "Failed to update dueDate for note: ";
    change->successText = "Successfully updated dueDate for note: ";
    change->apply = [dueDate](model::Note& note) {
        note.dueDate = dueDate;
        note.isBeingUpdated = true;
        return true;
    };
    change->restore = [](model::Note& note, const model::Note& snapshot) { note.dueDate = snapshot.dueDate.load(); };
    std::weak_ptr<NotesService> weak = shared_from_this();
    change->send = [weak, dueDate](const std::shared_ptr<model::Note>& note, INotesAdapter::NoteCallback reply) {
        if (auto self = weak.lock())
            self->mAdapter->updateNoteDueDate(note->getId(), dueDate, std::move(reply));
    };
    runChange(noteId, change);
}

void NotesService::updateNoteIsComplete(const teliq::guid& noteId, bool isComplete)
{
    auto change = std::make_shared<Change>();
    change->requestText = "Requesting to update isComplete for note: ";
    change->failureText = "Failed to update isComplete for note: ";
    change->successText = "Successfully updated isComplete for note: ";
    change->apply = [isComplete](model::Note& note) {
        note.isComplete = isComplete;
        note.isBeingUpdated = true;
        return true;
    };
    change->restore
        = [](model::Note& note, const model::Note& snapshot) { note.isComplete = snapshot.isComplete.load(); };
    std::weak_ptr<NotesService> weak = shared_from_this();
    change->send = [weak, isComplete](const std::shared_ptr<model::Note>& note, INotesAdapter::NoteCallback reply) {
        if (auto self = weak.lock())
            self->mAdapter->updateNoteIsComplete(note->getId(), isComplete, std::move(reply));
    };
    runChange(noteId, change);
}

void NotesService::deleteNote(const teliq::guid& noteId)
{
    auto change = std::make_shared<Change>();
    change->requestText = "Requesting to delete note: ";
    change->failureText = "Failed to delete note: ";
    change->successText = "Successfully deleted note: ";
    change->apply = [](model::Note& note) {
        note.isBeingRemoved = true;
        return true;
    };
    change->restore = [](model::Note&, const model::Note&) {};
    runChange(noteId, change);
}

void NotesService::updateResource(
    const std::string& resourceUri, const std::string& idToAdd, const std::string& idToRemove, ResourceDone done)
{
    std::weak_ptr<NotesService> weak = shared_from_this();
    auto next = [weak, resourceUri, idToAdd, idToRemove, done](bool ok) {
        auto self = weak.lock();
        if (!self)
            return;
        if (!ok || idToRemove.empty()) {
            done(ok);
            return;
        }
        self->removeIdFromResource(resourceUri, idToRemove, [weak, resourceUri, idToAdd, done](bool removed) {
            auto service = weak.lock();
            if (removed || idToAdd.empty() || !service) {
                if (service || removed)
                    done(removed);
                return;
            }
            // The reassignment fails: the new assignee must not keep the access just given.
            service->removeIdFromResource(resourceUri, idToAdd, [done](bool) { done(false); });
        });
    };
    if (idToAdd.empty())
        next(true);
    else
        addIdToResource(resourceUri, idToAdd, next);
}

IEncryptionService::AuthorisationCallback NotesService::deliverToKeyService(ResourceDone done)
{
    // The encryption service only builds an authorisation message, for a
    // request that carries it; the notes service's requests carry none, so
    // the message goes to the key service directly and counts once it is done.
    std::weak_ptr<NotesService> weak = shared_from_this();
    return [weak, done](const std::string& message, const teliq::Result& built) {
        auto self = weak.lock();
        if (!self)
            return;
        if (!succeeded(built)) {
            done(false);
            return;
        }
        std::shared_ptr<IEncryptionService> keys;
        try {
            keys = self->mEncryptionService.get_shared();
        } catch (const teliq::expired_reference_exception&) {
            done(false);
            return;
        }
        keys->sendKmsMessage(
            message, [done](const std::string&, const teliq::Result& answer) { done(succeeded(answer)); });
    };
}

void NotesService::addIdToResource(const std::string& resourceUri, const std::string& id, ResourceDone done)
{
    mEncryptionService.get_shared()->createAuthorisation(resourceUri, {id}, deliverToKeyService(std::move(done)));
}

void NotesService::removeIdFromResource(const std::string& resourceUri, const std::string& id, ResourceDone done)
{
    mEncryptionService.get_shared()->deleteAuthorisation(resourceUri, id, deliverToKeyService(std::move(done)));
}
