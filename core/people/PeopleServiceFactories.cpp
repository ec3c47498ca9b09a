#include "core/people/PeopleServiceFactories.h"

#include "core/framework/ServiceFactories.h"
#include "core/people/CalendarService.h"
#include "core/people/ContactService.h"
#include "core/people/PresenceService.h"

namespace people {

void addServiceFactories(ServiceFactories& factories)
{
    factories.contact = [](const teliq::handle<ICoreFramework>& core) {
        auto service = std::make_shared<ContactService>(core);
        return CreatedService<IContactService>{service, std::make_shared<ServiceContract<ContactService>>(service)};
    };
    factories.calendar = [](const teliq::handle<ICoreFramework>& core) {
        auto service = std::make_shared<CalendarService>(core);
        return CreatedService<ICalendarService>{service, service};
    };
    factories.presence = [](const teliq::handle<ICoreFramework>& core) {
        auto service = std::make_shared<PresenceService>(core);
        return CreatedService<IPresenceService>{service, service};
    };
}

} // namespace people
