#include "core/model/Contact.h"

namespace model {

std::string toString(Contact::ContactType type)
{
    switch (type) {
    case Contact::USER:
        return "User";
    case Contact::ORRANDEL_DEVICE:
        return "OrrandelDevice";
    case Contact::ROBOT:
        return "Robot";
    case Contact::BOT:
        return "Bot";
    case Contact::PROVIDER:
        return "Provider";
    case Contact::MEETING_BRIDGE:
        return "MeetingBridge";
    }
    return "Unknown";
}

} // namespace model
