#pragma once
// The strict, bounded first look at an invoice before a validator sees it:
// no document type, no entities, no processing instructions, nothing beyond
// the limits below. A pull tokenizer of its own, because the count of events
// and the model of references are part of the rule.
#include <cstddef>
#include <string_view>

#include "framework/result.h"

namespace ravelin {

namespace xml_precheck {
inline constexpr std::size_t kMaxBytes = 8'388'608;
inline constexpr std::size_t kMaxDepth = 64;
inline constexpr std::size_t kMaxNameBytes = 256;
inline constexpr std::size_t kMaxAttributes = 128;
inline constexpr std::size_t kMaxEvents = 150'000;

inline constexpr std::string_view kLimitExceeded = "XML-Ressourcenlimit überschritten.";
inline constexpr std::string_view kDtdOrEntity = "DTD und Entities sind nicht erlaubt.";
inline constexpr std::string_view kAttributesMalformed = "XML-Attribute sind nicht wohlgeformt.";
inline constexpr std::string_view kTooManyAttributes = "XML enthält zu viele Attribute.";
inline constexpr std::string_view kAttributeNameTooLong = "XML-Attributname ist zu lang.";
inline constexpr std::string_view kProcessingInstruction =
    "DTD und Verarbeitungsanweisungen sind nicht erlaubt.";
inline constexpr std::string_view kNotWellFormed = "XML ist nicht wohlgeformt.";
}  // namespace xml_precheck

// Reads only; keeps nothing.
framework::Result<void> precheckInvoiceXml(std::string_view xml);

}  // namespace ravelin
