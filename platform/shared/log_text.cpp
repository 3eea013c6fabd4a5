/*
 * Builds finished log lines and decides when the log rotates and whether lines are echoed. LogLine
 * passes the message through WithoutCredentials before it joins the stamp, the process id and the
 * text and blanks the control bytes.
 */
#include "platform/shared/log_text.h"

#include <cstdlib>
#include <string_view>

#include "platform/log_file.h"

namespace platform::log_text {

std::string LogLine(const std::tm* local_time, uint64_t process_id, const std::string& text) {
  char stamp[32] = "";
  if (local_time) (void)std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", local_time);
  std::string line =
      std::string(stamp) + " [" + std::to_string(process_id) + "] " + log_file::WithoutCredentials(text);
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';  // one entry, one line
  return line + "\n";
}

bool RotatesBefore(int64_t size, size_t bytes) {
  // A total exactly at the limit still fits; only a larger one rotates.
  return size > 0 && size + static_cast<int64_t>(bytes) > log_file::kLogLimit;
}

bool EchoRequested() {
  const char* echo = std::getenv("VELTRANE_LOG");
  return echo && std::string_view(echo) == "stderr";
}

}  // namespace platform::log_text

namespace platform::log_file {

std::string WithoutCredentials(const std::string& text) {
  std::string out;
  size_t word = 0;
  while (word < text.size()) {
    size_t end = text.find_first_of(" \t", word);
    if (end == std::string::npos) end = text.size();
    std::string_view piece(text.data() + word, end - word);
    size_t start = piece.find("://");
    // A word without "://" is searched from its own start, so "ann:pw@h/x" becomes "h/x".
    start = start == std::string_view::npos ? 0 : start + 3;
    size_t authority_end = piece.find_first_of("/?#", start);
    if (authority_end == std::string_view::npos) authority_end = piece.size();
    size_t at = piece.substr(0, authority_end).rfind('@');
    if (at != std::string_view::npos && at >= start) {
      out.append(piece.substr(0, start));
      out.append(piece.substr(at + 1));
    } else {
      out.append(piece);
    }
    if (end < text.size()) out.push_back(text[end]);
    word = end + 1;
  }
  return out;
}

}  // namespace platform::log_file
