#include "sound/audio_output.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "sound/opna.h"
#include "sound/resampler.h"

namespace tavik::sound {

namespace {

struct FormatRow {
  AudioFormatInfo info;
  int sndfile;  // libsndfile's major format and encoding
};

constexpr uint32_t kOpusRates[] = {48'000};
constexpr uint32_t kMp3Rates[] = {48'000, 44'100};

constexpr FormatRow kFormats[] = {
    {{AudioFormat::kWav, "wav", ".wav", "WAV", kOutputRates}, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    {{AudioFormat::kFlac, "flac", ".flac", "FLAC", kOutputRates},
     SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    {{AudioFormat::kOgg, "ogg", ".ogg", "Ogg Vorbis", kOutputRates},
     SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    {{AudioFormat::kOpus, "opus", ".opus", "Ogg Opus", kOpusRates}, SF_FORMAT_OGG | SF_FORMAT_OPUS},
    {{AudioFormat::kMp3, "mp3", ".mp3", "MP3", kMp3Rates},
     SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
};

const FormatRow& row_of(AudioFormat format) {
  for (const FormatRow& r : kFormats)
    if (r.info.format == format) return r;
  return kFormats[0];
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A WAV bigger than this is written as RF64: the sizes of a plain one are 32-bit. The
// margin leaves room for the header and its tags.
constexpr uint64_t kPlainWavBytes = 0xFFFFFFFFull - (1u << 20);
constexpr uint64_t kBytesPerFrame = 4;
// A stream holds back its first bytes, so that the encoder can still complete its header
// there before anything is sent.
constexpr size_t kStreamHold = 64 * 1024;
constexpr size_t kMostStreamHold = 1 << 20;
constexpr uint32_t kOpenSize = 0xFFFFFFFF;
// Each tag is cut to this many bytes (at a character boundary).
constexpr size_t kMostTagBytes = 1024;

void put_le32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i) & 0xFF);
}
uint32_t le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  return v;
}

// Gives a streamed WAV header the sizes of a stream whose length is not known: the RIFF
// size and the data chunk's size at their maximum. False until the data chunk's header
// is in `head`.
bool open_wav_sizes(std::string& head) {
  constexpr size_t kFirstChunk = 12, kChunkHeader = 8;
  if (head.size() < kFirstChunk || head.compare(0, 4, "RIFF") != 0) return false;
  for (size_t at = kFirstChunk; at + kChunkHeader <= head.size();) {
    if (head.compare(at, 4, "data") == 0) {
      put_le32(head, 4, kOpenSize);
      put_le32(head, at + 4, kOpenSize);
      return true;
    }
    const uint64_t size = le32(head, at + 4);
    at += kChunkHeader + size + (size & 1);
  }
  return false;
}

// libsndfile's view of the descriptor. A file is written where the encoder asks. A stream
// cannot go back: the first bytes are held until the header is settled, and what the
// encoder rewrites before what was sent is dropped.
class DescriptorIo {
 public:
  DescriptorIo(int fd, bool seekable, bool wav) : fd_(fd), seekable_(seekable), wav_(wav) {}

  static SF_VIRTUAL_IO callbacks() {
    return SF_VIRTUAL_IO{
        .get_filelen = [](void* self) { return io(self).length_; },
        .seek = [](sf_count_t offset, int whence,
                   void* self) { return io(self).seek(offset, whence); },
        .read = [](void*, sf_count_t, void*) -> sf_count_t { return 0; },
        .write = [](const void* p, sf_count_t n, void* self) { return io(self).write(p, n); },
        .tell = [](void* self) { return io(self).at_; },
    };
  }

  // Sends what a stream still holds; false on a write error.
  bool finish() { return seekable_ || sent_ != 0 || send(held_.data(), held_.size()); }
  int error() const { return error_; }

 private:
  static DescriptorIo& io(void* self) { return *static_cast<DescriptorIo*>(self); }

  sf_count_t seek(sf_count_t offset, int whence) {
    const sf_count_t base = whence == SEEK_CUR ? at_ : whence == SEEK_END ? length_ : 0;
    if (base + offset < 0) return -1;
    at_ = base + offset;
    return at_;
  }

  sf_count_t write(const void* p, sf_count_t n) {
    if (error_ != 0) return 0;
    const char* bytes = static_cast<const char*>(p);
    const auto size = static_cast<size_t>(n);
    const auto at = static_cast<uint64_t>(at_);
    bool ok = true;
    if (seekable_) {
      for (size_t done = 0; ok && done < size;) {
        const ssize_t w = ::pwrite(fd_, bytes + done, size - done, static_cast<off_t>(at + done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          error_ = w < 0 ? errno : EIO;
          ok = false;
        } else {
          done += static_cast<size_t>(w);
        }
      }
    } else if (sent_ == 0) {
      if (held_.size() < at + size) held_.resize(at + size);
      std::memcpy(held_.data() + at, bytes, size);
      if (held_.size() >= kStreamHold &&
          (!wav_ || open_wav_sizes(held_) || held_.size() >= kMostStreamHold))
        ok = send(held_.data(), held_.size());
    } else if (at + size > sent_) {
      // Forward only: a rewrite of bytes already sent is dropped.
      const uint64_t skip = sent_ > at ? sent_ - at : 0;
      if (at > sent_) ok = send(std::string(at - sent_, '\0').data(), at - sent_);
      if (ok) ok = send(bytes + skip, size - skip);
    }
    if (!ok) return 0;
    at_ += n;
    length_ = std::max(length_, at_);
    return n;
  }

  bool send(const char* p, uint64_t n) {
    for (uint64_t done = 0; done < n;) {
      const ssize_t w = ::write(fd_, p + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        error_ = w < 0 ? errno : EIO;
        return false;
      }
      done += static_cast<uint64_t>(w);
    }
    sent_ += n;
    if (!held_.empty()) std::string().swap(held_);
    return true;
  }

  int fd_;
  bool seekable_, wav_;
  sf_count_t at_ = 0, length_ = 0;
  std::string held_;  // a stream's first bytes, until sent
  uint64_t sent_ = 0;
  int error_ = 0;
};

std::string cut_utf8(std::string s, size_t bytes) {
  if (s.size() <= bytes) return s;
  size_t n = bytes;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  s.resize(n);
  return s;
}

bool ascii(const std::string& s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The encoder, behind the sink interface.
class SndfileEncoder : public AudioSink {
 public:
  SndfileEncoder(int fd, bool seekable, AudioFormat format, uint32_t rate, const SongTags& tags,
                 uint64_t most_frames)
      : io_(fd, seekable, format == AudioFormat::kWav) {
    int sndfile = row_of(format).sndfile;
    // A stream is never rewritten, so a WAV stream's sizes stay open whatever its length.
    const bool rf64 = format == AudioFormat::kWav && seekable &&
                      most_frames > kPlainWavBytes / kBytesPerFrame * kOpnaNominalRate / rate;
    if (rf64) sndfile = SF_FORMAT_RF64 | SF_FORMAT_PCM_16;
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = 2;
    info.format = sndfile;
    SF_VIRTUAL_IO callbacks = DescriptorIo::callbacks();
    file_ = sf_open_virtual(&callbacks, SFM_WRITE, &info, &io_);
    if (!file_) fail(nullptr);
    if (rf64) sf_command(file_, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    set_tags(format, tags);
  }
  ~SndfileEncoder() override {
    if (file_) sf_close(file_);
  }

  void write(std::span<const int16_t> frames) override {
    const auto n = static_cast<sf_count_t>(frames.size() / 2);
    if (sf_writef_short(file_, frames.data(), n) != n) fail(file_);
  }

  void finish() override {
    SNDFILE* f = std::exchange(file_, nullptr);
    if (sf_close(f) != 0 || io_.error() != 0) fail(nullptr);
    if (!io_.finish()) fail(nullptr);
  }

 private:
  [[noreturn]] void fail(SNDFILE* f) {
    if (io_.error() != 0) throw AudioWriteError(io_.error(), std::strerror(io_.error()));
    throw AudioWriteError(0, std::string("the encoder failed: ") + sf_strerror(f));
  }

  void set_tags(AudioFormat format, const SongTags& tags) {
    // The encoders know these fields; a composer is the artist, and the arranger goes
    // with the other lines into the comment.
    std::string comment = tags.arranger.empty() ? "" : "Arranger: " + tags.arranger;
    if (!tags.comment.empty()) comment += (comment.empty() ? "" : "\n") + tags.comment;
    const std::pair<int, const std::string*> fields[] = {
        {SF_STR_TITLE, &tags.title}, {SF_STR_ARTIST, &tags.composer},   {SF_STR_COMMENT, &comment},
        {SF_STR_ALBUM, &tags.album}, {SF_STR_TRACKNUMBER, &tags.track},
    };
    for (const auto& [id, text] : fields) {
      if (text->empty()) continue;
      // MP3's tags are written as Latin-1: only plain ASCII survives them.
      if (format == AudioFormat::kMp3 && !ascii(*text)) continue;
      sf_set_string(file_, id, cut_utf8(*text, kMostTagBytes).c_str());
    }
  }

  DescriptorIo io_;
  SNDFILE* file_ = nullptr;
};

}  // namespace

const AudioFormatInfo& format_info(AudioFormat format) {
  return row_of(format).info;
}

std::optional<AudioFormat> format_named(std::string_view name) {
  for (const FormatRow& r : kFormats)
    if (r.info.name == name) return r.info.format;
  return std::nullopt;
}

std::optional<AudioFormat> format_of_path(std::string_view path) {
  const std::string folded = lower(path);
  for (const FormatRow& r : kFormats)
    if (folded.ends_with(r.info.extension)) return r.info.format;
  return std::nullopt;
}

// One field of every format, in the table's order: "wav, flac or mp3" as a sentence says
// it, or "wav,flac,mp3" as a set.
static std::string listed(std::string_view AudioFormatInfo::*field, bool as_set) {
  std::string out;
  for (size_t i = 0; i < std::size(kFormats); ++i) {
    if (i > 0) out += as_set ? "," : i + 1 == std::size(kFormats) ? " or " : ", ";
    out += kFormats[i].info.*field;
  }
  return out;
}

std::string format_names() {
  return listed(&AudioFormatInfo::name, false);
}

std::string format_set() {
  return listed(&AudioFormatInfo::name, true);
}

std::string format_extensions() {
  return listed(&AudioFormatInfo::extension, false);
}

bool format_writable(AudioFormat format) {
  SF_INFO info{};
  info.samplerate = 48'000;
  info.channels = 2;
  info.format = row_of(format).sndfile;
  return sf_format_check(&info) == SF_TRUE;
}

bool SongTags::empty() const {
  return title.empty() && composer.empty() && arranger.empty() && comment.empty() &&
         album.empty() && track.empty();
}

AudioOutput::AudioOutput(int fd, bool seekable, AudioFormat format, uint32_t rate,
                         const SongTags& tags, uint64_t most_frames)
    : encoder_(std::make_unique<SndfileEncoder>(fd, seekable, format, rate, tags, most_frames)) {
  if (rate != kOpnaNominalRate) resampler_ = std::make_unique<Resampler>(*encoder_, rate);
}

// Members are destroyed in reverse order, so the encoder goes before the file stream it still
// refers to.
AudioOutput::~AudioOutput() = default;

void AudioOutput::finish() {
  sink().finish();
}

}  // namespace tavik::sound
