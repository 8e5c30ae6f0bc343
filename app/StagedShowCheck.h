#pragma once

// The check a downloaded show must pass before it replaces the show on disk:
// what the program reads of a show at start must read.
//
// Threading: any thread (the show download's worker); it only reads files.

#include <string>
#include <vector>

#include "show/ShowDownloaderController.h"
#include "vand_networking_http/ShowDownload.h"

namespace vand::qt {

// Of the files the download brings: identity.json must read, and when no
// change log comes with it, one of the show folder's must read under it;
// show.json must read and lay its grids within their limits (songs whose
// audio cannot be read are no failure, as at start); the change log of the
// highest version it brings must read as this show's (against the
// identity.json the show will have); and the score package must read whole.
// Throws an exception whose what() names the file and what is wrong. An older
// change log that does not read is skipped when the show loads, as it is
// from disk: returns each such file with a sentence naming it.
std::vector<ShowDownloaderController::SkippedFile> CheckStagedShow(const vand::networking::StagedShow& show);

} // namespace vand::qt
