// What the conversation view needs of the platform: templates, localized
// texts and dates, and the page's actions. ResourceLoaderBase implements the
// template half once; the platform's loader derives from it.
#pragma once

#include "core/runtime/Guid.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

enum class NonLocalizedString : int32_t {};

// Texts without slots, by identifier; EnglishTexts.h has their English form.
enum class LocalizedString : int32_t {
    DecryptingContent = 0,
    FailedToDecryptContent = 1,
    YouJoinedThisSpace = 2,
    YouJoinedThisTeam = 3,
    YouLeftTheSpace = 4,
    YouLeftTheTeam = 5,
    YouCancelledACall = 6,
    YouStartedAMeetingNoOneAvailable = 7,
    YouMissedACall = 8,
    You = 9,
    FailedToSendClickToRetry = 10,
    YouDeletedYourMessage = 11,
    ThisStartsTheSpace = 12,
    ThisStartsTheTeam = 13,
    SendAMessageToCreateThisSpace = 14,
    Today = 15,
    Yesterday = 16,
    CalendarService = 17,
    UnknownParticipant = 18,
    SomethingWentWrongRetrievingMessages = 19,
    Retry = 20,
    NewMessages = 21,
    YouChangedTheSpaceAvatar = 22,
    Active1HourAgo = 23,
    ActiveYesterday = 24,
    Active = 25,
    ShowInFolder = 26,
    FailedToLoadPreview = 27,
    Download = 28,
    Downloading = 29,
    FetchingMessages = 30,
    Off = 31,
    SelectTime = 32,
    Minutes20 = 33,
    Hour1 = 34,
    Hours2 = 35,
    Hours4 = 36,
    Hours8 = 37,
    Hours24 = 38,
    FlagForFollowUp = 39,
    Unflag = 40,
    DeleteMessage = 41,
    PendingActivation = 42,
    ScrollToLatestMessages = 43,
    ScrollToNewMessages = 44,
    OutOfOffice = 45,
    ExternalPeopleIncluded = 46,
    Untitled = 47,
    Unknown = 48,
    DecryptingTitle = 49,
    DecryptingSubject = 50,
    General = 51,
};

// Texts with "{{0}}", "{{1}}", "{{2}}" and "{{via}}" slots, by identifier.
enum class LocalizedStringWithParams : int32_t {
    AddedToSpace = 0,
    AddedToTeam = 1,
    LeftSpace = 2,
    LeftTeam = 3,
    RemovedFromSpace = 4,
    RemovedFromTeam = 5,
    YouRemovedFromSpace = 6,
    YouRemovedFromTeam = 7,
    JoinedSpace = 8,
    JoinedTeam = 9,
    YouAddedToSpace = 10,
    YouAddedToTeam = 11,
    AddedYouToSpace = 12,
    AddedYouToTeam = 13,
    YouRenamedSpace = 14,
    YouRenamedTeam = 15,
    RenamedSpace = 16,
    RenamedTeam = 17,
    YouHadAMeeting = 18,
    YouMissedAMeeting = 19,
    StartedMeetingNoOneAvailable = 20,
    YouHadACall = 21,
    WasUnavailable = 22,
    Bytes = 23,
    Kilobytes = 24,
    Megabytes = 25,
    Gigabytes = 26,
    Seconds = 27,
    Minutes = 28,
    HoursMinutes = 29,
    ThisStartsTheNamedSpace = 30,
    ThisStartsTheNamedTeam = 31,
    ThisStartsTheSpaceCreatedBy = 32,
    ThisStartsTheTeamCreatedBy = 33,
    ThisStartsTheNamedSpaceCreatedBy = 34,
    ThisStartsTheNamedTeamCreatedBy = 35,
    DeletedTheirOwnMessage = 36,
    YouDeletedSomeonesMessage = 37,
    DeletedSomeonesMessage = 38,
    CancelledMeeting = 39,
    YouCancelledMeeting = 40,
    UpdatedMeetingAgenda = 41,
    YouUpdatedMeetingAgenda = 42,
    CreatedMeeting = 43,
    YouCreatedMeeting = 44,
    Via = 45,
    YouCreatedSpace = 46,
    CreatedSpace = 47,
    ChangedSpaceImage = 48,
    OnBehalfOf = 49,
    ActiveMinutesAgo = 50,
    ActiveHoursAgo = 51,
    ActiveAt = 52,
    ActiveOn = 53,
    DoNotDisturbUntil = 54,
    OutOfOfficeUntil = 55,
    TwoNames = 56,
    TwoNamesOneOther = 57,
    TwoNamesOthers = 58,
};

// A moment in the user's locale: year ("yyyy"), abbreviated month ("MMM"),
// two-digit day ("dd") and the short time.
struct LocalizedDateTimeComponents {
    std::string year;
    std::string month;
    std::string day;
    std::string time;
};

class IResourceLoader : public std::enable_shared_from_this<IResourceLoader> {
public:
    using TemplateValues = std::vector<std::pair<std::string, std::string>>;
    using TemplateMap = std::map<std::string, std::string>;

    virtual ~IResourceLoader() = default;

    // The resource file's text; empty when there is none.
    virtual std::string loadTemplate(const std::string& name, const std::string& extension) const = 0;
    virtual std::string getNonLocalizedString(NonLocalizedString id) const = 0;
    virtual std::string getLocalizedString(LocalizedString id) const = 0;
    // Today, yesterday, tomorrow, a weekday of this week, else the short
    // date; empty when the value is no date.
    virtual std::string getLocalizedDatetimeEx(int64_t milliseconds) const = 0;
    virtual LocalizedDateTimeComponents getLocalizedDateTimeComponents(int64_t milliseconds) const = 0;
    // The text with its slots unfilled.
    virtual std::string getLocalizedStringWithParams(LocalizedStringWithParams id) const = 0;
    virtual std::string getLocalizedDatetime(int64_t milliseconds) const = 0;
    virtual std::string getLocalizedDatetimeAbsolute(int64_t milliseconds) const = 0;

    virtual void setJavascriptTemplates(const TemplateMap& templates) = 0;
    virtual std::string executeJavascriptTemplate(
        const std::vector<std::string>& values, const std::string& name, const std::string& extension)
        = 0;
    virtual void addHtmlTemplate(const std::string& key, const std::string& text) = 0;
    virtual void addHtmlTemplates(const TemplateMap& templates) = 0;
    virtual std::string executeHtmlTemplate(
        const TemplateValues& values, const std::string& name, const std::string& extension)
        = 0;
    virtual std::string getHtmlTemplate(const std::string& name, const std::string& extension) = 0;

    virtual void processOnClickForLinkInMessage(const std::string& link, const std::string& action) = 0;
    virtual void startOneToOneConversation(const teliq::guid& person) = 0;
    virtual void previewFile(const teliq::guid& room, const teliq::guid& message, int contentIndex) = 0;
    virtual void editWhiteboard(const teliq::guid& id, const std::string& text) = 0;
    virtual void goToRoom(const teliq::guid& room) = 0;
    virtual void goToMeeting(const std::string& meetingId, int64_t startTime) = 0;
    virtual void deleteMessage(const teliq::guid& message) = 0;
    virtual void copyToClipboard(const std::string& text) = 0;
    virtual void avatarMouseEvent(
        const std::string& eventType, const teliq::guid& person, int left, int top, int width, int height)
        = 0;
    virtual void scrollEvent(int horizontal, int vertical) = 0;
    virtual void subscribePresence(const teliq::guid& room, const std::vector<teliq::guid>& people) = 0;

    // Page actions that need the user's yes first: a message's link must
    // never act on its own. Without a platform that asks, the answer is no.
    //
    // A call link ("pmr:", "teliqCall:"): asks the user whether to call the
    // address and, only on yes, requests the call from the telephony service
    // with the origin ("pmr_from_html", "teliqcall_from_html"); `placed` is
    // then called once, on the interface's main thread.
    virtual void confirmCall(
        const std::string& /*address*/, const std::string& /*origin*/, std::function<void()> /*placed*/)
    {
    }
    // A link into the local file system: asks the user and, only on yes,
    // calls `confirmed` once, on the interface's main thread.
    virtual void confirmOpenFileLink(const std::string& /*link*/, std::function<void()> /*confirmed*/) { }
};
