#include "box/stream_loop.h"

#include <algorithm>

namespace tavik {

namespace {

// The writes a fingerprint covers, and how many earlier places of one are remembered.
constexpr size_t kFingerprintWrites = 8;
constexpr size_t kPlacesKept = 4;
constexpr size_t kMaxCandidates = 16;

// A write that starts a sound: an FM key-on with operators, a rhythm key, an ADPCM start,
// an SSG channel's level set above 0.
bool sounds(uint8_t port, uint8_t reg, uint8_t value) {
  if (port == 0 && reg == 0x28) return (value & 0xF0) != 0;
  if (port == 0 && reg == 0x10) return (value & 0x80) == 0 && (value & 0x3F) != 0;
  if (port == 0 && reg >= 0x08 && reg <= 0x0A) return (value & 0x1F) != 0;
  if (port == 1 && reg == 0x00) return (value & 0x80) != 0;
  return false;
}

}  // namespace

void StreamLoopFinder::opna_write(uint64_t now, uint8_t port, uint8_t reg, uint8_t value) {
  add(now < start_ ? 0 : (now - start_) / kClocksPerSample, port, reg, value);
}

bool StreamLoopFinder::same(size_t a, size_t b) const {
  const Write& x = writes_[a];
  const Write& y = writes_[b];
  return x.gap == y.gap && x.port == y.port && x.reg == y.reg && x.value == y.value;
}

uint64_t StreamLoopFinder::fingerprint(size_t at) const {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = at + 1 - kFingerprintWrites; i <= at; ++i) {
    const Write& w = writes_[i];
    for (uint64_t part : {uint64_t{w.gap}, uint64_t{w.port}, uint64_t{w.reg}, uint64_t{w.value}})
      h = (h ^ part) * 1099511628211ull;
  }
  return h;
}

void StreamLoopFinder::try_candidate(size_t at, size_t earlier) {
  const size_t distance = at - earlier;
  if (writes_[at].sample - writes_[earlier].sample < kMinPeriod) return;
  if (!same(at, earlier)) return;
  for (const Candidate& c : candidates_)
    if (c.distance == distance) return;
  // How far back the repetition reaches.
  size_t run_start = at;
  while (run_start > distance && same(run_start - 1, run_start - 1 - distance)) --run_start;
  // Writes made at the same moment as one that differs belong to the tick before the loop.
  if (run_start > distance)
    while (run_start < at && writes_[run_start].sample == writes_[run_start - 1].sample)
      ++run_start;
  if (candidates_.size() == kMaxCandidates) candidates_.erase(candidates_.begin());
  candidates_.push_back({distance, run_start});
}

void StreamLoopFinder::add(uint64_t sample, uint8_t port, uint8_t reg, uint8_t value) {
  if (found_) return;
  const uint64_t gap = writes_.empty() ? sample : sample - writes_.back().sample;
  writes_.push_back(Write{sample, static_cast<uint32_t>(std::min<uint64_t>(gap, UINT32_MAX)), port,
                          reg, value, sounds(port, reg, value)});
  const size_t at = writes_.size() - 1;

  if (confirming_) {
    const Candidate c = *confirming_;
    if (!same(at, at - c.distance)) {
      confirming_.reset();  // a phrase played twice, not the loop
    } else if (at == confirmed_at_) {
      const size_t first = c.run_start - c.distance;
      found_ = Loop{.start = writes_[first].sample,
                    .period = writes_[c.run_start].sample - writes_[first].sample};
      return;
    }
  }

  // The candidates that this write keeps repeating; one that has repeated a whole period
  // is the loop.
  std::erase_if(candidates_, [&](const Candidate& c) { return !same(at, at - c.distance); });
  for (auto c = candidates_.begin(); c != candidates_.end();) {
    if (at + 1 - c->run_start < c->distance) {
      ++c;
      continue;
    }
    // A whole period has repeated. Every period of a repeating run holds the same writes,
    // so one without a sound never becomes a loop.
    bool sounding = false;
    for (size_t i = c->run_start; i <= at && !sounding; ++i) sounding = writes_[i].sounds;
    if (!sounding) {
      c = candidates_.erase(c);
      continue;
    }
    if (!confirming_) {
      confirming_ = *c;
      confirmed_at_ = at + c->distance;
    }
    c = candidates_.erase(c);
  }

  // A sounding write whose recent writes were seen before proposes a period.
  if (!writes_[at].sounds || at + 1 < kFingerprintWrites) return;
  std::vector<size_t>& places = seen_[fingerprint(at)];
  for (auto it = places.rbegin(); it != places.rend(); ++it) try_candidate(at, *it);
  places.push_back(at);
  if (places.size() > kPlacesKept) places.erase(places.begin());
}

}  // namespace tavik
