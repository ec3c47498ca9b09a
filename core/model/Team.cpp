#include "core/model/Team.h"

namespace model {

#define TELIQ_TEAM_GETTER(Type, Name, Member)                                                                          \
    Type Team::Name() const                                                                                            \
    {                                                                                                                  \
        std::lock_guard<std::mutex> lock(m_mutex);                                                                     \
        return Member;                                                                                                 \
    }

TELIQ_TEAM_GETTER(teliq::guid, getTeamId, m_teamId)
TELIQ_TEAM_GETTER(teliq::guid, getGeneralConversationId, m_generalConversationId)
TELIQ_TEAM_GETTER(std::string, getTitle, m_title)
TELIQ_TEAM_GETTER(std::string, getSummary, m_summary)
TELIQ_TEAM_GETTER(std::string, getTitleEncryptionKeyUrl, m_titleEncryptionKeyUrl)
TELIQ_TEAM_GETTER(std::string, getColor, m_color)
TELIQ_TEAM_GETTER(std::string, getKmsResourceUrl, m_kmsResourceUrl)
TELIQ_TEAM_GETTER(std::vector<std::shared_ptr<Conversation>>, getConversations, m_conversations)

#undef TELIQ_TEAM_GETTER

void Team::setConversations(std::vector<std::shared_ptr<Conversation>> conversations)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_conversations = std::move(conversations);
}

} // namespace model
