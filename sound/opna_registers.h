// The YM2608's register map: the address of every register the chip, the board and the
// register log act on, as 9-bit addresses (the second bank adds 100h), and the bits they
// hold. Everything that names a register takes it from here.
#pragma once

#include <cstdint>

namespace tavik::sound::reg {

inline constexpr unsigned kBank1 = 0x100;

// SSG (first bank).
inline constexpr unsigned kSsgFirst = 0x00;
inline constexpr unsigned kSsgToneFirst = 0x00;  // 00h-05h: tone periods, low/high by channel
inline constexpr unsigned kSsgNoisePeriod = 0x06;
inline constexpr unsigned kSsgMixer = 0x07;
inline constexpr unsigned kSsgLevelFirst = 0x08;  // 08h-0Ah
inline constexpr unsigned kSsgEnvelopeLow = 0x0B, kSsgEnvelopeHigh = 0x0C;
inline constexpr unsigned kSsgEnvelopeShape = 0x0D;
inline constexpr unsigned kSsgPortA = 0x0E, kSsgPortB = 0x0F;
inline constexpr unsigned kSsgCount = 0x10;

// Rhythm (first bank): 10h up to kRhythmEnd.
inline constexpr unsigned kRhythmEnd = 0x20;
inline constexpr unsigned kRhythmKey = 0x10;
inline constexpr unsigned kRhythmTotalLevel = 0x11;
inline constexpr unsigned kRhythmLevelFirst = 0x18, kRhythmLevelLast = 0x1D;
inline constexpr uint8_t kRhythmDump = 0x80;    // 10h: stop the selected sounds
inline constexpr uint8_t kRhythmSounds = 0x3F;  // 10h: the six sounds' bits

// System and timers (first bank).
inline constexpr unsigned kLfo = 0x22;
inline constexpr unsigned kTimerAHigh = 0x24, kTimerALow = 0x25, kTimerB = 0x26;
inline constexpr unsigned kTimerControl = 0x27;  // bits 7-6: channel 3's mode
inline constexpr unsigned kKeyOnOff = 0x28;
inline constexpr unsigned kIrqEnable = 0x29;  // bit 7: six FM channels
inline constexpr unsigned kChipId = 0xFF;     // read only

// 27h bits.
inline constexpr uint8_t kLoadA = 0x01, kLoadB = 0x02, kEnableA = 0x04, kEnableB = 0x08,
                         kResetA = 0x10, kResetB = 0x20, kChannel3Mode = 0xC0;

// FM, on both banks (bank 1 for channels 4-6).
inline constexpr unsigned kFmOperatorFirst = 0x30, kFmOperatorLast = 0x9F;
inline constexpr unsigned kFmDetuneMultiple = 0x30, kFmTotalLevel = 0x40, kFmKeyScaleAttack = 0x50,
                          kFmDecay = 0x60, kFmSustainRate = 0x70, kFmSustainRelease = 0x80,
                          kFmSsgEg = 0x90;
inline constexpr unsigned kFmFnumLow = 0xA0, kFmFnumHigh = 0xA4;
inline constexpr unsigned kFmSpecialLow = 0xA8, kFmSpecialHigh = 0xAC;  // channel 3's S3, S1, S2
inline constexpr unsigned kFmAlgorithm = 0xB0, kFmPan = 0xB4;
inline constexpr unsigned kFmChannelLast = 0xB6;

// ADPCM-B and the flags (second bank, as offsets from 100h).
inline constexpr unsigned kAdpcmControl = 0x00, kAdpcmMode = 0x01, kAdpcmStartLow = 0x02,
                          kAdpcmStartHigh = 0x03, kAdpcmStopLow = 0x04, kAdpcmStopHigh = 0x05,
                          kAdpcmPrescaleLow = 0x06, kAdpcmPrescaleHigh = 0x07, kAdpcmData = 0x08,
                          kAdpcmDeltaNLow = 0x09, kAdpcmDeltaNHigh = 0x0A, kAdpcmLevel = 0x0B,
                          kAdpcmLimitLow = 0x0C, kAdpcmLimitHigh = 0x0D, kFlagControl = 0x10;
inline constexpr unsigned kAdpcmLast = kFlagControl;

// 100h bits.
inline constexpr uint8_t kAdpcmStart = 0x80, kAdpcmRecord = 0x40, kAdpcmMemData = 0x20,
                         kAdpcmRepeat = 0x10, kAdpcmSpeakerOff = 0x08, kAdpcmReset = 0x01;
// 101h bits.
inline constexpr uint8_t kAdpcmLeft = 0x80, kAdpcmRight = 0x40, kAdpcmX8 = 0x02;
// 110h bits.
inline constexpr uint8_t kFlagReset = 0x80, kFlagBits = 0x1F;

// The status flags, as status 1 shows them (status 0 shows the timers').
inline constexpr uint8_t kFlagTimerA = 0x01, kFlagTimerB = 0x02, kFlagEos = 0x04, kFlagBrdy = 0x08,
                         kFlagZero = 0x10;
inline constexpr uint8_t kStatusPcmBusy = 0x20, kStatusBusy = 0x80;

}  // namespace tavik::sound::reg
