#include "core/conversation/view/EnglishTexts.h"

#include <array>
#include <cstddef>

namespace {

// In identifier order.
constexpr std::array<std::string_view, 52> kLocalizedStrings{
    "Decrypting content",
    "Failed to decrypt content",
    "You joined this space.",
    "You joined this team.",
    "You left the space.",
    "You left the team.",
    "You cancelled a call.",
    "You started a meeting but no one was available.",
    "You missed a call.",
    "You",
    "Failed to send. Click to retry.",
    "You deleted your message.",
    "This starts the space.",
    "This starts the team.",
    "Send a message to create this space.",
    "Today",
    "Yesterday",
    "Calendar Service",
    "Unknown Participant",
    "Oops... Something went wrong retrieving messages",
    "Retry",
    "New Messages",
    "You changed the space avatar.",
    "Active 1 hour ago",
    "Active yesterday",
    "Active",
    "Show in folder",
    "Failed to load preview. Click to download the file.",
    "Download",
    "Downloading...",
    "Fetching Messages...",
    "Off",
    "Select Time",
    "20 minutes",
    "1 hour",
    "2 hours",
    "4 hours",
    "8 hours",
    "24 hours",
    "Flag for follow-up",
    "Unflag",
    "Delete message",
    "Pending activation",
    "Click to scroll to latest messages",
    "Click to scroll to new messages",
    "Out of Office",
    "People outside your company are included in this space",
    "Untitled",
    "Unknown",
    "Decrypting Title",
    "Decrypting subject",
    "General",
};

constexpr std::array<std::string_view, 59> kLocalizedStringsWithParams{
    "{{0}} added {{1}} to this space.",
    "{{0}} added {{1}} to this team.",
    "{{0}} left the space.",
    "{{0}} left the team.",
    "{{0}} removed {{1}} from this space.",
    "{{0}} removed {{1}} from this team.",
    "You removed {{0}} from this space.",
    "You removed {{0}} from this team.",
    "{{0}} joined this space.",
    "{{0}} joined this team.",
    "You added {{0}} to this space.",
    "You added {{0}} to this team.",
    "{{0}} added you to this space. Welcome.",
    "{{0}} added you to this team. Welcome.",
    "You renamed this space to \"{{0}}\".",
    "You renamed this team to \"{{0}}\".",
    "{{0}} renamed this space to \"{{1}}\".",
    "{{0}} renamed this team to \"{{1}}\".",
    "You had a meeting ({{0}})",
    "You missed a meeting ({{0}})",
    "{{0}} started a meeting but no one was available.",
    "You had a call ({{0}})",
    "{{0}} was unavailable.",
    "{{0}} Bytes",
    "{{0}} KB",
    "{{0}} MB",
    "{{0}} GB",
    "{{0}} sec",
    "{{0}} min",
    "{{0}} hr {{1}} min",
    "This starts the \"{{0}}\" space.",
    "This starts the \"{{0}}\" team.",
    "This starts the space, created by {{0}}.",
    "This starts the team, created by {{0}}.",
    "This starts the \"{{0}}\" space, created by {{1}}.",
    "This starts the \"{{0}}\" team, created by {{1}}.",
    "{{0}} deleted their own message.",
    "You deleted {{0}}'s message.",
    "{{0}} deleted {{1}}'s message.",
    "{{0}} cancelled the scheduled meeting \"{{1}}\"{{via}}.",
    "You cancelled the scheduled meeting \"{{0}}\"{{via}}.",
    "{{0}} updated the agenda for the scheduled meeting \"{{1}}\"{{via}}.",
    "You updated the agenda for the scheduled meeting \"{{0}}\"{{via}}.",
    "{{0}} created the scheduled meeting \"{{1}}\"{{via}}.",
    "You created the scheduled meeting \"{{0}}\"{{via}}.",
    " via {{0}}",
    "You created a new space \"{{0}}\".",
    "{{0}} created a new space \"{{1}}\".",
    "{{0}} changed the space image.",
    "{{0}} on behalf of {{1}}",
    "Active {{0}} minutes ago",
    "Active {{0}} hours ago",
    "Active {{0}}",
    "Active on {{0}}",
    "Do Not Disturb until {{0}}",
    "Out of Office until {{0}}",
    "{{0}} + {{1}}",
    "{{0}} + {{1}}, {{2}} other",
    "{{0}} + {{1}}, {{2}} others",
};

template <std::size_t N> std::string_view lookUp(const std::array<std::string_view, N>& table, int32_t index)
{
    return index >= 0 && static_cast<std::size_t>(index) < N ? table[static_cast<std::size_t>(index)]
                                                             : std::string_view();
}

} // namespace

namespace EnglishTexts {

std::string_view text(LocalizedString id)
{
    return lookUp(kLocalizedStrings, static_cast<int32_t>(id));
}

std::string_view text(LocalizedStringWithParams id)
{
    return lookUp(kLocalizedStringsWithParams, static_cast<int32_t>(id));
}

} // namespace EnglishTexts
