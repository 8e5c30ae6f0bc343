#include "vand_player_core/Interface.h"
#include "vand_player_core/PlayerOscCallback.h"

Interface::~Interface() = default;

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
  job->written = true;
  return job;
}

void Interface::CompleteSave(const SaveJob&) {}

namespace vand {
PlayerOscCallback::~PlayerOscCallback() = default;
}  // namespace vand
