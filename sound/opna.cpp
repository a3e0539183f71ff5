#include "sound/opna.h"

#include "sound/mixer.h"

namespace tavik::sound {

void Opna::write(uint8_t port, uint8_t reg, uint8_t value) {
  const unsigned address = ((port & 1u) << 8) | reg;
  if (address < 0x10)
    ssg_.write(address, value);
  else if (address < 0x20)
    rhythm_.write(address, value);
  else if (address >= 0x100 && address <= 0x110)
    adpcm_b_.write(address - 0x100, value);
  else
    fm_.write(address, value);  // 27h, 28h and the FM registers of both banks
}

void Opna::generate(std::span<int16_t> out) {
  for (size_t i = 0; i + 1 < out.size(); i += 2) {
    StereoMix mix;
    int fl, fr;
    fm_.render(fl, fr, samples_ % 3 == 0);
    mix.add_stage(fl, fr);
    const int ssg = ssg_.render();
    mix.add_stage(ssg, ssg);
    int rl = 0, rr = 0;
    rhythm_.render(rl, rr);
    mix.add_stage(rl, rr);
    int al = 0, ar = 0;
    adpcm_b_.render(al, ar);
    mix.add_stage(al, ar);
    out[i] = static_cast<int16_t>(mix.l);
    out[i + 1] = static_cast<int16_t>(mix.r);
    ++samples_;
  }
}

}  // namespace tavik::sound
