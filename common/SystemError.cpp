/*
 * Turns an errno value into a fixed text through one switch, where numbers that mean the same to
 * the user share a case.
 */
#include "common/SystemError.h"

#include <cerrno>

#include "common/StrFormat.h"

namespace kolvara {

std::string SystemErrorReason(int error) {
    switch (error) {
        case EACCES:
        case EPERM: return "アクセスが拒否されました";
        case ENOENT: return "フォルダーかファイルがありません";
        case ENOTDIR: return "パスの途中にフォルダーでないものがあります";
        case EISDIR: return "フォルダーです";
        case ENOSPC: return "ディスクの空き領域が足りません";
        case EDQUOT: return "ディスクの使用量の上限を超えています";
        case EROFS: return "読み取り専用のファイル システムです";
        case ENAMETOOLONG: return "名前が長すぎます";
        case ELOOP: return "シンボリック リンクが循環しているか多すぎます";
        case EFBIG: return "ファイルが大きすぎます";
        case EIO: return "入出力エラーが発生しました";
        case EMFILE:
        case ENFILE: return "開いているファイルが多すぎます";
        case ENOMEM: return "メモリが足りません";
        case EPIPE: return "書き込み先が閉じられました";
        case EBUSY:
        case ETXTBSY: return "使用中です";
        case EEXIST: return "同じ名前のものがあります";
        case ENXIO:
        case ENODEV: return "書き込み先の装置がありません";
        // The number stays visible, so that an unlisted error can still be looked up: ESRCH, 3 on
        // Linux, gives "エラー番号 3". Zero ends here too, as "エラー番号 0".
        default: return StrFormat("エラー番号 %d", error);
    }
}

}  // namespace kolvara
