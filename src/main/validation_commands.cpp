/*
 * Offers validate_invoice as a row of the command table; its handler checks the argument names and
 * types before the validation itself sees the call.
 */
#include "main/validation_commands.h"

#include <array>

#include "main/validate_invoice.h"

namespace ravelin {
namespace {

using framework::AppHandle;
using framework::Invocation;

void validateInvoice(const AppHandle& app, Invocation& invocation) {
  if (framework::requireStringArguments(invocation, {"xml", "format"}, {"pdfBase64"})) {
    validateInvoiceCommand(app, invocation);
  }
}

}  // namespace

std::span<const framework::CommandRow> validationCommands() {
  // Static, because the returned span only points at the rows.
  static constexpr std::array kRows{
      framework::CommandRow{"validate_invoice", framework::RunsOn::Task, &validateInvoice},
  };
  return kRows;
}

}  // namespace ravelin
