#include "core/notes/NotesService.h"

#include "core/encryption/ErrorCodes.h"
#include "core/model/Conversation.h"
#include "core/model/EncryptionKey.h"
#include "core/model/IConversationService.h"
#include "core/network/INetworkManager.h"
#include "core/notes/NotesAdapter.h"
#include "core/notes/NotesModel.h"
#include "core/runtime/Hooks.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/IEncryptionService.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TeliqAssert.h"
#include "core/runtime/TimeUtils.h"

namespace {

bool failed(const teliq::Result& result)
{
    return result.errorHappened() || result.errorCode != 0;
}

} // namespace

NotesService::NotesService(teliq::handle<ICoreFramework> coreFramework)
    : mCoreFramework(std::move(coreFramework))
{
}

void NotesService::initService()
{
    mModel = createModelInstance();
    mAdapter = createAdapterInstance();
    auto core = mCoreFramework.get_shared();
    mConversationService = core->getConversationService();
    mEncryptionService = core->getEncryptionService();
}

std::shared_ptr<INotesAdapter> NotesService::createAdapterInstance()
{
    auto core = mCoreFramework.get_shared();
    std::string url = core->getValue(NotesAdapter::kServiceUrlSetting, nullptr);
    if (url.empty())
        url = NotesAdapter::defaultServiceUrl();
    auto network = core->getNetworkManager();
    auto adapter = std::make_shared<NotesAdapter>(network, url);
    network.get_shared()->registerCallback(
        std::static_pointer_cast<network::INetworkManagerCallback>(adapter), {"notes"});
    return adapter;
}

std::shared_ptr<model::INotesModel> NotesService::createModelInstance()
{
    return std::make_shared<model::NotesModel>(mCoreFramework, mCoreFramework.get_shared()->getDataWarehouse());
}

void NotesService::notifyArrived(const std::vector<teliq::guid>& ids)
{
    if (!ids.empty())
        fireNotification([&ids](const std::shared_ptr<INotesServiceCallback>& l) { l->onNotesArrived(ids); });
}

void NotesService::notifyRemoved(const std::vector<teliq::guid>& ids)
{
    fireNotification([&ids](const std::shared_ptr<INotesServiceCallback>& l) { l->onNotesRemoved(ids); });
}

void NotesService::notifyIdChanged(const teliq::guid& newId, const teliq::guid& oldId)
{
    fireNotification([&](const std::shared_ptr<INotesServiceCallback>& l) { l->onNoteIdChanged(newId, oldId); });
}

void NotesService::syncNotes()
{
    TELIQ_LOG(Info, "Syncing notes.");
    getNotes(teliq::guid(), true);
}

INotesService::Notes NotesService::getNotes(const teliq::guid& conversationId, bool forceUpdateFromServer)
{
    if (forceUpdateFromServer) {
        TELIQ_LOG(Info, "Fetching notes for conversation: " + conversationId.toTeliqString());
        std::weak_ptr<NotesService> weak = shared_from_this();
        mAdapter->getNotes(conversationId,
            [weak, conversationId](const std::vector<transport::AdapterNote>& records, bool fetchFailed) {
                auto self = weak.lock();
                if (!self)
                    return;
                if (fetchFailed) {
                    TELIQ_LOG(Warn, "Failed to fetch notes for conversation: " + conversationId.toTeliqString());
                    return;
                }
                Notes notes;
                for (const auto& r : records) {
                    auto note = std::make_shared<model::Note>(r.id, r.conversationId, r.assigneeId, r.creatorId, r.type,
                        r.encryptionKeyUrl, r.encryptionKeyUrl.empty(), r.description, r.title, r.rank, r.complete,
                        r.dueDate, r.completedAt, r.createdAt, r.updatedAt, r.deletedAt);
                    if (!r.encryptionKeyUrl.empty()) {
                        self->decryptNoteContent(r.id, r.encryptionKeyUrl, r.title, r.description,
                            [weak, note](bool ok, const std::string& title, const std::string& description) {
                                auto service = weak.lock();
                                if (!service)
                                    return;
                                if (!ok) {
                                    TELIQ_LOG(Error, "Failed to decrypt note: " + note->getId().toTeliqString());
                                    return;
                                }
                                {
                                    std::lock_guard lock(note->mutex);
                                    note->title = title;
                                    note->description = description;
                                }
                                note->isDecrypted = true;
                                service->mModel->updateNoteProperties({note});
                                service->notifyOnNotesChanged({note});
                            });
                    }
                    notes.push_back(std::move(note));
                }
                self->addNotesListToModel(notes, true);
            });
    }
    return mModel->getNotes(conversationId);
}

std::shared_ptr<model::Note> NotesService::getNote(const teliq::guid& id)
{
    return mModel->getNote(id);
}

void NotesService::addNotesListToModel(const Notes& notes, bool persist)
{
    if (notes.empty())
        return;
    mModel->addNotes(notes, persist);
    std::vector<teliq::guid> ids;
    for (const auto& note : notes)
        ids.push_back(note->getId());
    notifyArrived(ids);
}

void NotesService::removeNoteFromModel(const teliq::guid& id)
{
    if (!mModel->getNote(id)) {
        TELIQ_LOG(Error, "Failed to get note: " + id.toTeliqString());
        return;
    }
    mModel->removeNote(id);
    notifyRemoved({id});
}

std::shared_ptr<model::Note> NotesService::createNote(const std::string& title, const teliq::guid& conversationId,
    const teliq::guid& assigneeId, int64_t dueDate, bool isComplete)
{
    TELIQ_LOG(Info, "Requesting to create a new note.");
    const teliq::guid self = mCoreFramework.get_shared()->getNetworkManager().get_shared()->getSelfUserId();
    if (self.isNull()) {
        TELIQ_LOG(Error, "Failed to get self userId");
        return nullptr;
    }
    std::vector<std::string> ids{self.toTeliqString()};
    if (!conversationId.isNull()) {
        auto room = mConversationService.get_shared()->getConversation(conversationId);
        if (!room) {
            TELIQ_LOG(Error, "Failed to get conversation: " + conversationId.toTeliqString());
            return nullptr;
        }
        const std::string resource = room->getKmsResourceUrl();
        if (resource.empty()) {
            TELIQ_LOG(Error, "Failed to get kmsResourceObjectUrl for conversation: " + conversationId.toTeliqString());
            return nullptr;
        }
        ids.push_back(resource);
    }
    if (!assigneeId.isNull())
        ids.push_back(assigneeId.toTeliqString());
    const teliq::guid assignee = assigneeId.isNull() ? self : assigneeId;
    const int64_t now = TimeUtils::getNowUTC();
    const teliq::guid tempId = teliq::guid::generateGuid();
    auto note = std::make_shared<model::Note>(tempId, conversationId, assignee, self, std::string(), std::string(),
        true, std::string(), title, 0.0f, isComplete, dueDate, 0, now, 0, 0);
    note->isProvisional = true;
    addNotesListToModel({note}, false);

    std::weak_ptr<NotesService> weak = shared_from_this();
    mEncryptionService.get_shared()->createResourceOnKms(
        ids, [weak, tempId, note](std::shared_ptr<model::EncryptionKey> key, const teliq::Result& result) {
            auto self = weak.lock();
            if (!self)
                return;
            if (failed(result) || !key) {
                TELIQ_LOG(Error, "Failed to create KRO for new note with tempId: " + tempId.toTeliqString());
                self->removeNoteFromModel(tempId);
                return;
            }
            const std::string encrypted = self->mEncryptionService.get_shared()->encryptString(note->getTitle(), key);
            self->mAdapter->createNote(encrypted, note->getConversationId(), note->getAssigneeId(),
                note->dueDate.load(), note->isComplete.load(), key->mKeyUri,
                [weak, tempId](const transport::AdapterNote& answer, bool createFailed) {
                    auto service = weak.lock();
                    if (!service)
                        return;
                    if (createFailed) {
                        TELIQ_LOG(Error, "Failed to create new note with tempId: " + tempId.toTeliqString());
                        service->removeNoteFromModel(tempId);
                        return;
                    }
                    TELIQ_LOG(Info, "Successfully created new note with tempId: " + tempId.toTeliqString());
                    service->updateStateFromIncomingNote(tempId, answer);
                });
        });
    return note;
}

std::shared_ptr<model::Note> NotesService::updateStateFromIncomingNote(
    const teliq::guid& localId, const transport::AdapterNote& incoming)
{
    auto modelNote = mModel->getNote(localId);
    TELIQ_ASSERT(modelNote != nullptr);
    if (!modelNote)
        return nullptr;
    modelNote->isProvisional = false;
    if (incoming.id != localId) {
        mModel->updateNoteId(incoming.id, localId);
        notifyIdChanged(incoming.id, localId);
    }
    {
        std::lock_guard lock(modelNote->mutex);
        modelNote->conversationId = incoming.conversationId;
        modelNote->assigneeId = incoming.assigneeId;
        modelNote->creatorId = incoming.creatorId;
        modelNote->type = incoming.type;
        modelNote->encryptionKeyUrl = incoming.encryptionKeyUrl;
        if (incoming.encryptionKeyUrl.empty()) {
            modelNote->title = incoming.title;
            modelNote->description = incoming.description;
        }
    }
    modelNote->isDecrypted = true;
    modelNote->rank = incoming.rank;
    modelNote->isComplete = incoming.complete;
    modelNote->dueDate = incoming.dueDate;
    modelNote->completedDate = incoming.completedAt;
    modelNote->createdDate = incoming.createdAt;
    modelNote->updatedDate = incoming.updatedAt;
    modelNote->deletedDate = incoming.deletedAt;
    modelNote->isBeingUpdated = false;
    modelNote->isBeingRemoved = false;
    mModel->updateNoteProperties({modelNote});
    notifyOnNotesChanged({modelNote});

    if (!incoming.encryptionKeyUrl.empty()) {
        std::weak_ptr<NotesService> weak = shared_from_this();
        decryptNoteContent(incoming.id, incoming.encryptionKeyUrl, incoming.title, incoming.description,
            [weak, modelNote](bool ok, const std::string& title, const std::string& description) {
                auto self = weak.lock();
                if (!self)
                    return;
                if (ok) {
                    bool changed = false;
                    {
                        std::lock_guard lock(modelNote->mutex);
                        if (modelNote->title != title) {
                            modelNote->title = title;
                            changed = true;
                        }
                        if (modelNote->description != description) {
                            modelNote->description = description;
                            changed = true;
                        }
                    }
                    if (!changed)
                        return;
                } else {
                    modelNote->isDecrypted = false;
                }
                self->mModel->updateNoteProperties({modelNote});
                self->notifyOnNotesChanged({modelNote});
            });
    }
    return modelNote;
}

void NotesService::decryptNoteContent(const teliq::guid& noteId, const std::string& encryptionKeyUrl,
    const std::string& title, const std::string& description, DecryptDone done)
{
    std::weak_ptr<NotesService> weak = shared_from_this();
    mEncryptionService.get_shared()->getEncryptionToken(
        encryptionKeyUrl,
        [weak, noteId, title, description, done](
            std::shared_ptr<model::EncryptionKey> key, const teliq::Result& result) {
            auto self = weak.lock();
            if (!self)
                return;
            if (failed(result) || !key) {
                TELIQ_LOG(Error,
                    "Failed to get encryption token for note: " + noteId.toTeliqString()
                        + " errorCode=" + encryption::error_codes::toString(result.errorCode));
                done(false, std::string(), std::string());
                return;
            }
            auto encryption = self->mEncryptionService.get_shared();
            std::string plainTitle;
            std::string plainDescription;
            bool ok = true;
            if (!title.empty() && !encryption->decryptString(title, key, plainTitle)) {
                TELIQ_LOG(Error, "Failed to decrypt title for note: " + noteId.toTeliqString());
                plainTitle.clear();
                ok = false;
            }
            if (!description.empty() && !encryption->decryptString(description, key, plainDescription)) {
                TELIQ_LOG(Error, "Failed to decrypt description for note: " + noteId.toTeliqString());
                plainDescription.clear();
                ok = false;
            }
            done(ok, plainTitle, plainDescription);
        },
        std::string());
}
