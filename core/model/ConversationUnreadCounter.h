// The counters of the room lists: unread rooms by kind, unread mentions and
// rooms holding a draft.
#pragma once

#include <cstdint>

namespace model {

enum ConversationUnreadCounter : int32_t {
    // Rooms neither read nor archived ...
    AllUnread = 0,
    // ... of those, the one-to-one rooms, the favourites, both, the active
    // and the social (not active) rooms.
    OneToOneUnread = 1,
    AllFavoriteUnread = 2,
    OneToOneFavoriteUnread = 3,
    ActiveUnread = 4,
    SocialUnread = 5,
    // Mentions newer than the user's last visit of their room.
    MentionsUnread = 6,
    // Rooms holding a draft, read and archived ones included, and of those
    // the one-to-one rooms.
    AllDrafts = 7,
    OneToOneDrafts = 8,
};

constexpr int32_t kConversationUnreadCounterCount = 9;

} // namespace model
