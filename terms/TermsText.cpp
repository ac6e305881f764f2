/*
 * Builds the terms of use as one UTF-8 string: a compile-time table of lines, then two contact
 * lines whose values come from the build configuration. The table's last entry is the heading of
 * the contact section, so the appended lines are that section's body and start with a TAB like the
 * other body lines. A line added to the table has to raise the array's size as well.
 */
#include "terms/TermsText.h"

#include <array>
#include <string_view>

#include "BuildConfig.h"

namespace kolvara {
namespace {

// Headings stand at the left margin, body lines start with one TAB; two empty
// lines end a section, one separates paragraphs.
constexpr std::array<std::string_view, 45> kFixedLines = {
    "Kolvara Ve" KOLVARA_VERSION,
    "",
    "◆はじめに",
    "\t以下の項目をよくお読みになり、内容をご理解のうえ、ご自身の責任においてご使用ください。",
    "",
    "",
    "◆概要",
    "\t本ソフトは、BMP・JPEG・GIF などの画像ファイルを、色付きの文字を敷き詰めた"
    "書式付きの HTML テキストに変換するツールです。",
    "\t対応環境 : Linux のデスクトップ（X11 / Wayland）",
    "",
    "",
    "◆インストール",
    "\t本ソフトはプログラム kolvara と、コマンドラインで変換する kolvara-convert からなります。",
    "\tパッケージからインストールするか、任意のフォルダに置くだけでお使いいただけます。",
    "",
    "",
    "◆使い方",
    "\t１．kolvara を起動します。最初にこの利用規約が表示されます。",
    "\t　　内容をお読みになり「同意する」を押すと、メイン画面が開きます。",
    "",
    "\t２．メイン画面の右側の枠に画像ファイルをドラッグ＆ドロップすると、",
    "\t　　画像のプレビューが表示されます。",
    "",
    "\t３．「高さ(行数)」で作成するテキストの行数（初期値 32）を、",
    "\t　　「使用文字」で敷き詰める文字（初期値「■」）を指定します。",
    "\t　　指定に応じて、作成されるテキストの総文字数が表示されます。",
    "",
    "\t４．「作成開始」を押すとテキストが作成され、",
    "\t　　新しく開く結果の画面に表示されます。",
    "",
    "\t５．結果の画面で「クリップボードにコピー」を押すと、書式付きの HTML としてコピーされます。",
    "\t　　HTML メールやブログの編集画面などに貼り付けてお使いください。",
    "",
    "\t※貼り付けたテキストの最後の２行（ソフト名とホームページの表記）は、消さずに残してください。",
    "\t　URL を載せられない場所では、最後の１行だけを削除してもかまいません。",
    "",
    "",
    "◆著作権・使用上の注意",
    "\t本ソフトの再配布は、配布しているアーカイブを一切変更しない場合に限り、自由に行えます。",
    "\t本ソフトの使用によって生じたいかなる損害についても、作者は一切の責任を負いません。",
    "\tご意見・ご要望・不具合のご報告は、作者のホームページの掲示板までお寄せください。",
    "\t本ソフトの起動中は画面の上部に広告が表示されます。広告の内容について作者は一切保証いたしませ"
    "ん。",
    "",
    "",
    "◆連絡先",
};

}  // namespace

std::string TermsText() {
    std::string text;
    // Each table line gets its own CR LF, the closing heading too, so the E-Mail line starts on a
    // fresh line.
    for (const std::string_view line : kFixedLines) {
        text.append(line);
        text.append("\r\n");
    }
    text.append("\tE-Mail : ").append(build::kContactEmail).append("\r\n");
    // The last line gets no break: 47 lines are joined by 46 breaks.
    text.append("\tURL    : ").append(build::kHomeUrl);
    return text;
}

}  // namespace kolvara
