#pragma once

// The check a downloaded show must pass before it replaces the show on disk:
// what the program reads of a show at start must read.
//
// Threading: any thread (the show download's worker); it only reads files.

#include <atomic>
#include <string>
#include <vector>

#include "show/ShowDownloaderController.h"
#include "vand_networking_http/ShowDownload.h"

namespace vand::qt {

// Of the files the download brings: identity.json must read, and when no
// change log it puts in place comes with it, one of the show folder's must
// read under it; show.json must read and lay its grids within their limits
// (songs whose audio cannot be read are no failure, as at start); the change
// log of the highest version it puts in place must read as this show's
// (against the identity.json the show will have); and the score package
// must read whole. Throws an exception whose what() names the file and what
// is wrong. A change log of a newer format than this program reads goes
// into the kept folder instead of its place (`keptAside`, with why), so the
// rest goes in and every start still opens the show. An older change log
// that does not read is skipped when the show loads, as it is from disk
// (`skipped`, each with a sentence naming it).
ShowDownloaderController::StagedShowVerdict CheckStagedShow(const vand::networking::StagedShow& show);

// Leaves out of the plan each change log whose very bytes the show folder's
// kept folder holds and that this program still cannot read (a newer
// format): a download that CheckStagedShow kept aside is not fetched again at
// every start, and comes again once this program reads it. Hashes only kept
// files of a planned log's size; stops looking at *cancel.
void LeaveOutKeptLogsOfANewerFormat(vand::networking::DownloadPlan& plan, const std::atomic<bool>* cancel);

} // namespace vand::qt
