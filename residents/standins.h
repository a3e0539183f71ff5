// Every stand-in row, each defined at the end of its own file residents/<name>.cpp.
#pragma once

#include "residents/standin.h"

namespace tavik {

// These declarations let other code name a row whose definition sits in its own source file. A
// namespace-scope const has internal linkage unless an earlier declaration says extern, so a
// defining file has to include this header ahead of its definition, as trpschrn.cpp does; without
// it the row would stay private and references would fail to link.
extern const StandinDef pmd_standin;
extern const StandinDef pps_standin;
extern const StandinDef mmd_standin;
extern const StandinDef mmdr_standin;
extern const StandinDef fmx_standin;
extern const StandinDef music70_standin;
extern const StandinDef music60_standin;
extern const StandinDef music68_standin;
extern const StandinDef trpschrn_standin;
extern const StandinDef play5_standin;
extern const StandinDef mdrv98_standin;
extern const StandinDef fplay_standin;
extern const StandinDef cmd_standin;
extern const StandinDef bgmdrv_standin;
extern const StandinDef nax_standin;
extern const StandinDef mint_standin;
extern const StandinDef fmp_standin;
extern const StandinDef fmp2_standin;
extern const StandinDef fmp3_standin;
extern const StandinDef naru_standin;
extern const StandinDef sari_standin;
extern const StandinDef ms_standin;
extern const StandinDef emi_standin;
extern const StandinDef play6_standin;
extern const StandinDef hmm_standin;
extern const StandinDef mbmus_standin;

}  // namespace tavik
