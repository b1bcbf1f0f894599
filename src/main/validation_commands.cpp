#include "main/validation_commands.h"

#include <array>

#include "main/command_router.h"

namespace ravelin {
namespace {

using framework::AppHandle;
using framework::Invocation;

void validateInvoice(const AppHandle& /*app*/, Invocation& invocation) {
  if (framework::requireStringArguments(invocation, {"xml", "format"}, {"pdfBase64"})) {
    rejectNotAvailableYet(invocation);
  }
}

}  // namespace

std::span<const framework::CommandRow> validationCommands() {
  static constexpr std::array kRows{
      framework::CommandRow{"validate_invoice", framework::RunsOn::Task, &validateInvoice},
  };
  return kRows;
}

}  // namespace ravelin
