#include "platform/side_jobs.h"

namespace platform {
namespace {

SideJobsMaker g_maker = nullptr;

}  // namespace

void SetSideJobsMaker(SideJobsMaker maker) {
  g_maker = maker;
}

std::unique_ptr<SideJobs> MakeSideJobs(Machine& machine, SideJobs::Done done) {
  if (g_maker == nullptr) return nullptr;
  return g_maker(machine, std::move(done));
}

}  // namespace platform
