// The factories through which the framework creates the notes, call
// history, voicemail and integration services.
#pragma once

struct ServiceFactories;

namespace notes {

void addServiceFactories(ServiceFactories& factories);

} // namespace notes
