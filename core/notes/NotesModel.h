// The notes in memory: a map by id and the list in arrival order under one
// lock; additions and removals are also handed to the local store.
#pragma once

#include "core/notes/INotesModel.h"
#include "core/runtime/Handle.h"

#include <map>
#include <mutex>

class ICoreFramework;
class IDataWarehouse;

namespace model {

class NotesModel : public INotesModel, public std::enable_shared_from_this<NotesModel> {
public:
    NotesModel(teliq::handle<ICoreFramework> coreFramework, teliq::handle<IDataWarehouse> dataWarehouse);
    ~NotesModel() override = default;

    void addNotes(const Notes& notes, bool store) override;
    Notes getNotes(const teliq::guid& conversationId) override;
    std::shared_ptr<Note> getNote(const teliq::guid& noteId) override;
    void removeNote(const teliq::guid& noteId) override;
    void updateNoteProperties(const Notes& notes) override;
    void updateNoteId(const teliq::guid& newId, const teliq::guid& oldId) override;

    // An independent copy of fields 1-16 with a lock of its own; the state flags start false.
    static std::shared_ptr<Note> cloneNote(const std::shared_ptr<Note>& note);

private:
    teliq::handle<ICoreFramework> mCoreFramework;
    teliq::handle<IDataWarehouse> mDataWarehouse;
    std::mutex mMutex;
    std::map<teliq::guid, std::shared_ptr<Note>> mNotesById;
    Notes mNotes;
};

} // namespace model
