#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result/CharFormat.h"
#include "result/EditHistory.h"
#include "result/FormattedText.h"

namespace kolvara {

// The format of a new result document: the program's face at 12 pixels
// (9 points), Shift_JIS, both colours automatic.
CharFormat2A ResultBaseFormat();

// The result text: code page 932 bytes with a character format per byte
// position and one selection, offering the operations of a rich edit control.
//
// Positions are byte positions. Line breaks are always stored as CR LF; a
// two-byte character takes two positions. Selection ends never split a
// character: an end inside a line break moves to its CR, a start inside a
// two-byte character moves to its first byte and an end inside one to its end.
// Every operation costs O(1) or O(size of the change), apart from edits in the
// middle of the text, which move the tail once.
//
// Once its history is started, every change of the text or of a position's
// format can be undone and redone, within the history's memory limit.
class RichEditDocument {
  public:
    enum ByteClass : uint8_t { kSingle, kLead, kTrail, kCr, kLf };

    explicit RichEditDocument(const CharFormat2A& baseFormat);
    // A new document holding [start, end) of source (character boundaries):
    // text, formats and lines, with the same base format. Its selection is at
    // 0 and its history off.
    RichEditDocument(const RichEditDocument& source, int32_t start, int32_t end);

    // The whole text; byte i is position i.
    const std::string& Text() const { return text_; }
    int32_t TextLength() const { return static_cast<int32_t>(text_.size()); }

    // EM_EXSETSEL: the anchor stays where the user started, the caret moves.
    void SetSelection(int32_t anchor, int32_t caret);
    void SetSelStart(int32_t i) { SetSelection(i, i); }
    // The selection from its current start over n positions.
    void SetSelLength(int32_t n) { SetSelection(SelStart(), SelStart() + n); }
    int32_t SelStart() const { return anchor_ < caret_ ? anchor_ : caret_; }
    int32_t SelEnd() const { return anchor_ < caret_ ? caret_ : anchor_; }
    int32_t SelLength() const { return SelEnd() - SelStart(); }
    int32_t Anchor() const { return anchor_; }
    int32_t Caret() const { return caret_; }
    std::string_view SelText() const;

    // The range that SetSelStart(pos) followed by SetSelLength(1) selects,
    // without selecting it: the whole character at pos, or an empty range at
    // the CR of a line break.
    struct Range {
        int32_t start;
        int32_t end;
    };
    Range OnePositionRange(int32_t pos) const {
        const int32_t length = TextLength();
        const int32_t start = SnapBack(pos < 0 ? 0 : pos > length ? length : pos);
        return {start, start < length ? SnapForward(start + 1) : start};
    }

    // EM_REPLACESEL: the text (cut at a NUL, line breaks made CR LF) replaces
    // the selection in the insertion point's format; the caret ends behind it.
    // kind says how the edit joins the one before it in the history.
    void ReplaceSel(std::string_view cp932, EditKind kind = EditKind::kOther);
    // The piece, text and formats exactly, replaces the selection; the caret
    // ends behind it. Its text must be in stored form (IsStoredText).
    void ReplaceSelFormatted(const FormattedText& piece);
    // Whether text is as the document stores it: no NUL, whole characters,
    // every CR followed by LF and every LF preceded by CR.
    static bool IsStoredText(std::string_view cp932);
    // The text and formats of [start, end), clamped to the text.
    FormattedText Copy(int32_t start, int32_t end) const;

    // What count times giving the empty selection colours[i] as both colours
    // (automatic colours off) and then ReplaceSel(cp932) does: a run's row of
    // cells, appended in one go. Only from the caret at the end with nothing
    // selected, with no history being recorded and cp932 a non-empty stored
    // text without line breaks; otherwise it returns false and does nothing.
    bool AppendCells(std::string_view cp932, const ColorRef* colours, size_t count);

    // EM_GETCHARFORMAT with SCF_SELECTION. cbSize is left as the caller set it.
    void GetSelectionFormat(CharFormat2A& out) const;
    // EM_SETCHARFORMAT with SCF_SELECTION: CFM_COLOR and CFM_BACKCOLOR of dwMask
    // are honoured; an empty selection sets the format of the next insertion.
    void SetSelectionFormat(const CharFormat2A& format);

    const CharFormat2A& BaseFormat() const { return base_; }
    CellFormat InsertionFormat() const { return insertion_; }
    CellFormat FormatAt(int32_t pos) const {
        const auto i = static_cast<size_t>(pos);
        const uint8_t packed = classes_[i];
        return {(packed & kAutoColorBit ? kCfeAutoColor : 0u) |
                    (packed & kAutoBackBit ? kCfeAutoBackColor : 0u),
                colours_[i].text, colours_[i].back};
    }
    ByteClass ClassAt(int32_t pos) const {
        return static_cast<ByteClass>(classes_[static_cast<size_t>(pos)] & kClassBits);
    }

    // Lines: line k runs from LineStart(k) to LineEnd(k), its break excluded.
    int32_t LineCount() const { return static_cast<int32_t>(lineStarts_.size()); }
    int32_t LineStart(int32_t k) const { return lineStarts_[static_cast<size_t>(k)]; }
    int32_t LineEnd(int32_t k) const;
    int32_t LineFromPosition(int32_t pos) const;

    // Character boundaries next to pos, for caret movement.
    int32_t NextCharBoundary(int32_t pos) const;
    int32_t PrevCharBoundary(int32_t pos) const;

    void Reserve(size_t bytes);

    // Forgets the history and records every later change (the document as it
    // stands now is where undoing stops).
    void StartHistory(size_t limit = EditHistory::kDefaultLimit) { history_.Start(limit); }
    // The next edit starts an undo step of its own (after the caret moved).
    void SealUndoStep() { history_.Seal(); }
    bool CanUndo() const { return history_.CanUndo(); }
    bool CanRedo() const { return history_.CanRedo(); }
    // Undo puts back what the last step replaced and selects it; Redo makes
    // the change again and puts the caret behind it. False when there is none.
    bool Undo();
    bool Redo();
    const EditHistory& History() const { return history_; }

  private:
    // Per position one byte holds the byte class and the two auto-colour bits
    // (the only effects a position has), and colours_ the two colours: 10 bytes
    // a position where a whole CellFormat and a class would take 13.
    static constexpr uint8_t kClassBits = 0x07;
    static constexpr uint8_t kAutoColorBit = 0x40;
    static constexpr uint8_t kAutoBackBit = 0x80;
    struct Colours {
        ColorRef text;
        ColorRef back;
    };
    static uint8_t EffectBits(const CellFormat& f) {
        return static_cast<uint8_t>((f.effects & kCfeAutoColor ? kAutoColorBit : 0) |
                                    (f.effects & kCfeAutoBackColor ? kAutoBackBit : 0));
    }
    void SetFormatAt(size_t i, const CellFormat& f) {
        classes_[i] = static_cast<uint8_t>((classes_[i] & kClassBits) | EffectBits(f));
        colours_[i] = {f.text, f.back};
    }

    // Selection ends never split a character or a line break.
    int32_t SnapBack(int32_t pos) const {
        if (pos < TextLength()) {
            const uint8_t c = classes_[static_cast<size_t>(pos)] & kClassBits;
            if (c == kTrail || c == kLf) return pos - 1;
        }
        return pos;
    }
    int32_t SnapForward(int32_t pos) const {
        if (pos < TextLength()) {
            const uint8_t c = classes_[static_cast<size_t>(pos)] & kClassBits;
            if (c == kTrail) return pos + 1;
            if (c == kLf) return pos - 1;
        }
        return pos;
    }
    void UpdateInsertionFormat();
    // Makes room for replacing [start, end) with inserted (stored form), so
    // that the change itself allocates nothing and cannot fail half-way: an
    // edit that runs out of memory leaves the document as it was.
    void MakeRoomForChange(int32_t start, int32_t end, std::string_view inserted);
    void Erase(int32_t start, int32_t end);
    void Insert(int32_t pos, std::string_view bytes);
    // Replaces [start, end) with the piece, formats included.
    void Splice(int32_t start, int32_t end, const FormattedText& piece);
    // Records [start, end) before it becomes `inserted` bytes.
    void Record(int32_t start, int32_t end, size_t inserted, EditKind kind);
    // The step that reverses a step of the history, or nothing when the
    // history could not keep it.
    std::optional<EditHistory::Step> Inverse(const EditHistory::Step& step) const;

    CharFormat2A base_;
    std::string text_;
    std::vector<uint8_t> classes_;
    std::vector<Colours> colours_;
    std::vector<int32_t> lineStarts_{0};
    int32_t anchor_ = 0;
    int32_t caret_ = 0;
    CellFormat insertion_;
    EditHistory history_;
};

}  // namespace kolvara
