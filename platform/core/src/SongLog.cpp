/*
 * Holds a song's events in one typed sequence per record class that has a code of its own, kept in
 * records_, plus unknown_ for UnknownEvent records. WithRecordType maps a code to its record
 * class, and Of<T>() maps that class to its sequence. Add and Remove move ownership in and out,
 * Resort re-places an event whose position has changed, and the lookups visit the code's sequence
 * and then unknown_, filtering by code. Ordered gathers events from every sequence into one list
 * sorted by start, then code, then id.
 */
#include "CL/SongLog.h"

#include <algorithm>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace CL {

namespace {

template <class T>
T& AddTyped(EventSequence<T>& seq, std::unique_ptr<cmn::VandEvent> event) {
  // The type is checked before release, so a mismatched event stays owned by `event` and is
  // destroyed as the exception leaves. Ownership passes only once the cast has succeeded.
  T* typed = dynamic_cast<T*>(event.get());
  if (typed == nullptr) throw std::invalid_argument("Event record does not match its code.");
  event.release();
  return seq.Insert(std::unique_ptr<T>(typed));
}

bool EventOrder(const cmn::VandEvent* a, const cmn::VandEvent* b) {
  // Ties on start go by code and then id: two events at start 10 with codes 'A' and 'B' come out
  // 'A' first.
  if (a->start() != b->start()) return a->start() < b->start();
  if (a->code() != b->code()) return a->code() < b->code();
  return a->EventId() < b->EventId();
}

}  // namespace

// Calls f(sequence) for every sequence, in code order.
template <class F>
void SongLog::ForEachSequence(F&& f) const {
  // The comma fold visits the tuple's sequences in declaration order, and unknown_ always comes
  // last.
  std::apply([&f](const auto&... sequences) { (f(sequences), ...); }, records_);
  f(unknown_);
}

// Calls f(sequence) for the sequence that stores `code` (unknown codes: the
// sequence of unknown events).
template <class F>
void SongLog::WithSequenceOfCode(unsigned char code, F&& f) const {
  // The empty lambda handles a code with no record class. Since unknown_ is visited for every
  // code, callers must filter unknown_'s events by their code.
  WithRecordType(
      code, [&](auto record) { f(Of<typename decltype(record)::type>()); }, [] {});
  f(unknown_);
}

cmn::VandEvent& SongLog::Add(std::unique_ptr<cmn::VandEvent> event) {
  if (!event) throw std::invalid_argument("No event to add.");
  // An UnknownEvent goes to unknown_ whatever its code, even one that a record class also uses.
  if (dynamic_cast<UnknownEvent*>(event.get()) != nullptr) return AddTyped(unknown_, std::move(event));
  const unsigned char code = event->code();
  return WithRecordType(
      code,
      [&](auto record) -> cmn::VandEvent& { return AddTyped(Of<typename decltype(record)::type>(), std::move(event)); },
      [code]() -> cmn::VandEvent& {
        // A code with neither a record class nor an UnknownEvent record is refused. The event,
        // still owned by the by-value parameter, is destroyed as the exception leaves.
        throw std::invalid_argument("Events of code '" + std::string(1, static_cast<char>(code)) +
                                    "' do not belong to a song.");
      });
}

std::unique_ptr<cmn::VandEvent> SongLog::Remove(const cmn::VandEvent* event) {
  std::unique_ptr<cmn::VandEvent> out;
  if (event == nullptr) return out;
  WithSequenceOfCode(event->code(), [&](const auto& seq) {
    // Only the first sequence that holds the event gives it up; later visits see `out` set and do
    // nothing. The cast is needed because WithSequenceOfCode hands over const sequences.
    if (!out) {
      auto& mutableSeq = const_cast<std::remove_cvref_t<decltype(seq)>&>(seq);
      if (auto p = mutableSeq.Remove(event)) out = std::move(p);
    }
  });
  return out;
}

void SongLog::Resort(const cmn::VandEvent* event) {
  if (event == nullptr) return;
  WithSequenceOfCode(event->code(), [&](const auto& seq) {
    auto& mutableSeq = const_cast<std::remove_cvref_t<decltype(seq)>&>(seq);
    // Only the sequence that holds the event re-places it, since unknown_ is visited as well.
    if (mutableSeq.Contains(event)) mutableSeq.Resort(event);
  });
}

const cmn::VandEvent* SongLog::Find(unsigned char code, const std::string& id, UInt32 preferredStart) const {
  const cmn::VandEvent* first = nullptr;
  const cmn::VandEvent* exact = nullptr;
  WithSequenceOfCode(code, [&](const auto& seq) {
    // Once an exact match is found, any sequences visited later are skipped.
    if (exact) return;
    for (const auto& e : seq) {
      if (e.code() == code && e.EventId() == id) {
        if (!first) first = &e;
        if (e.start() == preferredStart) {
          exact = &e;
          return;
        }
      }
    }
  });
  // For id "x" at starts 5 and 9, a preferredStart of 9 gives the one at 9, and 7 gives the first
  // "x" met. No match at all gives null.
  return exact ? exact : first;
}

cmn::VandEvent* SongLog::Find(unsigned char code, const std::string& id, UInt32 preferredStart) {
  return const_cast<cmn::VandEvent*>(std::as_const(*this).Find(code, id, preferredStart));
}

bool SongLog::HasId(unsigned char code, const std::string& id) const { return Find(code, id) != nullptr; }

std::vector<const cmn::VandEvent*> SongLog::Ordered(std::optional<unsigned char> except) const {
  std::vector<const cmn::VandEvent*> out;
  // Reserving is exact only when no code is left out.
  if (!except) out.reserve(EventCount());
  ForEachSequence([&](const auto& seq) {
    // The records of a class with a code of its own all have that code: the
    // sequence of the code left out is passed over whole.
    using Record = typename std::remove_cvref_t<decltype(seq)>::value_type;
    // unknown_'s records have no kCode, so for them the code is filtered event by event below.
    if constexpr (requires { Record::kCode; }) {
      if (except && Record::kCode == *except) return;
    }
    for (const auto& e : seq) {
      // With `except` empty, comparing a code to the empty optional is always unequal, so every
      // event is kept.
      if (e.code() != except) out.push_back(&e);
    }
  });
  // The stable sort keeps full ties in the order in which the sequences gave them.
  std::stable_sort(out.begin(), out.end(), EventOrder);
  return out;
}

std::vector<const cmn::VandEvent*> SongLog::GetAllEvents() const { return Ordered(std::nullopt); }

std::vector<const cmn::VandEvent*> SongLog::GetAllEventsExcept(unsigned char code) const { return Ordered(code); }

std::vector<cmn::VandEvent*> SongLog::GetAllEvents() {
  std::vector<cmn::VandEvent*> out;
  for (const cmn::VandEvent* e : std::as_const(*this).GetAllEvents()) out.push_back(const_cast<cmn::VandEvent*>(e));
  return out;
}

std::vector<const cmn::VandEvent*> SongLog::GetEventsOfCode(unsigned char code) const {
  std::vector<const cmn::VandEvent*> out;
  WithSequenceOfCode(code, [&](const auto& seq) {
    for (const auto& e : seq) {
      if (e.code() == code) out.push_back(&e);
    }
  });
  return out;
}

std::size_t SongLog::EventCount() const {
  std::size_t n = 0;
  // The count includes unknown_.
  ForEachSequence([&](const auto& seq) { n += seq.size(); });
  return n;
}

}  // namespace CL
