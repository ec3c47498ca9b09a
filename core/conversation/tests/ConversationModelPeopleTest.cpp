// The people of the model's rooms, in memory and in a real store.
#include "ConversationModelTestSupport.h"

namespace modeltest {
namespace {

std::vector<std::shared_ptr<model::Contact>> contactsOf(const RoomPtr& conversation)
{
    std::vector<std::shared_ptr<model::Contact>> contacts;
    for (const auto& p : conversation->getParticipants())
        contacts.push_back(p->contact);
    return contacts;
}

bool knowsRoom(const std::shared_ptr<model::Contact>& contact, const RoomPtr& conversation)
{
    for (const auto& room : contact->getConversations()) {
        if (room.lock() == conversation)
            return true;
    }
    return false;
}

TEST_F(ModelTest, SyncBringsPeopleInLineWithTheServer)
{
    auto conversation = addRoom(1);
    auto ann = core->people->add(1, "Ann");
    auto bob = core->people->add(2, "Bob");
    auto cy = core->people->add(3, "Cy");
    auto heldAnn = participant(ann);
    auto heldBob = participant(bob, false, true);
    model->addOrModifyParticipantsToConversationInMemory(conversation, {heldAnn, heldBob});
    EXPECT_TRUE(knowsRoom(ann, conversation));

    // The same list again: nothing to do.
    auto same = model->syncParticipantsInConversation(conversation, {participant(ann), participant(bob, false, true)});
    EXPECT_TRUE(same.addedParticipants.empty() && same.updatedParticipants.empty() && same.removedParticipants.empty());

    // Ann became moderator, Bob's acknowledgement time alone changed, Cy is
    // new, and Cy is listed twice.
    auto newAnn = participant(ann, true);
    auto newBob = participant(bob, false, true);
    newBob->lastAckActivityTime = 5000;
    auto newCy = participant(cy);
    auto info = model->syncParticipantsInConversation(conversation, {newAnn, newBob, newCy, participant(cy)});
    EXPECT_EQ(info.addedParticipants, std::vector<std::shared_ptr<model::Participant>>{newCy});
    EXPECT_EQ(info.updatedParticipants, (std::vector<std::shared_ptr<model::Participant>>{newAnn, newCy}));
    EXPECT_TRUE(info.removedParticipants.empty());
    EXPECT_EQ(conversation->getParticipant(ann->getId()), heldAnn);
    EXPECT_TRUE(heldAnn->isModerator);
    EXPECT_EQ(contactsOf(conversation), (std::vector<std::shared_ptr<model::Contact>>{ann, bob, cy}));

    // A list without Bob removes the held Bob, from the room and from Bob's rooms.
    auto gone = model->syncParticipantsInConversation(conversation, {participant(ann, true), participant(cy)});
    EXPECT_EQ(gone.removedParticipants, std::vector<std::shared_ptr<model::Participant>>{heldBob});
    EXPECT_EQ(conversation->getParticipant(bob->getId()), nullptr);
    EXPECT_FALSE(knowsRoom(bob, conversation));
    EXPECT_TRUE(knowsRoom(cy, conversation));

    // Written by the caller in one batch.
    model->persistParticipants({{id(1, 1), info}, {id(1, 1), gone}});
    EXPECT_EQ(count("Participant"), 2u);
}

TEST_F(ModelTest, AddingAndRemovingPeopleKeepsEachPersonOnce)
{
    roomtest::AssertRecorder asserts;
    auto conversation = addRoom(1);
    auto ann = core->people->add(1, "Ann");
    auto bob = core->people->add(2, "Bob");
    auto first = participant(ann);
    // One person twice in one batch, and a null entry.
    model->addParticipantsToConversation(conversation, {first, participant(ann, true), nullptr, participant(bob)});
    EXPECT_EQ(contactsOf(conversation), (std::vector<std::shared_ptr<model::Contact>>{ann, bob}));
    EXPECT_EQ(conversation->getParticipant(ann->getId()), first);
    EXPECT_TRUE(first->isModerator); // the second entry's flags
    EXPECT_EQ(ann->getConversations().size(), 1u);
    EXPECT_EQ(asserts.expressions(), std::vector<std::string>{"participant"});
    EXPECT_EQ(count("Participant"), 2u);

    // Adding a held person copies the flags and still writes the given record.
    auto readerAnn = participant(ann, false, true);
    model->addParticipantsToConversation(conversation, {readerAnn});
    EXPECT_EQ(conversation->getParticipant(ann->getId()), first);
    EXPECT_TRUE(first->isReader);
    EXPECT_EQ(count("Participant", "IS_READER = 1"), 1u);

    // Changed in place by the caller, then written.
    first->isModerator = false;
    model->modifyParticipantsInConversation(conversation, {first});
    EXPECT_EQ(count("Participant", "IS_MODERATOR = 1"), 0u);

    // Removing someone not in the room changes nothing but asks the store.
    auto cy = core->people->add(3, "Cy");
    model->removeParticipantsFromConversation(conversation, {participant(cy)});
    EXPECT_EQ(conversation->getParticipants().size(), 2u);
    model->removeParticipantsFromConversation(conversation, {participant(bob)});
    EXPECT_EQ(contactsOf(conversation), std::vector<std::shared_ptr<model::Contact>>{ann});
    EXPECT_FALSE(knowsRoom(bob, conversation));
    EXPECT_EQ(count("Participant"), 1u);

    // A new message takes every reader flag, and writes even when none was set.
    first->isTyping = true;
    model->clearTypersFromConversation(conversation);
    EXPECT_FALSE(first->isTyping);
    model->removeAllReadersFromConversation(conversation);
    EXPECT_FALSE(first->isReader);
    EXPECT_EQ(count("Participant", "IS_READER = 1"), 0u);
    model->removeAllReadersFromConversation(conversation);
    EXPECT_EQ(count("Participant"), 1u);
}

} // namespace
} // namespace modeltest
