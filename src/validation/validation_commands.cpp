/*
 * Provides the table row of the invoice validation command and the adapter behind it, which passes
 * the page's arguments on as a request and turns the result or error into the command's answer.
 */
#include "validation/validation_commands.h"

#include <array>
#include <utility>

#include "framework/resources.h"
#include "validation/validate_invoice.h"

namespace ravelin {
namespace {

// Blocking pool: the framework's resource folder and the real deadline.
framework::CommandResult validateInvoiceCommand(const framework::AppHandle& /*app*/,
                                                framework::Arguments& args) {
  auto result =
      validateInvoice({args.take("xml"), args.take("format"), args.takeOptional("pdfBase64")},
                      {framework::resourceDirectory, {}});
  if (!result) {
    return result.error();
  }
  return std::move(result).value();
}

}  // namespace

std::span<const framework::CommandRow> validationCommands() {
  // Static, because the returned span only points at the rows and must stay valid after this call.
  static const std::array kRows{
      framework::CommandRow("validate_invoice", framework::RunsOn::Blocking,
                            &validateInvoiceCommand)
          .checking({"xml", "format"}, {"pdfBase64"})
          .failingWith(validation_text::kRunFailed),
  };
  return kRows;
}

}  // namespace ravelin
