#pragma once

// The show folder's "kept" folder: where a local change log goes when a file
// of other content is about to replace or outrank it, so that no edit is ever
// lost. No version scan reads that folder. Files are only moved there, never
// copied, and nothing in it is ever replaced; only PutBack, undoing a
// KeepAside of the same operation, takes one out again.
//
// Threading: any thread, but one at a time per show folder: on a file system
// that cannot refuse to replace on rename, the free-name check and the move
// are two steps.

#include <filesystem>
#include <string>
#include <vector>

namespace CL {

// The folder of the show folder that holds the kept copies.
inline constexpr char kKeptFolder[] = "kept";

// A local file kept aside: its name in the show folder, and where it is now
// (relative to the show folder, "kept/Show-2.0.logdata").
struct KeptCopy {
  std::string fileName;
  std::string keptAs;
  // The kept folder held these bytes already, so the file was removed.
  bool alreadyKept = false;
};

// Whether anything (a link too, never followed) is at path. Throws
// std::runtime_error naming the file when that cannot be told, so that it
// never reads as free.
bool IsPlaceTaken(const std::filesystem::path& path);

// Moves from to `to` unless something is at `to` (false then). Any other
// failure throws std::runtime_error naming both.
bool MoveWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// What KeepAside counts as kept already: the same bytes, or (for a save of
// a change log, whose copies differ in their save time) the same edits.
enum class AlreadyKept { SameBytes, SameEdits };

// Keeps `file` aside in the show folder's "kept" folder: moved there under its
// own name, or "<name> (2).logdata" and so on when a file of other content
// holds that name; when the kept folder already holds the same bytes under one
// of those names (with SameEdits, a change log of the same edits saved at
// another time too), `file` is removed instead. `file` may lie in the kept
// folder itself: its own name is then never its place. Never replaces a file.
// Throws std::runtime_error naming the file when it cannot; `file` is then
// where it was.
KeptCopy KeepAside(const std::filesystem::path& file, const std::filesystem::path& showFolder,
                   AlreadyKept already = AlreadyKept::SameBytes);
// The same, with `file` kept under `name` (a plain file name) instead of its
// own: a file staged under a temporary name goes aside under the name it
// stands for.
KeptCopy KeepAside(const std::filesystem::path& file, const std::filesystem::path& showFolder, const std::string& name,
                   AlreadyKept already = AlreadyKept::SameBytes);

// Undoes KeepAside: the copy goes back to `file`, where nothing may stand
// now. One KeepAside removed as already kept is linked (else copied) back,
// and the kept folder keeps it (the same edits, perhaps of another save
// time). Throws std::runtime_error naming the file; the copy then stays kept.
void PutBack(const KeptCopy& kept, const std::filesystem::path& file, const std::filesystem::path& showFolder);

// Where the kept copies went, for a message: "" for none, else a sentence
// naming each file and its place in the show folder.
std::string KeptCopiesText(const std::vector<KeptCopy>& kept);

}  // namespace CL
