#include "core/conversation/ActivityBuilder.h"

#include "core/runtime/TeliqAssert.h"

#include <set>
#include <vector>

namespace ActivityBuilder {

namespace {

web::json::value fileDocument(const transport::AdapterSharedContent& file)
{
    auto document = web::json::value::object();
    document["displayName"] = web::json::value::string(file.displayName);
    document["mimeType"] = web::json::value::string(file.mimeType);
    document["objectType"] = web::json::value::string("file");
    document["scr"] = web::json::value::string(file.scr);
    document["url"] = web::json::value::string(file.url);
    document["fileSize"] = web::json::value::number(static_cast<int64_t>(file.fileSize));
    if (!file.thumbnailUrl.empty() && !file.thumbnailScr.empty()) {
        auto image = web::json::value::object();
        image["url"] = web::json::value::string(file.thumbnailUrl);
        image["scr"] = web::json::value::string(file.thumbnailScr);
        image["width"] = web::json::value::number(file.thumbnailWidth);
        image["height"] = web::json::value::number(file.thumbnailHeight);
        document["image"] = image;
    }
    if (file.contentKind == 4) {
        auto actions = web::json::value::array();
        size_t index = 0;
        for (const auto& action : file.actions) {
            auto entry = web::json::value::object();
            entry["type"] = web::json::value::string(action.type);
            entry["mimeType"] = web::json::value::string(action.mimeType);
            entry["url"] = web::json::value::string(action.url);
            actions[index++] = entry;
        }
        document["actions"] = actions;
    }
    return document;
}

web::json::value arrayOf(const std::vector<web::json::value>& values)
{
    return web::json::value::array(values);
}

} // namespace

web::json::value buildPerson(const std::string& id)
{
    auto person = web::json::value::object();
    person["objectType"] = web::json::value::string("person");
    person["id"] = web::json::value::string(id);
    return person;
}

web::json::value buildActivity(const std::string& verb, const std::string& actorId)
{
    auto activity = web::json::value::object();
    activity["objectType"] = web::json::value::string("activity");
    activity["verb"] = web::json::value::string(verb);
    activity["actor"] = buildPerson(actorId);
    return activity;
}

web::json::value buildActivity(const std::string& verb, const std::string& actorId, const web::json::value& object)
{
    auto activity = buildActivity(verb, actorId);
    activity["object"] = object;
    return activity;
}

web::json::value buildActivity(const std::string& verb, const std::string& actorId, const std::string& clientTempId)
{
    auto activity = buildActivity(verb, actorId);
    activity["clientTempId"] = web::json::value::string(clientTempId);
    return activity;
}

web::json::value buildNewRoomActivity(const std::string& displayName, const std::string& summary,
    const teliq::guid& actorId, const teliq::guid& clientTempId)
{
    const std::string actor = actorId.toTeliqString();
    auto room = web::json::value::object();
    room["objectType"] = web::json::value::string("conversation");
    room["displayName"] = web::json::value::string(displayName);
    if (!summary.empty())
        room["summary"] = web::json::value::string(summary);
    auto activities = web::json::value::object();
    activities["items"] = arrayOf({buildActivity("create", actor, clientTempId.toTeliqString()),
        buildActivity("add", actor, buildPerson(actor))});
    room["activities"] = activities;
    return room;
}

std::pair<web::json::value, std::string> buildSendMessageActivity(const transport::AdapterActivity& adapterActivity)
{
    const bool share = !adapterActivity.sharedContents.empty();
    auto object = web::json::value::object();
    object["objectType"] = web::json::value::string(share ? "content" : "comment");

    if (share) {
        std::vector<web::json::value> all;
        std::vector<web::json::value> documents;
        std::vector<web::json::value> images;
        std::vector<web::json::value> boards;
        for (const auto& file : adapterActivity.sharedContents) {
            auto document = fileDocument(file);
            all.push_back(document);
            if (file.contentKind == 1)
                documents.push_back(std::move(document));
            else if (file.contentKind == 4)
                boards.push_back(std::move(document));
            else
                images.push_back(std::move(document));
        }
        std::string category = "documents";
        std::vector<web::json::value>* items = &boards;
        if (!documents.empty() && !images.empty())
            items = &all;
        else if (!documents.empty())
            items = &documents;
        else if (!images.empty()) {
            category = "images";
            items = &images;
        }
        object["contentCategory"] = web::json::value::string(category);
        auto files = web::json::value::object();
        files["items"] = arrayOf(*items);
        object["files"] = files;
    }

    object["displayName"] = web::json::value::string(adapterActivity.displayName);
    object["content"] = adapterActivity.content.empty() ? web::json::value::null()
                                                        : web::json::value::string(adapterActivity.content);
    if (!adapterActivity.mentions.empty()) {
        std::vector<web::json::value> mentioned;
        std::set<teliq::guid> seen;
        for (const auto& mention : adapterActivity.mentions) {
            if (!seen.insert(mention.id).second)
                continue;
            auto person = web::json::value::object();
            person["id"] = web::json::value::string(mention.id.toTeliqString());
            person["objectType"] = web::json::value::string("person");
            mentioned.push_back(std::move(person));
        }
        auto mentions = web::json::value::object();
        mentions["items"] = arrayOf(mentioned);
        object["mentions"] = mentions;
    }

    auto activity = buildActivity(share ? "share" : "post", adapterActivity.actor.id.toTeliqString(), object);
    activity["clientTempId"] = web::json::value::string(adapterActivity.temporaryId.toTeliqString());
    TELIQ_ASSERT(!adapterActivity.encryptionUrlForActivity.empty());
    activity["encryptionKeyUrl"] = web::json::value::string(adapterActivity.encryptionUrlForActivity);
    auto target = web::json::value::object();
    target["objectType"] = web::json::value::string("conversation");
    target["id"] = web::json::value::string(adapterActivity.conversationId.toTeliqString());
    activity["target"] = target;
    return {activity, share ? "content?transcode=true&async=false" : "activities"};
}

} // namespace ActivityBuilder
