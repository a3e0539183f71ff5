// Game files for PMD.COM and its PCM sample driver, written from their layouts: songs in
// .M form (with or without a memo table), plain and packed song banks, the packed single
// songs (0Fh 00h 3Ch 0Ah, eLZ0, FFh E5h FFh, LZ 1Ah), .pps sample data, and the itour_
// index with its .fsp data file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavik::test {

// A memo table in the order the song stores it. nullopt stands for a 0000h word, which
// ends the list for the driver even when entries follow.
using PmdMemoTable = std::vector<std::optional<std::string>>;

// The parts of a song, for PmdSongLayout::used_parts.
inline constexpr uint16_t kPmdFm1To3 = 0x0007;
inline constexpr uint16_t kPmdFm4To6 = 0x0038;
inline constexpr uint16_t kPmdSsgParts = 0x01C0;
inline constexpr uint16_t kPmdAdpcmPart = 0x0200;
inline constexpr uint16_t kPmdRhythmPart = 0x0400;
inline constexpr uint16_t kPmdAllParts = 0x07FF;

struct PmdSongLayout {
  // The compiler version V in front of the voice data; the memo table is read for V 40h,
  // and for V 41h and later with FEh after it. Below 40h the song has no memo table.
  uint8_t compiler = 0x48;
  bool fe_mark = true;  // FEh after V (needed from V 41h on)
  PmdMemoTable memos;   // ended by 0000h by the builder
  size_t body = 300;    // bytes of part data
  uint32_t seed = 1;
  // The parts that play (bit i: part i of FM 1-6, SSG 1-3, ADPCM, rhythm); every other
  // part is only its end byte 80h, as far as a driver reads it.
  uint16_t used_parts = kPmdAllParts;
};

// A song in .M form: byte 0 the version (00h), then 13 words counted from offset 1 (the
// first 001Ah, the last the voice-data pointer T), the part data, the memo table pointer,
// V and FEh just before the voice data, the voice data, the memo table and its texts.
// Its first bytes are 00h 1Ah 00h, which occur nowhere else in it.
std::vector<uint8_t> pmd_song(const PmdSongLayout& layout);
std::vector<uint8_t> pmd_song(size_t body = 300, uint32_t seed = 1);  // without memo table

// The table of a song compiled with V 48h or later: the PPZ file, the PPS file, the PCM
// file, then the memo lines (title, composer, arranger, memos).
PmdMemoTable pmd_memos(const std::string& pps_file, const std::vector<std::string>& lines);

// The bank marker 88h EAh 90h 46h.
std::vector<uint8_t> pmd_bank_marker();

// A bank file and where each song's data lies in it, [begin, end).
struct PmdBank {
  std::vector<uint8_t> file;
  std::vector<std::pair<size_t, size_t>> songs;
  std::vector<uint8_t> song_bytes(size_t n) const;  // song n (1-based) as stored
};

// Plain songs back to back, the marker after the last (so it lies in the last song's
// data). Throws when a song's start bytes 00h 1Ah 00h occur anywhere else.
PmdBank pmd_plain_bank(const std::vector<std::vector<uint8_t>>& songs);
// 0Fh 00h 3Ch 0Ah and the marker, then each song as a mode 7 stream (ring FEEh) whose
// first eight tokens are literals, so that it begins 00h 00h 1Ah 00h.
PmdBank pmd_packed_bank(const std::vector<std::vector<uint8_t>>& songs);

// A single packed song whose mode 7 stream begins 0Fh 00h 3Ch 0Ah: four matches out of the
// fresh ring, then literals. `unpacked` is what the driver receives: 39 zero bytes and
// the song.
struct PackedFile {
  std::vector<uint8_t> file;
  std::vector<uint8_t> unpacked;
};
PackedFile pmd_packed_single(const std::vector<uint8_t>& song);

// "eLZ0", the size word at 4, a mode 4 stream (ring 1) from 8; bytes 9 to 11 are the
// song's first three bytes.
std::vector<uint8_t> pmd_elz0(const std::vector<uint8_t>& song);
// "LZ" 1Ah, the size word at 3, a mode 3 stream (ring FEEh) from 7; bytes 8 to 10 are the
// song's first three bytes.
std::vector<uint8_t> pmd_lz1a(const std::vector<uint8_t>& song);
// The size word at 0, a stream from 4: mode 2 (ring FEEh), whose stored first literals
// make bytes 5 to 7 FFh E5h FFh for a song beginning 00h 1Ah 00h; or, for a disk library
// entry, mode 4 (ring 1).
std::vector<uint8_t> pmd_ffe5ff(const std::vector<uint8_t>& song, bool disk_library = false);

// Sample data as the PCM driver keeps it: "T" 00h, then sample bytes.
std::vector<uint8_t> pps_samples(size_t size, uint32_t seed = 1);
// Packed sample data: "PPS", the size word at 3, a mode 3 stream (ring FEEh) from 7 whose
// first two tokens are literals (so bytes 8 and 9 are the samples' first two bytes).
std::vector<uint8_t> pps_packed(const std::vector<uint8_t>& samples);

// The itour_ index (15-byte records: name and extension padded with blanks, the data's
// position) and its .fsp data file (EEh EEh EEh EEh, then the entries back to back). One
// record more than entries closes the last entry.
struct ItourEntry {
  std::string name;       // up to 8 characters
  std::string extension;  // up to 3
  std::vector<uint8_t> data;
};
struct ItourFiles {
  std::vector<uint8_t> idf;
  std::vector<uint8_t> fsp;
};
ItourFiles itour_archive(const std::vector<ItourEntry>& entries);

}  // namespace tavik::test
