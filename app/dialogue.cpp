// How a run talks: modal boxes, or the same texts on the console where boxes are not
// wanted ("-console") or could never be answered; every text also goes to the log.
#include "app/run.h"

#include "edit/safe_text.h"

namespace orvelt {

int Run::showBox(const std::string& text, unsigned style) {
  if (log.isOpen()) log.event("box " + boxStyleName(style), text);
  return platform.boxes.showMessageBox(text, style);
}

// The text and a line end. LF line ends, however the text was built (the usage text has
// CR LF); on Windows the console's text mode makes each one CR LF.
void Run::print(std::ostream& stream, std::string_view text) {
  // Most texts have none: written as they are, not copied first.
  if (text.find("\r\n") == std::string_view::npos) {
    stream << text << '\n' << std::flush;
    return;
  }
  // Each CR LF as LF: the text between them is copied whole.
  std::string lines;
  lines.reserve(text.size() + 1);
  for (size_t at = 0; at < text.size();) {
    const size_t pair = text.find("\r\n", at);
    const size_t end = pair == std::string_view::npos ? text.size() : pair;
    lines.append(text, at, end - at);
    at = end + 1;  // past the CR; the LF starts the next run
  }
  stream << lines << '\n' << std::flush;
}

void Run::printOut(const std::string& text) {
  log.event("standard output", text);
  print(platform.standardOutput, text);
}

void Run::printError(const std::string& text) {
  log.event("standard error", text);
  print(platform.standardError, text);
}

void Run::printUtf8(const std::string& text) {
  log.event("standard output (UTF-8)", text);
  // The hook may be empty. It has to run before the text is written, or these bytes would go out
  // ahead of it.
  if (platform.standardOutputIsUtf8) platform.standardOutputIsUtf8();
  print(platform.standardOutput, text);
}

void Run::inform(const std::string& text) {
  if (onConsole) {
    printOut(text);
  } else {
    showBox(text, BoxOk);
  }
}

bool Run::ask(const std::string& text, unsigned style) {
  if (!onConsole) {
    const bool yes = showBox(text, style) == AnswerYes;
    log.event("answer", yes ? "Yes" : "No");
    return yes;
  }
  printError(text);
  // Reading would wait for ever: a console nobody types into.
  if (platform.answerWait.kind == AnswerWait::Kind::NoAtOnce) {
    sayReason(
        "nobody can answer a question here (no desktop that anyone sees, and a console of this "
        "process alone): the answer is No; -silent writes without asking");
    log.event("answer", "No (nobody can answer here)");
    return false;
  }
  platform.standardError << "Yes/No? " << std::flush;
  std::string answer;
  LineRead read = LineRead::End;
  if (platform.answerWait.kind == AnswerWait::Kind::ReadWithin && platform.readAnswerWithin) {
    read = platform.readAnswerWithin(answer, platform.answerWait.within);
  } else if (std::getline(platform.standardInput, answer)) {
    read = LineRead::Line;
  }
  if (read == LineRead::NotInTime) {
    const std::string wait = waitText(platform.answerWait.within);
    // The prompt's line is ended first.
    platform.standardError << "\n" << std::flush;
    sayReason("no answer within " + wait + ": the answer is No; -silent writes without asking");
    log.event("answer", "No (no answer within " + wait + ")");
    return false;
  }
  if (read == LineRead::End) {
    log.event("answer", "No (end of input)");
    return false;
  }
  const bool yes = isYes(answer);
  log.event("answer", (yes ? "Yes: " : "No: ") + answer);
  return yes;
}

void Run::showError(const std::string& text) {
  if (onConsole) {
    printError(text);
  } else {
    showBox(text, BoxIconError);
  }
}

void Run::fail(const std::string& text, RunStatus status) {
  showError(text);
  end(status);
}

void Run::showUsage(RunStatus status) {
  const bool asked = status == RunStatus::Done;
  if (!onConsole) {
    showBox(kUsageText, BoxOk);
  } else {
    // onConsole can hold without -console, when no desktop is visible; the usage text then stands
    // alone, even if it was asked for.
    const std::string text =
        std::string(kUsageText) + (options.console && asked ? moreWordsText() : "");
    if (asked) {
      printOut(text);
    } else {
      printError(text);
    }
  }
  end(status);
}

FileBytes Run::readInputFile(const FileName& name, const InputFileTexts& texts, FileFacts* facts) {
  FileBytes bytes;
  FileFacts read;
  std::string why;
  switch (readWholeFile(platform.files, name, bytes, read, why)) {
    case FileRead::Read:
      if (facts != nullptr) *facts = read;
      return bytes;
    case FileRead::TooLarge: fail(tooLargeText(name), RunStatus::InputFile);
    case FileRead::CannotOpen: showError(texts.cannotOpen); break;
    case FileRead::Failed:
      if (!texts.failed.empty()) showError(texts.failed);
      break;
  }
  const std::string line =
      "orvelt: " + quoted(name.shown) + " could not be read: " + withControlsShown(why);
  log.event("reason", line);
  if (options.console) print(platform.standardError, line);
  if (texts.usage) showUsage(RunStatus::InputFile);
  end(RunStatus::InputFile);
}

void Run::tell(const std::string& line, RunStatus status) {
  // With boxes the line is dropped altogether, from the log too.
  if (!onConsole) return;
  if (status == RunStatus::Done) {
    printOut(line);
  } else {
    printError(line);
  }
}

void Run::sayReason(const std::string& why) {
  const std::string line = "orvelt: " + withControlsShown(why);
  log.event("reason", line);
  print(platform.standardError, line);
}

void Run::refuseAssignment(const AssignmentPlace& place, const std::string& why) {
  const std::string line = "orvelt: " + withControlsShown(placedReason(place, why));
  log.event("reason", line);
  if (onConsole) print(platform.standardError, line);
  showUsage();
}

void Run::refuseArgument(int position, const std::string& argument, const std::string& why) {
  refuseAssignment({AssignmentPlace::Kind::Argument, position, argument, {}}, why);
}

std::string Run::outputFailure(const std::string& problem) const {
  return (areaWritten ? "The area was written; then " : "Nothing was written: ") + problem;
}

void Run::sayFailure(const FirmwareFailure& failure) {
  if (failure.kind != FirmwareFailure::Kind::AlreadyReported) sayReason(describeFailure(failure));
}

void Run::warn(const Warnings& warnings) {
  for (const Warning& warning : warnings) {
    // The log's own "warning:" says what the line is.
    const std::string text = withControlsShown(warning.text());
    log.event("warning", text);
    if (onConsole) print(platform.standardError, "orvelt: warning: " + text);
  }
}

void Run::warnOfFirmware() {
  const std::string warning = platform.firmware.lastWarning();
  if (!warning.empty()) {
    warn({Warning{.label = "", .what = warning, .notStored = "", .ignored = false}});
  }
}

void Run::decline() {
  tell("Nothing was written.", RunStatus::Declined);
  end(RunStatus::Declined);
}

}  // namespace orvelt
