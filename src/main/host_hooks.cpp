#include "main/host_hooks.h"

#include <memory>

#include "main/pending.h"

namespace ravelin {

void registerManagedState(framework::Builder& builder) {
  builder.manage(std::make_shared<Pending>());
}

}  // namespace ravelin
