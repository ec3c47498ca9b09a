// The notes area's services seen through their interfaces; apart from the
// people area's headers, whose search result record has the name of the
// model's.
#include "ServiceFactoriesSupport.h"

#include "core/notes/ICallHistoryService.h"
#include "core/notes/IIntegrationService.h"
#include "core/notes/INotesService.h"
#include "core/notes/IVoicemailService.h"

namespace fwtest {

std::vector<IService*> notesAreaServices(CoreFramework& framework)
{
    return {framework.getCallHistoryService().get_shared().get(), framework.getVoicemailService().get_shared().get(),
        framework.getIntegrationService().get_shared().get(), framework.getNotesService().get_shared().get()};
}

} // namespace fwtest
