#include "platform/dos/file_replacement.h"

#include <algorithm>
#include <csignal>

#include "platform/dos/host_errors.h"
#include "platform/dos/names.h"
#include "platform/errors.h"

namespace platform {
namespace {

ReplacementFault g_fault;

[[noreturn]] void Throw(const ReplaceError& error) {
  ThrowFileError(error.error,
                 error.step == ReplaceError::Step::kOwner ? "owner of " + error.path : error.path);
}

std::string HostPathOf(std::string_view dos_name) {
  const DosPath path = ResolveDosName(dos_name);
  if (path.device != DosDevice::kNone || path.drive_root) {
    ThrowDosError(kPathFileAccessError, "cannot replace \"" + std::string(dos_name) + "\"");
  }
  return path.host;
}

std::unique_ptr<HostReplacement> Begin(const std::string& host_path) {
  try {
    return std::make_unique<HostReplacement>(host_path);
  } catch (const ReplaceError& error) {
    Throw(error);
  }
}

}  // namespace

FileReplacement::FileReplacement(std::string_view dos_name)
    : name_(dos_name), host_(Begin(HostPathOf(dos_name))) {}

FileReplacement::~FileReplacement() = default;

void FileReplacement::Write(std::string_view bytes) {
  if (host_ == nullptr) {
    ThrowDosError(kPathFileAccessError, "replacement of \"" + name_ + "\" is closed");
  }
  try {
    if (g_fault.kind != ReplacementFault::Kind::kNone &&
        written_ + static_cast<int64_t>(bytes.size()) > g_fault.after_bytes) {
      const auto room = static_cast<size_t>(std::max<int64_t>(0, g_fault.after_bytes - written_));
      host_->Write(bytes.substr(0, room));
      written_ += static_cast<int64_t>(room);
      if (g_fault.kind == ReplacementFault::Kind::kKill) std::raise(SIGKILL);
      host_.reset();
      ThrowDosError(kDiskFull, "disk full writing \"" + name_ + "\"");
    }
    host_->Write(bytes);
  } catch (const ReplaceError& error) {
    host_.reset();
    Throw(error);
  }
  written_ += static_cast<int64_t>(bytes.size());
}

void FileReplacement::Commit() {
  if (host_ == nullptr) {
    ThrowDosError(kPathFileAccessError, "replacement of \"" + name_ + "\" is closed");
  }
  try {
    host_->Commit();
  } catch (const ReplaceError& error) {
    host_.reset();
    Throw(error);
  }
  host_.reset();
}

void RemoveStaleReplacementsOf(std::string_view dos_name) {
  try {
    RemoveStaleReplacements(HostPathOf(dos_name));
  } catch (const DosError&) {
    // A name that resolves to no file has no temporaries beside it.
  }
}

void RemoveStaleReplacementsAt(const DosPath& path) {
  if (path.device != DosDevice::kNone || path.drive_root || !path.exists) return;
  RemoveStaleReplacements(path.host);
}

void SetReplacementFault(const ReplacementFault& fault) {
  g_fault = fault;
}

}  // namespace platform
