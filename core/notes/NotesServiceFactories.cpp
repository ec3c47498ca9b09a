#include "core/notes/NotesServiceFactories.h"

#include "core/framework/ServiceFactories.h"
#include "core/notes/CallHistoryService.h"
#include "core/notes/IntegrationService.h"
#include "core/notes/NotesService.h"
#include "core/notes/VoicemailService.h"

namespace notes {

namespace {
// Services that keep the contract themselves.
template <typename Interface, typename Service> ServiceFactory<Interface> factoryOf()
{
    return [](const teliq::handle<ICoreFramework>& core) {
        auto service = std::make_shared<Service>(core);
        return CreatedService<Interface>{service, service};
    };
}
} // namespace

void addServiceFactories(ServiceFactories& factories)
{
    factories.notes = factoryOf<INotesService, NotesService>();
    factories.callHistory = factoryOf<ICallHistoryService, CallHistoryService>();
    factories.voicemail = factoryOf<IVoicemailService, VoicemailService>();
    factories.integration = factoryOf<IIntegrationService, IntegrationService>();
}

} // namespace notes
