/*
 * Turns the answer of a lock attempt into what the run does next and into words for its log, with
 * no call to the platform. lockOutcome and lockWaitText switch on the same LockAttempt::Result, so
 * a new value needs a case in both; without one it reaches their last lines, which end the run and
 * log "unknown". lockOwnerAcceptable stands apart and judges the owner's SID as text.
 */
#include "platform/machine_lock.h"

namespace orvelt {
namespace {

std::string afterWait(const LockAttempt& attempt) {
  return " after " + std::to_string(attempt.waited.count()) + " ms";
}

}  // namespace

LockOutcome lockOutcome(const LockAttempt& attempt) {
  using Result = LockAttempt::Result;
  switch (attempt.result) {
    case Result::Taken: return {};
    case Result::Abandoned:
      return {true,
              "the machine's lock was taken over from an Orvelt run that ended without letting "
              "it go: that run may have written only a part of the area",
              ""};
    case Result::TimedOut: return {false, "", "another Orvelt run is using the firmware"};
    case Result::OwnerRefused:
      return {false, "",
              "the machine's lock is owned by " + attempt.detail +
                  ", not by SYSTEM or the Administrators: another program took its name, and "
                  "could keep every Orvelt run waiting; end that program or restart the machine"};
    case Result::Unavailable:
      return {true,
              "the machine's lock could not be made (" + attempt.detail +
                  "): this run does not keep other Orvelt runs from the firmware",
              ""};
  }
  return {false, "", "the machine's lock gave an unknown answer"};
}

std::string lockWaitText(const LockAttempt& attempt) {
  using Result = LockAttempt::Result;
  switch (attempt.result) {
    case Result::Taken: return "taken" + afterWait(attempt);
    case Result::Abandoned: return "taken over from a run that ended" + afterWait(attempt);
    case Result::TimedOut: return "held by another run for the whole wait" + afterWait(attempt);
    case Result::OwnerRefused: return "refused: owned by " + attempt.detail;
    case Result::Unavailable: return "not made: " + attempt.detail;
  }
  return "unknown";
}

bool lockOwnerAcceptable(std::string_view ownerSid) {
  // The whole string has to match: "S-1-5-18-1", which merely begins with an accepted SID, is
  // refused, and so is an empty one.
  return ownerSid == "S-1-5-18" || ownerSid == "S-1-5-32-544";
}

}  // namespace orvelt
