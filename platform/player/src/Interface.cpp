/*
 * Gives the default bodies behind the interface's optional split steps. The save default runs the
 * whole save inside PrepareSave and returns a job that is already written. The preparer default
 * only wraps the log, so SetPreparedChangelog falls back to SetChangelog.
 */
#include "vand_player_core/Interface.h"
#include "vand_player_core/PlayerOscCallback.h"

#include <utility>

Interface::~Interface() = default;

void Interface::GetMarkers(std::vector<cmn::VandEvent*>& markers) { markers = GetMarkers(); }

namespace {

// A save already written when it was prepared.
class WrittenSave final : public SaveJob {
 public:
  void Write() override {}
};

}  // namespace

std::unique_ptr<SaveJob> Interface::PrepareSave(unsigned major, unsigned minor) {
  auto job = std::make_unique<WrittenSave>();
  job->fileName = SaveChangelog(major, minor);
  job->kept = GetKeptBySave();
  // Marked written so that Write has nothing to do and CompleteSave, itself empty here, finds the
  // save already made.
  job->written = true;
  return job;
}

void Interface::CompleteSave(const SaveJob&) {}

Interface::ChangelogPreparer Interface::GetChangelogPreparer() const {
  return [](CL::ChangeLog log) {
    auto prepared = std::make_unique<PreparedChangelog>();
    prepared->log = std::move(log);
    return prepared;
  };
}

CL::ChangeLog Interface::SetPreparedChangelog(const std::string& name, PreparedChangelog& prepared) {
  return SetChangelog(name, std::move(prepared.log));
}

namespace vand {
PlayerOscCallback::~PlayerOscCallback() = default;
}  // namespace vand
