// The listener registry of the notes service and its change notification.
#pragma once

#include "core/model/Note.h"
#include "core/notes/INotesServiceCallback.h"
#include "core/runtime/NotificationHelper.h"

#include <memory>
#include <vector>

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
