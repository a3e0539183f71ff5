// The stand-ins in one list, in the order `tavikbox load --help` shows them.
#include "residents/standins.h"

namespace tavik {

namespace {
const StandinDef* const kStandins[] = {
    &pmd_standin,     &pps_standin,     &mmd_standin,     &mmdr_standin,     &fmx_standin,
    &music70_standin, &music60_standin, &music68_standin, &trpschrn_standin, &play5_standin,
    &mdrv98_standin,  &fplay_standin,   &cmd_standin,     &bgmdrv_standin,   &nax_standin,
    &mint_standin,    &fmp_standin,     &fmp2_standin,    &fmp3_standin,     &naru_standin,
    &sari_standin,    &ms_standin,      &emi_standin,     &play6_standin,    &hmm_standin,
    &mbmus_standin,
};
}  // namespace

std::span<const StandinDef* const> standin_catalogue() {
  return kStandins;
}

}  // namespace tavik
