#include "updates/msi.h"

#include <glib.h>
#include <libmsi.h>

#include <memory>
#include <utility>

namespace ravelin::updates {

using framework::fail;
using framework::Result;

// Borrows the handle: the GObjectPtr in checkMsiProperties owns it and must live longer.
struct MsiDatabase {
  LibmsiDatabase* handle = nullptr;
};

namespace {

struct ObjectUnref {
  void operator()(void* object) const {
    if (object != nullptr) {
      g_object_unref(object);
    }
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

framework::Error differs() {
  return fail(std::string(kMsiPropertiesDiffer));
}

// Valid UTF-8 that fits `limit` UTF-16 code units.
bool fitsUtf16(const char* text, std::size_t limit) {
  if (text == nullptr || g_utf8_validate(text, -1, nullptr) == FALSE) {
    return false;
  }
  std::size_t units = 0;
  for (const char* p = text; *p != '\0'; p += g_utf8_skip[static_cast<unsigned char>(*p)]) {
    // Characters above U+FFFF take a surrogate pair in UTF-16, so 64 emoji count as 128 units and
    // exceed the template limit of 127.
    units += g_utf8_get_char(p) > 0xFFFF ? 2 : 1;
  }
  return units <= limit;
}

}  // namespace

Result<std::string> readMsiProperty(MsiDatabase& database, std::string_view name) {
  // The name enters the query text unescaped, so it must be a plain property name like the fixed
  // ones in checkMsiProperties.
  const std::string sql =
      "SELECT `Value` FROM `Property` WHERE `Property` = '" + std::string(name) + "'";
  GError* raw = nullptr;
  GObjectPtr<LibmsiQuery> query(libmsi_query_new(database.handle, sql.c_str(), &raw));
  std::unique_ptr<GError, ErrorFree> error(raw);
  if (!query || !libmsi_query_execute(query.get(), nullptr, &raw)) {
    error.reset(raw);
    return differs();
  }
  raw = nullptr;
  GObjectPtr<LibmsiRecord> record(libmsi_query_fetch(query.get(), &raw));
  error.reset(raw);
  // Closing passes no error slot, so the outcome of the fetch stays in error for the test below.
  libmsi_query_close(query.get(), nullptr);
  if (!record) {
    // The end of the rows is no error; anything else is.
    if (error != nullptr) {
      return differs();
    }
    return std::string();
  }
  // Record fields count from 1. A null value reads as "", just like a missing row.
  if (libmsi_record_is_null(record.get(), 1)) {
    return std::string();
  }
  std::unique_ptr<gchar, decltype(&g_free)> value(libmsi_record_get_string(record.get(), 1),
                                                  &g_free);
  if (!fitsUtf16(value.get(), kMsiPropertyLimit)) {
    return differs();
  }
  return std::string(value.get());
}

Result<void> checkMsiProperties(const PackageFile& package, std::string_view version,
                                const std::array<std::uint32_t, 3>& parsed) {
  if (parsed[0] > 255 || parsed[1] > 255 || parsed[2] > 65535) {
    return fail(std::string(kVersionBeyondInstallerLimits));
  }
  if (auto same = package.ensureUnchanged(); !same) {
    return same;
  }
  const std::string throughDescriptor = "/proc/self/fd/" + std::to_string(package.descriptor());
  GError* raw = nullptr;
  GObjectPtr<LibmsiDatabase> handle(
      libmsi_database_new(throughDescriptor.c_str(), LIBMSI_DB_FLAGS_READONLY, nullptr, &raw));
  std::unique_ptr<GError, ErrorFree> error(raw);
  if (!handle) {
    return differs();
  }
  MsiDatabase database{handle.get()};
  const std::pair<std::string_view, std::string_view> required[] = {
      {"ProductVersion", version},
      {"UpgradeCode", kUpgradeCode},
      {"ProductName", kMsiProductName},
      {"Manufacturer", kMsiManufacturer},
      {"ALLUSERS", ""},
  };
  for (const auto& [name, expected] : required) {
    auto value = readMsiProperty(database, name);
    if (!value) {
      return value.error();
    }
    if (*value != expected) {
      return differs();
    }
  }
  raw = nullptr;
  GObjectPtr<LibmsiSummaryInfo> summary(libmsi_summary_info_new(handle.get(), 0, &raw));
  error.reset(raw);
  if (!summary) {
    return differs();
  }
  raw = nullptr;
  const LibmsiPropertyType type =
      libmsi_summary_info_get_property_type(summary.get(), LIBMSI_PROPERTY_TEMPLATE, &raw);
  error.reset(raw);
  if (error != nullptr || type != LIBMSI_PROPERTY_TYPE_STRING) {
    return differs();
  }
  raw = nullptr;
  const gchar* templateText =
      libmsi_summary_info_get_string(summary.get(), LIBMSI_PROPERTY_TEMPLATE, &raw);
  error.reset(raw);
  if (error != nullptr || !fitsUtf16(templateText, kMsiTemplateLimit) ||
      std::string_view(templateText) != kMsiTemplate) {
    return differs();
  }
  return {};
}

}  // namespace ravelin::updates
