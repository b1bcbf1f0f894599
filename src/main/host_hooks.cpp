#include "main/host_hooks.h"

#include <memory>

#include "main/pending.h"
#include "main/update_commands.h"

namespace ravelin {

void registerManagedState(framework::Builder& builder) {
  builder.manage(std::make_shared<Pending>());
  builder.manage(makeUpdateService());
}

}  // namespace ravelin
