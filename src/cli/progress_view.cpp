/*
 * Draws the job list either as a block of lines redrawn in place or as a plain log of status
 * changes. Update builds each line with JobLine; in live mode it compares the whole block with the
 * last one drawn, otherwise it compares each job's status with the last one printed. The live
 * redraw moves up by the number of lines it drew before, so nothing else should write to that
 * terminal between updates. Finish must run to give the terminal its line wrapping back, and the
 * destructor sees to that.
 */
#include "cli/progress_view.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "cli/progress_text.h"

namespace mv::cli {
namespace {

constexpr int kBarWidth = 20;
constexpr int kMaxNameWidth = 28;

std::string str(const nlohmann::json& job, const char* key) { return job.value(key, std::string()); }

}  // namespace

std::string JobLine(const nlohmann::json& job, const Rate& rate, int nameWidth) {
  const std::string status = str(job, "status");
  const double percent = job.value("percent", 0.0);
  // A job without a name is shown by its id, so the line can still be told apart.
  std::string line = FitToWidth(str(job, "name").empty() ? str(job, "component_id") : str(job, "name"), nameWidth);
  line += fmt::format(" {} {:>3}%  {} / {}  {}", ProgressBar(percent, kBarWidth),
                      static_cast<int>(std::lround(std::clamp(percent, 0.0, 100.0))),
                      FormatSize(job.value("received", int64_t{0})), FormatSize(job.value("total", int64_t{0})),
                      StatusWord(status));
  const std::string speed = FormatSpeed(rate.bytesPerSecond);
  const std::string left = FormatTimeLeft(rate.secondsLeft);
  if (!speed.empty()) line += " · " + speed;
  if (!left.empty()) line += " · " + left;
  // The status word already says "下载中"; other messages (retries, errors, steps) are news.
  const std::string message = str(job, "message");
  // A message equal to the status word would only repeat it.
  if (!message.empty() && message != StatusWord(status)) line += " · " + message;
  return line;
}

// An unset TERM or "dumb" counts as not live, because the redraw depends on escape sequences.
bool IsLiveTerminal(std::FILE* f) {
  const char* term = std::getenv("TERM");
  return isatty(fileno(f)) == 1 && term != nullptr && std::strcmp(term, "dumb") != 0;
}

ProgressView::ProgressView(std::FILE* out, bool live) : out_(out), live_(live) {
  // Long lines are clipped at the right edge instead of wrapping, so the redraw's count of
  // lines to go back up stays true.
  if (live_) std::fputs("\x1b[?7l", out_);
}

ProgressView::~ProgressView() { Finish(); }

void ProgressView::Update(const nlohmann::json& jobs, const SpeedMeter& meter) {
  if (finished_ || !jobs.is_array()) return;
  int nameWidth = 8;
  // All lines share the width of the longest name, held between 8 and 28 cells, so the bars line
  // up.
  for (const auto& job : jobs) nameWidth = std::max(nameWidth, DisplayWidth(str(job, "name")));
  nameWidth = std::min(nameWidth, kMaxNameWidth);

  if (live_) {
    std::string frame;
    for (const auto& job : jobs) frame += JobLine(job, meter.RateOf(job), nameWidth) + "\n";
    // An unchanged block is not written again, which spares the terminal a needless redraw.
    if (frame == lastFrame_) return;
    // Goes up over the old block, to the first column, and clears from there down; a shorter list
    // thus leaves no old lines behind.
    if (linesDrawn_ > 0) std::fputs(fmt::format("\x1b[{}A\r\x1b[J", linesDrawn_).c_str(), out_);
    std::fputs(frame.c_str(), out_);
    lastFrame_ = std::move(frame);
    linesDrawn_ = static_cast<int>(jobs.size());
  } else {
    for (const auto& job : jobs) {
      const std::string id = str(job, "component_id");
      const std::string status = str(job, "status");
      // A job seen for the first time is added and printed; later it is skipped until its status
      // differs.
      auto [it, added] = lastStatus_.try_emplace(id, status);
      if (!added && it->second == status) continue;
      it->second = status;
      // The empty Rate yields empty speed and time texts, so the plain line has neither.
      std::fputs((JobLine(job, Rate{}, nameWidth) + "\n").c_str(), out_);
    }
  }
  std::fflush(out_);
}

// May be called more than once: the destructor calls it again after an explicit call. Updates
// after it draw nothing.
void ProgressView::Finish() {
  if (finished_) return;
  finished_ = true;
  if (live_) std::fputs("\x1b[?7h", out_);
  std::fflush(out_);
}

}  // namespace mv::cli
