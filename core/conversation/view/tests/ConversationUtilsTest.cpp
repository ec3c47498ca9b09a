#include "core/conversation/view/ConversationUtils.h"
#include "core/conversation/view/tests/ViewTestSupport.h"
#include "core/model/Team.h"

#include <gtest/gtest.h>

using namespace view_test;

namespace {

class TitleTest : public ::testing::Test {
protected:
    TitleTest()
    {
        mFramework->contacts->selfId = mSelf->getId();
        for (const auto& contact : {mSelf, mAna, mBob, mCy, mDee, mDevice}) {
            mFramework->contacts->contacts[contact->getId()] = contact;
        }
        mRoom->isTitleDecrypted = true;
    }

    void members(const std::vector<std::shared_ptr<model::Contact>>& contacts)
    {
        std::vector<std::shared_ptr<model::Participant>> participants;
        for (const auto& contact : contacts) {
            participants.push_back(std::make_shared<model::Participant>(contact, false, false));
        }
        mRoom->setParticipants(participants);
    }

    std::string title()
    {
        return ConversationUtils::getConversationTitle(
            mLoader, std::shared_ptr<ICoreFramework>(mFramework), mRoom, mSelf->getId());
    }
    teliq::guid other()
    {
        return ConversationUtils::getOtherParticipantInOne2One(
            mLoader, std::shared_ptr<ICoreFramework>(mFramework), mRoom, mSelf->getId());
    }

    std::shared_ptr<EnglishResourceLoader> mLoader = std::make_shared<EnglishResourceLoader>();
    std::shared_ptr<FakeCoreFramework> mFramework = std::make_shared<FakeCoreFramework>();
    std::shared_ptr<model::Contact> mSelf = makeContact(1, "Me Myself");
    std::shared_ptr<model::Contact> mAna = makeContact(2, "Ana Lee");
    std::shared_ptr<model::Contact> mBob = makeContact(3, "Stone, Bob");
    std::shared_ptr<model::Contact> mCy = makeContact(4, "Cy {{1}}");
    std::shared_ptr<model::Contact> mDee = makeContact(5, "Dee");
    std::shared_ptr<model::Contact> mDevice = makeContact(6, "Room Kit", model::Contact::ORRANDEL_DEVICE);
    std::shared_ptr<model::Conversation> mRoom = std::make_shared<model::Conversation>(guidOf(100));
};

TEST_F(TitleTest, UnnamedGroupRoomsAreNamedAfterTheirFirstMembers)
{
    struct Case {
        std::vector<std::shared_ptr<model::Contact>> members;
        std::string title;
    };
    const std::vector<Case> cases = {
        {{mSelf, mDevice}, "Untitled"},
        {{mSelf, mAna}, "Me + Ana"},
        {{mAna, mSelf, mBob}, "Ana + Bob"},
        {{mAna, mDevice, mBob, mSelf, mDee}, "Ana + Bob, 1 other"},
        {{mAna, mBob, mDee, mCy, mSelf, makeContact(7, "Eve")}, "Ana + Bob, 3 others"},
        // A name holding a slot shows as written.
        {{mCy, mAna}, "Cy + Ana"},
        {{mDee, mCy}, "Dee + Cy"},
    };
    for (const auto& c : cases) {
        members(c.members);
        EXPECT_EQ(title(), c.title);
    }
    mCy->setDisplayName("{{1}}");
    members({mCy, mAna});
    EXPECT_EQ(title(), "{{1}} + Ana");
    mAna->isPlaceholder = true;
    EXPECT_EQ(title(), "");
}

TEST_F(TitleTest, TitleRules)
{
    mRoom->setTitle("Plans");
    members({mSelf, mAna, mBob});
    EXPECT_EQ(title(), "Plans");

    mRoom->isOneOnOne = true;
    members({mSelf, mAna});
    EXPECT_EQ(title(), "Ana Lee");

    members({mSelf});
    EXPECT_EQ(title(), "Plans");
    mRoom->setTitle("");
    EXPECT_EQ(title(), "Untitled");

    auto team = std::make_shared<model::Team>(guidOf(300), guidOf(100), "T", "", "", true, "", "", false, false);
    mRoom->setTeam(team);
    EXPECT_EQ(title(), "General");

    mRoom->isTitleDecrypted = false;
    EXPECT_EQ(title(), "Decrypting Title");
    mRoom->isProvisional = true;
    EXPECT_EQ(title(), "General");
}

TEST_F(TitleTest, OtherPersonOfAOneToOneRoomIsNeverAPairedDevice)
{
    mRoom->isOneOnOne = true;
    members({mSelf, mAna, mDevice});
    mFramework->devices->selected = std::make_shared<model::AuxiliaryDevice>(
        mDevice->getId(), teliq::guid(), "Kit", "", "", model::AUXILIARY_DEVICE_ORRANDEL, true, false);
    EXPECT_EQ(other(), mAna->getId());
    mFramework->devices->selected.reset();
    EXPECT_EQ(other(), mAna->getId());
    members({mSelf});
    EXPECT_TRUE(other().isNull());
    mRoom->isOneOnOne = false;
    members({mSelf, mAna});
    EXPECT_TRUE(other().isNull());
}

} // namespace
