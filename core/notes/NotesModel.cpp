#include "core/notes/NotesModel.h"

#include "core/network/INetworkManager.h"
#include "core/runtime/ICoreFramework.h"
#include "core/runtime/RootLogger.h"
#include "core/store/IDataWarehouse.h"

#include <algorithm>

namespace model {

NotesModel::NotesModel(teliq::handle<ICoreFramework> coreFramework, teliq::handle<IDataWarehouse> dataWarehouse)
    : mCoreFramework(std::move(coreFramework))
    , mDataWarehouse(std::move(dataWarehouse))
{
}

void NotesModel::addNotes(const Notes& notes, bool store)
{
    {
        std::lock_guard lock(mMutex);
        for (const auto& note : notes) {
            const teliq::guid id = note->getId();
            auto held = std::find_if(
                mNotes.begin(), mNotes.end(), [&](const std::shared_ptr<Note>& n) { return n->getId() == id; });
            if (held == mNotes.end()) {
                TELIQ_LOG(Info, "Note (" + id.toTeliqString() + " ,) is new, adding to model.");
                mNotes.push_back(note);
            } else {
                TELIQ_LOG(Info, "Duplicate note (" + id.toTeliqString() + ") replaces the one in the model.");
                *held = note;
            }
            mNotesById[id] = note;
        }
    }
    if (store)
        mDataWarehouse.get_shared()->storeNotesAsync(notes);
}

INotesModel::Notes NotesModel::getNotes(const teliq::guid& conversationId)
{
    std::lock_guard lock(mMutex);
    Notes selected;
    if (conversationId.isNull()) {
        const teliq::guid self = mCoreFramework.get_shared()->getNetworkManager().get_shared()->getSelfUserId();
        if (self.isNull())
            return selected;
        for (const auto& note : mNotes) {
            if (note->getAssigneeId() == self)
                selected.push_back(note);
        }
        return selected;
    }
    for (const auto& note : mNotes) {
        if (note->getConversationId() == conversationId)
            selected.push_back(note);
    }
    return selected;
}

std::shared_ptr<Note> NotesModel::getNote(const teliq::guid& noteId)
{
    std::lock_guard lock(mMutex);
    auto found = mNotesById.find(noteId);
    return found == mNotesById.end() ? nullptr : found->second;
}

void NotesModel::removeNote(const teliq::guid& noteId)
{
    {
        std::lock_guard lock(mMutex);
        mNotesById.erase(noteId);
        mNotes.erase(std::remove_if(mNotes.begin(), mNotes.end(),
                         [&](const std::shared_ptr<Note>& n) { return n->getId() == noteId; }),
            mNotes.end());
    }
    mDataWarehouse.get_shared()->removeNoteAsync(noteId);
}

void NotesModel::updateNoteProperties(const Notes& notes)
{
    mDataWarehouse.get_shared()->storeNotesAsync(notes);
}

void NotesModel::updateNoteId(const teliq::guid& newId, const teliq::guid& oldId)
{
    std::lock_guard lock(mMutex);
    mNotesById.erase(oldId);
    auto held = std::find_if(
        mNotes.begin(), mNotes.end(), [&](const std::shared_ptr<Note>& n) { return n->getId() == oldId; });
    if (held == mNotes.end())
        return;
    {
        std::lock_guard noteLock((*held)->mutex);
        (*held)->id = newId;
    }
    mNotesById[newId] = *held;
}

std::shared_ptr<Note> NotesModel::cloneNote(const std::shared_ptr<Note>& note)
{
    std::lock_guard lock(note->mutex);
    return std::make_shared<Note>(note->id, note->conversationId, note->assigneeId, note->creatorId, note->type,
        note->encryptionKeyUrl, note->isDecrypted.load(), note->description, note->title, note->rank.load(),
        note->isComplete.load(), note->dueDate.load(), note->completedDate.load(), note->createdDate.load(),
        note->updatedDate.load(), note->deletedDate.load());
}

} // namespace model
