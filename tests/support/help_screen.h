// The player's help screen as its users know it, written out on its own (not taken from
// the player), for the tests that compare the exact bytes.
#pragma once

#include <string>

#include "tests/support/world.h"

namespace tavik::test {

inline std::string help_screen() {
  std::string h = "\x1b[33m" + sj("使い方 : tavik [ﾐｭｰｼﾞｯｸﾌｧｲﾙ] or (ｵﾌﾟｼｮﾝ)") + "\n\n";
  h += "\x1b[36m" + sj("ｵﾌﾟｼｮﾝ : /f  フェードアウト") + "\n";
  h += sj("　　     /s  ミュージックストップ") + "\n";
  h += sj("         /?  ヘルプ表示") + "\n\n";
  h += "\x1b[33m" + sj("サポートドライバ (ドライバ名称 / tavikルーチンバージョン) :") + "\n\n";
  h += "\x1b[36m";
  h += "ms     v1.1a   naru     v1.2a   mdrv98   v1.1a \n";
  h += "cmd    v1.4a   mint     v1.2b   trpschrn v1.5a \n";
  h += "emi    v1.1a   mmdr     v1.2a \n";
  h += "pmd    v1.5e   mbmus    v1.0a \n";
  h += "nax    v1.2c   music(1) v1.4a \n";
  h += "hmm    v1.0a   music(2) v1.3d \n";
  h += "mmd    v1.3d   music(3) v1.2b \n";
  h += "fmx    v1.7c   play5    v1.3b \n";
  h += "fmp    v1.0d   play6    v1.0c \n";
  h += "fmp2   v1.1a   fplay    v1.3a \n";
  h += "fmp3   v1.2b   bgmdrv   v1.1a \n";
  h += "\x1b[37m";
  return h;
}

}  // namespace tavik::test
