#pragma once
// A validator folder with the stand-in (tests/validator_standin) and a
// temporary folder of its own for the runs, so a test sees every run folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace ravelin {

inline std::string readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// One stand-in installation for all tests of a program run.
class StandInValidators {
 public:
  static const StandInValidators& shared() {
    static const StandInValidators installed;
    return installed;
  }
  // The folder that holds "validation".
  [[nodiscard]] std::filesystem::path resources() const { return folder_.path(); }
  [[nodiscard]] std::filesystem::path dir() const { return folder_.path() / "validation"; }

 private:
  StandInValidators() {
    const std::string command =
        std::string(RAVELIN_VALIDATOR_STANDIN) + " --install '" + dir().string() + "'";
    if (std::system(command.c_str()) != 0) {  // NOLINT(concurrency-mt-unsafe): set-up only
      throw std::runtime_error("stand-in not installed");
    }
  }
  TempFolder folder_;
};

// The stand-in's "print-context" lines: key -> values in order.
inline std::map<std::string, std::vector<std::string>> contextLines(const std::string& report) {
  std::map<std::string, std::vector<std::string>> out;
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos && line.find('<') != 0) {
      out[line.substr(0, equals)].push_back(line.substr(equals + 1));
    }
  }
  return out;
}

// An invoice the stand-in has no report for, with its switches in a comment.
inline std::string invoiceWith(const std::string& switches) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- " + switches +
         " -->\n<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\"/>\n";
}

}  // namespace ravelin
