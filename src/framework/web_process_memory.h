#pragma once

// A hard memory cap for the web processes: whatever a page does (a PDF that decodes
// to gigabytes, a script), a web process that grows past the cap is ended, and the
// window recovers with its start page. The host watches the processes' resident
// memory itself: their address space (tens of GiB reserved by JavaScriptCore) rules
// out the kernel's data and address-space limits.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ravelin::framework {

/// The cap for a machine with `physicalBytes` of memory: a quarter of it, between
/// 1.5 and 3 GiB. `overrideMiB` (RAVELIN_WEB_PROCESS_MEMORY_MIB) replaces it when it
/// is a whole number of at least 256.
[[nodiscard]] std::uint64_t webProcessMemoryCap(std::uint64_t physicalBytes,
                                                std::optional<std::string_view> overrideMiB);

/// The cap for this machine and environment.
[[nodiscard]] std::uint64_t webProcessMemoryCap();

/// The processes below `root` whose command name is `command` (the kernel keeps 15
/// characters of it).
[[nodiscard]] std::vector<pid_t> descendantsNamed(pid_t root, std::string_view command);

/// A process's resident memory, or nothing once it is gone.
[[nodiscard]] std::optional<std::uint64_t> residentBytes(pid_t pid);

/// Ends (SIGKILL) each of `pids` whose resident memory is above `capBytes`; returns
/// the ended ones.
std::vector<pid_t> endProcessesOver(const std::vector<pid_t>& pids, std::uint64_t capBytes);

}  // namespace ravelin::framework
