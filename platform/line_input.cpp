#include "platform/line_input.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace orvelt {

struct LineReaderThread::Shared {
  std::mutex lock;
  std::condition_variable changed;
  std::string bytes;  // read, not yet given
  bool ended = false;
};

LineReaderThread::LineReaderThread(std::function<bool(char& byte)> readByte)
    : readByte_(std::move(readByte)) {}

LineRead LineReaderThread::readLine(std::string& line, std::chrono::milliseconds within) {
  if (!shared_) {
    shared_ = std::make_shared<Shared>();
    // The thread owns what it needs: it may outlive this reader.
    std::thread([shared = shared_, readByte = readByte_] {
      for (;;) {
        char byte = 0;
        const bool read = readByte(byte);
        const std::lock_guard<std::mutex> hold(shared->lock);
        if (!read) {
          shared->ended = true;
          shared->changed.notify_all();
          return;
        }
        shared->bytes += byte;
        if (byte == '\n') shared->changed.notify_all();
      }
    }).detach();
  }
  std::unique_lock<std::mutex> hold(shared_->lock);
  const auto whole = [this] {
    return shared_->ended || shared_->bytes.find('\n') != std::string::npos;
  };
  if (!shared_->changed.wait_for(hold, within, whole)) return LineRead::NotInTime;
  const size_t end = shared_->bytes.find('\n');
  if (end == std::string::npos) {
    if (shared_->bytes.empty()) return LineRead::End;
    line = std::move(shared_->bytes);
    shared_->bytes.clear();
    return LineRead::Line;
  }
  line = shared_->bytes.substr(0, end);
  shared_->bytes.erase(0, end + 1);
  return LineRead::Line;
}

}  // namespace orvelt
