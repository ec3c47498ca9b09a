#include "core/notes/NotesAdapter.h"

#include "core/network/NetworkConfiguration.h"
#include "core/network/RestResponse.h"
#include "core/runtime/AdapterExtractUtilities.h"
#include "core/runtime/RestRequest.h"
#include "core/runtime/RootLogger.h"
#include "core/runtime/TimeUtils.h"

#include <cmath>
#include <exception>
#include <limits>

const std::string NotesAdapter::kServiceUrlSetting = "notesServiceUrl";

namespace {

web::json::value textOrNull(const std::string& text)
{
    return text.empty() ? web::json::value::null() : web::json::value::string(text);
}

web::json::value idOrNull(const teliq::guid& id)
{
    return id.isNull() ? web::json::value::null() : web::json::value::string(id.toTeliqString());
}

web::json::value timeOrNull(int64_t ms)
{
    return ms == 0 ? web::json::value::null() : web::json::value::string(TimeUtils::fromUnixEpochToZulu(ms));
}

void readTime(const web::json::value& item, const char* key, int64_t& out)
{
    long value = static_cast<long>(out);
    AdapterExtractUtilities::extractTime(item, key, value);
    out = value;
}

std::string hasJson(const network::RestResponse& response)
{
    return response.dataType() == network::RestResponse::DataType::json ? "1" : "0";
}

bool usable(const network::RestResponse& response)
{
    return !response.errorHappened() && response.dataType() == network::RestResponse::DataType::json;
}

// Calls the caller back once: an exception thrown by the callback is only logged.
template <typename Callback, typename... Args>
void answer(const Callback& callback, const std::string& context, Args&&... args)
{
    if (!callback)
        return;
    try {
        callback(std::forward<Args>(args)...);
    } catch (const std::exception& e) {
        TELIQ_LOG(Error, "Exception during callback from " + context + ": " + e.what());
    }
}

} // namespace

std::string NotesAdapter::defaultServiceUrl()
{
    return "https://" + network::config::notesServiceHost;
}

NotesAdapter::NotesAdapter(teliq::handle<network::INetworkManager> networkManager, std::string serviceUrl)
    : mNetworkManager(std::move(networkManager))
    , mServiceUrl(serviceUrl.size() > 1 && serviceUrl.back() == '/' ? serviceUrl.substr(0, serviceUrl.size() - 1)
                                                                    : std::move(serviceUrl))
{
}

bool NotesAdapter::send(network::HttpMethod method, const std::string& path, const web::json::value& body,
    std::function<void(const network::RestResponse&)> completion)
{
    if (mServiceUrl.compare(0, 8, "https://") != 0) {
        TELIQ_LOG(Error, "The notes service address is not https; no request is sent");
        return false;
    }
    network::RestRequest request(method, mServiceUrl, path, body, {}, {});
    mNetworkManager.get_shared()->httpRestRequest(request, std::move(completion));
    return true;
}

void NotesAdapter::parseNoteItem(const web::json::value& item, transport::AdapterNote& note)
{
    if (!item.is_object())
        return;
    AdapterExtractUtilities::extract(item, "id", note.id);
    AdapterExtractUtilities::extract(item, "conversationId", note.conversationId);
    AdapterExtractUtilities::extract(item, "assigneeId", note.assigneeId);
    AdapterExtractUtilities::extract(item, "creatorId", note.creatorId);
    AdapterExtractUtilities::extract(item, "type", note.type);
    AdapterExtractUtilities::extract(item, "description", note.description);
    AdapterExtractUtilities::extract(item, "title", note.title);
    AdapterExtractUtilities::extract(item, "encryptionKeyUrl", note.encryptionKeyUrl);
    int rank = 0;
    if (AdapterExtractUtilities::extract(item, "rank", rank))
        note.rank = static_cast<float>(rank);
    if (item.has_field("complete") && item.at("complete").is_boolean())
        note.complete = item.at("complete").as_bool();
    readTime(item, "createdAt", note.createdAt);
    readTime(item, "updatedAt", note.updatedAt);
    readTime(item, "dueDate", note.dueDate);
    readTime(item, "completedAt", note.completedAt);
    readTime(item, "deletedAt", note.deletedAt);
}

void NotesAdapter::getNotes(const teliq::guid& conversationId, ListCallback callback)
{
    TELIQ_LOG(Info, "Fetching notes for conversation: " + conversationId.toTeliqString());
    const std::string path
        = conversationId.isNull() ? "/tasks/me" : "/tasks?conversationId=" + conversationId.toTeliqString();
    std::weak_ptr<NotesAdapter> weak = shared_from_this();
    const bool sent
        = send(network::GET, path, web::json::value::null(), [weak, callback](const network::RestResponse& response) {
              if (!weak.lock())
                  return;
              std::vector<transport::AdapterNote> notes;
              bool failed = false;
              try {
                  if (!usable(response)) {
                      TELIQ_LOG(Error,
                          "Failed to fetch notes list, status code: " + std::to_string(response.status())
                              + ", has json: " + hasJson(response));
                      failed = true;
                  } else if (response.json().is_array()) {
                      const auto& array = response.json().as_array();
                      TELIQ_LOG(Info, "Number of notes: " + std::to_string(array.size()));
                      for (const auto& element : array) {
                          transport::AdapterNote note;
                          parseNoteItem(element, note);
                          notes.push_back(std::move(note));
                      }
                  }
              } catch (const std::exception& e) {
                  TELIQ_LOG(Error, std::string("Exception during callback from getting notes: ") + e.what());
                  notes.clear();
                  failed = true;
              }
              answer(callback, "getting notes", failed ? std::vector<transport::AdapterNote>() : notes, failed);
          });
    if (!sent)
        answer(callback, "getting notes", std::vector<transport::AdapterNote>(), true);
}

namespace {

// The completion of a create or change: one note read from the body object.
std::function<void(const network::RestResponse&)> noteCompletion(std::weak_ptr<NotesAdapter> weak,
    INotesAdapter::NoteCallback callback, std::string failureText, std::string context)
{
    return [weak, callback = std::move(callback), failureText = std::move(failureText), context = std::move(context)](
               const network::RestResponse& response) {
        if (!weak.lock())
            return;
        transport::AdapterNote note;
        bool failed = false;
        try {
            if (!usable(response)) {
                TELIQ_LOG(Error,
                    failureText + "status code: " + std::to_string(response.status())
                        + ", has json: " + hasJson(response));
                failed = true;
            } else {
                NotesAdapter::parseNoteItem(response.json(), note);
            }
        } catch (const std::exception& e) {
            TELIQ_LOG(Error, "Exception during callback from " + context + ": " + e.what());
            failed = true;
        }
        answer(callback, context, failed ? transport::AdapterNote() : note, failed);
    };
}

} // namespace

void NotesAdapter::createNote(const std::string& title, const teliq::guid& conversationId,
    const teliq::guid& assigneeId, int64_t dueDate, bool complete, const std::string& encryptionKeyUrl,
    NoteCallback callback)
{
    TELIQ_LOG(Info, "Creating a new note");
    auto body = web::json::value::object();
    body["title"] = textOrNull(title);
    body["conversationId"] = idOrNull(conversationId);
    body["assigneeId"] = idOrNull(assigneeId);
    body["dueDate"] = timeOrNull(dueDate);
    body["complete"] = web::json::value::boolean(complete);
    body["encryptionKeyUrl"] = textOrNull(encryptionKeyUrl);
    if (!send(network::POST, "/tasks", body,
            noteCompletion(shared_from_this(), callback, "Failed to create a note: ", "creating a note")))
        answer(callback, "creating a note", transport::AdapterNote(), true);
}

void NotesAdapter::updateNote(const teliq::guid& noteId, const web::json::value& changes, NoteCallback callback)
{
    TELIQ_LOG(Info, "Updating note: " + noteId.toTeliqString());
    if (!send(network::PATCH, "/tasks/" + noteId.toTeliqString(), changes,
            noteCompletion(shared_from_this(), callback, "Failed to update note " + noteId.toTeliqString() + ": ",
                "updating a note")))
        answer(callback, "updating a note", transport::AdapterNote(), true);
}

void NotesAdapter::updateNoteTitle(const teliq::guid& noteId, const std::string& title, NoteCallback callback)
{
    auto changes = web::json::value::object();
    changes["title"] = textOrNull(title);
    updateNote(noteId, changes, std::move(callback));
}

void NotesAdapter::updateNoteAssigneeId(const teliq::guid& noteId, const teliq::guid& assigneeId, NoteCallback callback)
{
    auto changes = web::json::value::object();
    changes["assigneeId"] = idOrNull(assigneeId);
    updateNote(noteId, changes, std::move(callback));
}

void NotesAdapter::updateNoteDueDate(const teliq::guid& noteId, int64_t dueDate, NoteCallback callback)
{
    auto changes = web::json::value::object();
    changes["dueDate"] = timeOrNull(dueDate);
    updateNote(noteId, changes, std::move(callback));
}

void NotesAdapter::updateNoteIsComplete(const teliq::guid& noteId, bool complete, NoteCallback callback)
{
    auto changes = web::json::value::object();
    changes["complete"] = web::json::value::boolean(complete);
    updateNote(noteId, changes, std::move(callback));
}

void NotesAdapter::deleteNote(const teliq::guid& noteId, DeleteCallback callback)
{
    TELIQ_LOG(Info, "Deleting note " + noteId.toTeliqString());
    std::weak_ptr<NotesAdapter> weak = shared_from_this();
    const std::string id = noteId.toTeliqString();
    if (!send(network::DELETE, "/tasks/" + id, web::json::value::null(),
            [weak, callback, id](const network::RestResponse& response) {
                if (!weak.lock())
                    return;
                if (response.errorHappened())
                    TELIQ_LOG(
                        Error, "Failed to delete note " + id + ": status code: " + std::to_string(response.status()));
                answer(callback, "deleting a note", response.errorHappened());
            }))
        answer(callback, "deleting a note", true);
}
