/*
 * Stores code page 932 text with a class and a colour pair for each byte, plus a sorted list of
 * line starts. Edits through the selection put their text into stored form or check it, make room,
 * record the replaced piece in the history and then change the arrays through Erase and Insert.
 * Those two keep the arrays in step but leave selection and history to their callers. Undo and
 * Redo swap a recorded piece with what now stands in its place, and AppendCells is a quick path
 * for rows of coloured cells at the end.
 */
#include "result/RichEditDocument.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "common/AppInfo.h"
#include "common/CodePage.h"
#include "common/LargeMemory.h"

namespace kolvara {
namespace {

// What a format read reports as valid: the whole CFM_ALL set plus the background colour.
constexpr uint32_t kReportedMask = 0xF800003F | kCfmBackColor;
// The effects kept per character; the others come from the base format.
constexpr uint32_t kAutoBits = kCfeAutoColor | kCfeAutoBackColor;

// The range starts above the control characters, so a CR, LF or NUL is not taken for a second
// byte.
bool IsTrailByte(unsigned char b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// Whether Normalise would give the text back unchanged: no NUL, no line break
// and every lead byte followed by a valid second byte.
bool IsNormal(std::string_view in) {
    // Even a proper CR LF gives false here. That costs the caller a copy but does not change the
    // result.
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const size_t n = in.size();
    for (size_t i = 0; i < n; ++i) {
        const unsigned char b = p[i];
        if (b == '\0' || b == '\r' || b == '\n') return false;
        if (codepage::IsLeadByte(b)) {
            if (i + 1 >= n || !IsTrailByte(p[i + 1])) return false;
            ++i;
        }
    }
    return true;
}

// Cuts the text at its first NUL, writes every line break as CR LF and turns a
// lead byte without a valid second byte into '?', so that the stored text is
// always made of whole characters.
std::string Normalise(std::string_view in) {
    if (const size_t nul = in.find('\0'); nul != std::string_view::npos) in = in.substr(0, nul);
    std::string out;
    out.reserve(in.size() + 8);
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const size_t n = in.size();
    for (size_t i = 0; i < n; ++i) {
        const unsigned char b = p[i];
        if (b == '\r') {
            out += "\r\n";
            // A CR LF pair is one break, so its LF is skipped; LF CR is two and becomes CR LF CR
            // LF.
            if (i + 1 < n && p[i + 1] == '\n') ++i;
        } else if (b == '\n') {
            out += "\r\n";
        } else if (codepage::IsLeadByte(b)) {
            if (i + 1 < n && IsTrailByte(p[i + 1])) {
                out.push_back(static_cast<char>(b));
                out.push_back(static_cast<char>(p[++i]));
            } else {
                // Only the lead byte is replaced. The byte after it is looked at on its own next,
                // so a line break there is kept.
                out.push_back('?');
            }
        } else {
            out.push_back(static_cast<char>(b));
        }
    }
    return out;
}

// Room for `needed` elements, growing by at least half, so that a long run of
// small edits reallocates rarely.
template <typename Container>
void MakeRoom(Container& c, size_t needed) {
    // With a capacity of 100, a need of 101 reserves 150 and a need of 400 reserves 400.
    if (needed > c.capacity()) c.reserve(std::max(needed, c.capacity() + c.capacity() / 2));
}

// Counting CR is enough: in stored text each one begins a CR LF pair, and no second byte of a
// character can equal it.
size_t LineBreaksIn(std::string_view stored) {
    return static_cast<size_t>(std::count(stored.begin(), stored.end(), '\r'));
}

}  // namespace

CharFormat2A ResultBaseFormat() {
    CharFormat2A f = ZeroCharFormat();
    f.cbSize = sizeof f;
    f.dwMask = kReportedMask;
    f.dwEffects = kAutoBits;
    f.yHeight = 180;  // twips: 9 points, 12 pixels at 96 dpi
    f.bCharSet = kShiftJisCharset;
    const std::string face = codepage::Utf8ToCp932(kResultFaceName).value_or("");
    // Stops one byte short of the field, so that a long face name leaves room for the terminating
    // NUL.
    std::memcpy(f.szFaceName, face.data(), std::min(face.size(), sizeof f.szFaceName - 1));
    f.wWeight = 400;
    return f;
}

RichEditDocument::RichEditDocument(const CharFormat2A& baseFormat) : base_(baseFormat) {
    insertion_.effects = baseFormat.dwEffects & kAutoBits;
    insertion_.text = baseFormat.crTextColor;
    insertion_.back = baseFormat.crBackColor;
}

RichEditDocument::RichEditDocument(const RichEditDocument& source, int32_t start, int32_t end)
    : RichEditDocument(source.base_) {
    // Clamping end against the clamped start turns a reversed range into an empty one.
    start = std::clamp(start, 0, source.TextLength());
    end = std::clamp(end, start, source.TextLength());
    const auto s = static_cast<ptrdiff_t>(start);
    const auto e = static_cast<ptrdiff_t>(end);
    text_.assign(source.text_, static_cast<size_t>(start), static_cast<size_t>(end - start));
    classes_.assign(source.classes_.begin() + s, source.classes_.begin() + e);
    colours_.assign(source.colours_.begin() + s, source.colours_.begin() + e);
    // The lines that begin behind a line break inside the range, the range's end included.
    const auto first =
        std::upper_bound(source.lineStarts_.begin(), source.lineStarts_.end(), start);
    // A line beginning exactly at start is the copy's first line and is not added again. With
    // source lines at 0, 5 and 9, the range 5 to 9 adds one start, 9 - 5 = 4.
    const auto last = std::upper_bound(first, source.lineStarts_.end(), end);
    for (auto it = first; it != last; ++it) lineStarts_.push_back(*it - start);
}

void RichEditDocument::Reserve(size_t bytes) {
    text_.reserve(bytes);
    classes_.reserve(bytes);
    colours_.reserve(bytes);
    // A run fills all of it at once.
    PreferHugePages(text_.data(), text_.capacity());
    // The hints follow the reserve calls because those may move the storage.
    PreferHugePages(classes_.data(), classes_.capacity());
    PreferHugePages(colours_.data(), colours_.capacity() * sizeof(Colours));
}

// Reserves for the size after the change, so that Erase and Insert then work without allocating.
// Replacing 3 bytes of 100 with 5 needs 102. The line starts that the erased range will free are
// not deducted, so their room may be larger than needed.
void RichEditDocument::MakeRoomForChange(int32_t start, int32_t end, std::string_view inserted) {
    const size_t size = text_.size() - static_cast<size_t>(end - start) + inserted.size();
    MakeRoom(text_, size);
    MakeRoom(classes_, size);
    MakeRoom(colours_, size);
    MakeRoom(lineStarts_, lineStarts_.size() + LineBreaksIn(inserted));
}

void RichEditDocument::SetSelection(int32_t anchor, int32_t caret) {
    const int32_t len = TextLength();
    anchor = std::clamp(anchor, 0, len);
    caret = std::clamp(caret, 0, len);
    // A plain caret moves back to a character boundary, while a range widens at both ends so that
    // no character is half selected. Which end is the caret is kept, so a backward selection stays
    // backward.
    if (anchor == caret) {
        anchor = caret = SnapBack(caret);
    } else if (anchor < caret) {
        anchor = SnapBack(anchor);
        caret = SnapForward(caret);
    } else {
        caret = SnapBack(caret);
        anchor = SnapForward(anchor);
    }
    anchor_ = anchor;
    caret_ = caret;
    UpdateInsertionFormat();
}

// Text typed next takes the format of the selection's first character, or of the character before
// the caret, or at the document's start of the one behind it. In an empty document the format
// stays as it was.
void RichEditDocument::UpdateInsertionFormat() {
    const int32_t start = SelStart();
    if (SelLength() > 0) {
        insertion_ = FormatAt(start);
    } else if (start > 0) {
        insertion_ = FormatAt(start - 1);
    } else if (!text_.empty()) {
        insertion_ = FormatAt(0);
    }
}

std::string_view RichEditDocument::SelText() const {
    return std::string_view(text_).substr(static_cast<size_t>(SelStart()),
                                          static_cast<size_t>(SelLength()));
}

int32_t RichEditDocument::LineEnd(int32_t k) const {
    return k + 1 < LineCount() ? lineStarts_[static_cast<size_t>(k) + 1] - 2 : TextLength();
}

int32_t RichEditDocument::LineFromPosition(int32_t pos) const {
    // Finds the last line start not beyond pos. A position at a line's start belongs to that line,
    // one inside a CR LF to the line it ends.
    const auto it = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), pos);
    return static_cast<int32_t>(it - lineStarts_.begin()) - 1;
}

// Expects pos on a character boundary. CR LF is passed as one character, like a double-byte one.
int32_t RichEditDocument::NextCharBoundary(int32_t pos) const {
    if (pos >= TextLength()) return TextLength();
    const ByteClass c = ClassAt(pos);
    return pos + (c == kLead || c == kCr ? 2 : 1);
}

int32_t RichEditDocument::PrevCharBoundary(int32_t pos) const {
    if (pos <= 0) return 0;
    // pos - 1 is the last byte of the previous character, from which the snap goes to its first.
    return SnapBack(pos - 1);
}

// Both ends must be character boundaries, otherwise half a character or half a line break would
// stay behind. The selection is not adjusted and may point past the end until the caller sets it.
void RichEditDocument::Erase(int32_t start, int32_t end) {
    if (end <= start) return;
    const auto s = static_cast<size_t>(start);
    const auto e = static_cast<size_t>(end);
    text_.erase(s, e - s);
    classes_.erase(classes_.begin() + static_cast<ptrdiff_t>(s),
                   classes_.begin() + static_cast<ptrdiff_t>(e));
    colours_.erase(colours_.begin() + static_cast<ptrdiff_t>(s),
                   colours_.begin() + static_cast<ptrdiff_t>(e));
    // Lines that began inside the erased range go; the later ones move up.
    auto first = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), start);
    // The line starting at start survives, while one starting at end loses the break before it and
    // is joined on. Erasing 2 to 4 of "ab", CR LF, "cd" removes the line start 4.
    auto last = std::upper_bound(first, lineStarts_.end(), end);
    first = lineStarts_.erase(first, last);
    for (auto it = first; it != lineStarts_.end(); ++it) *it -= end - start;
}

// Expects stored form and a pos on a boundary: the byte after a CR or a lead byte is taken as its
// partner without a check. The new text gets the insertion format.
void RichEditDocument::Insert(int32_t pos, std::string_view bytes) {
    if (bytes.empty()) return;
    const auto at = static_cast<size_t>(pos);
    const auto n = static_cast<int32_t>(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    if (at == text_.size()) {
        // The common case, a run adding cell after cell: a few bytes at a time
        // onto storage reserved for all of them.
        const Colours colours{insertion_.text, insertion_.back};
        const uint8_t effects = EffectBits(insertion_);
        text_.append(bytes);
        for (size_t i = 0; i < bytes.size(); ++i) {
            const unsigned char b = p[i];
            if (b == '\r') {
                classes_.push_back(kCr | effects);
                classes_.push_back(kLf | effects);
                // The next line starts behind the LF. For "a", CR LF, "b" appended at 10, the CR
                // has index 1 and the line starts at 13.
                lineStarts_.push_back(pos + static_cast<int32_t>(i) + 2);
            } else if (codepage::IsLeadByte(b)) {
                classes_.push_back(kLead | effects);
                classes_.push_back(kTrail | effects);
            } else {
                classes_.push_back(kSingle | effects);
                colours_.push_back(colours);
                continue;
            }
            colours_.push_back(colours);
            colours_.push_back(colours);
            // Steps over the second byte, whose class and colours were added together with the
            // first.
            ++i;
        }
        return;
    }

    // In the middle: the tail moves once, into room made before the change.
    const uint8_t effects = EffectBits(insertion_);
    text_.insert(at, bytes);
    classes_.insert(classes_.begin() + static_cast<ptrdiff_t>(at), bytes.size(), uint8_t{0});
    colours_.insert(colours_.begin() + static_cast<ptrdiff_t>(at), bytes.size(),
                    Colours{insertion_.text, insertion_.back});
    // A line starting at pos keeps its start, because the new text goes onto that line; only later
    // starts move by n.
    auto it = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), pos);
    for (auto later = it; later != lineStarts_.end(); ++later) *later += n;
    // Opens one slot per new break in a single move. The loop below fills them from left to right,
    // which keeps the list sorted.
    it = lineStarts_.insert(it, LineBreaksIn(bytes), 0);
    for (size_t i = 0; i < bytes.size();) {
        uint8_t* cls = classes_.data() + at + i;
        if (p[i] == '\r') {
            cls[0] = kCr | effects;
            cls[1] = kLf | effects;
            *it++ = pos + static_cast<int32_t>(i) + 2;
            i += 2;
        } else if (codepage::IsLeadByte(p[i])) {
            cls[0] = kLead | effects;
            cls[1] = kTrail | effects;
            i += 2;
        } else {
            cls[0] = kSingle | effects;
            ++i;
        }
    }
}

// Unlike IsNormal this accepts CR LF pairs, but not a CR or LF alone. Empty text passes.
bool RichEditDocument::IsStoredText(std::string_view cp932) {
    const auto* p = reinterpret_cast<const unsigned char*>(cp932.data());
    const size_t n = cp932.size();
    for (size_t i = 0; i < n; ++i) {
        const unsigned char b = p[i];
        if (b == '\0' || b == '\n') return false;
        if (b == '\r') {
            if (i + 1 >= n || p[i + 1] != '\n') return false;
            ++i;
        } else if (codepage::IsLeadByte(b)) {
            if (i + 1 >= n || !IsTrailByte(p[i + 1])) return false;
            ++i;
        }
    }
    return true;
}

FormattedText RichEditDocument::Copy(int32_t start, int32_t end) const {
    start = std::clamp(start, 0, TextLength());
    end = std::clamp(end, start, TextLength());
    FormattedText piece;
    piece.text.assign(text_, static_cast<size_t>(start), static_cast<size_t>(end - start));
    piece.formats.reserve(piece.text.size());
    // One format per byte, so a double-byte character contributes two entries. ReplaceSelFormatted
    // insists on this match.
    for (int32_t i = start; i < end; ++i) piece.formats.push_back(FormatAt(i));
    return piece;
}

// Leaves selection, insertion format and history alone. Insert first writes the piece in the
// insertion format, then each byte gets its own. Undo and Redo have made the room already, so the
// call here has nothing left to reserve for them.
void RichEditDocument::Splice(int32_t start, int32_t end, const FormattedText& piece) {
    MakeRoomForChange(start, end, piece.text);
    Erase(start, end);
    Insert(start, piece.text);
    const auto at = static_cast<size_t>(start);
    for (size_t i = 0; i < piece.formats.size(); ++i) SetFormatAt(at + i, piece.formats[i]);
}

// Must run before the text changes, since it copies what is about to go. Replacing 3 bytes at 10
// with 5 stores start 10, length 5 and the 3 old bytes; undoing puts those back over 10 to 15.
void RichEditDocument::Record(int32_t start, int32_t end, size_t inserted, EditKind kind) {
    if (!history_.Recording() || (end == start && inserted == 0)) return;
    // A step too large to keep is not even copied; what came before it can no
    // longer be reached.
    if (!history_.WouldKeep(static_cast<size_t>(end - start))) {
        history_.Clear();
        return;
    }
    history_.Record({start, static_cast<int32_t>(inserted), Copy(start, end), kind});
}

// The step that would take back the given one: it holds what now stands in the place of the
// inserted text. It has to be built while that text is still in the document. No value means the
// piece is too large to keep.
std::optional<EditHistory::Step> RichEditDocument::Inverse(const EditHistory::Step& step) const {
    if (!history_.WouldKeep(static_cast<size_t>(step.insertedLength))) return std::nullopt;
    return EditHistory::Step{step.start, static_cast<int32_t>(step.removed.text.size()),
                             Copy(step.start, step.start + step.insertedLength), step.kind};
}

bool RichEditDocument::Undo() {
    if (!history_.CanUndo()) return false;
    // Everything that can fail comes before the change: the inverse and the room.
    std::optional<EditHistory::Step> inverse = Inverse(history_.NextUndo());
    MakeRoomForChange(history_.NextUndo().start,
                      history_.NextUndo().start + history_.NextUndo().insertedLength,
                      history_.NextUndo().removed.text);
    // Taken out only after the inverse and the room are there, so a failed allocation above leaves
    // both document and history as they were.
    const EditHistory::Step step = history_.TakeUndo();
    Splice(step.start, step.start + step.insertedLength, step.removed);
    SetSelection(step.start, step.start + static_cast<int32_t>(step.removed.text.size()));
    // The document has changed: a redo step that cannot be kept is dropped.
    if (!inverse || !history_.TryPushRedo(std::move(*inverse))) history_.ClearRedo();
    return true;
}

bool RichEditDocument::Redo() {
    if (!history_.CanRedo()) return false;
    std::optional<EditHistory::Step> inverse = Inverse(history_.NextRedo());
    MakeRoomForChange(history_.NextRedo().start,
                      history_.NextRedo().start + history_.NextRedo().insertedLength,
                      history_.NextRedo().removed.text);
    const EditHistory::Step step = history_.TakeRedo();
    Splice(step.start, step.start + step.insertedLength, step.removed);
    // Redo leaves the caret behind the restored text, where Undo selects it.
    SetSelStart(step.start + static_cast<int32_t>(step.removed.text.size()));
    // Older undo steps describe the document before this step. Without its inverse that state
    // cannot be reached again, so the whole history goes.
    if (!inverse || !history_.TryPushUndo(std::move(*inverse))) history_.Clear();
    return true;
}

void RichEditDocument::ReplaceSelFormatted(const FormattedText& piece) {
    // Checked before anything changes, because Insert relies on the stored form and Splice on one
    // format per byte.
    if (piece.formats.size() != piece.text.size() || !IsStoredText(piece.text))
        throw std::invalid_argument("formatted text not in stored form");
    const int32_t start = SelStart();
    MakeRoomForChange(start, SelEnd(), piece.text);
    Record(start, SelEnd(), piece.text.size(), EditKind::kOther);
    Splice(start, SelEnd(), piece);
    anchor_ = caret_ = start + static_cast<int32_t>(piece.text.size());
    // Typing goes on in the colours of the pasted text.
    UpdateInsertionFormat();
}

void RichEditDocument::ReplaceSel(std::string_view cp932, EditKind kind) {
    // A run inserts the same short string a million times: no copy when it is
    // already in the stored form.
    std::string normalised;
    std::string_view bytes = cp932;
    // std::less orders pointers into unrelated storage, for which the built-in < gives no
    // guaranteed result.
    const std::less<const char*> before;
    const bool aliasesText = !cp932.empty() && !before(cp932.data(), text_.data()) &&
                             before(cp932.data(), text_.data() + text_.capacity());
    // A view into this document's own text, such as SelText(), would dangle or shift once the text
    // is changed, so it is copied first.
    if (aliasesText || !IsNormal(cp932)) {
        normalised = Normalise(cp932);
        bytes = normalised;
    }
    const int32_t start = SelStart();
    // Room first and the history next: once the text changes, nothing can fail.
    MakeRoomForChange(start, SelEnd(), bytes);
    Record(start, SelEnd(), bytes.size(), kind);
    if (SelEnd() > start) {
        const CellFormat format = insertion_;
        Erase(start, SelEnd());
        insertion_ = format;
    }
    Insert(start, bytes);
    // Counted in stored bytes: "a", LF, "b" is passed as 3 bytes but moves the caret by 4.
    anchor_ = caret_ = start + static_cast<int32_t>(bytes.size());
}

bool RichEditDocument::AppendCells(std::string_view cp932, const ColorRef* colours, size_t count) {
    const size_t n = cp932.size();
    // False means that nothing was changed. The caret must be at the end with nothing selected,
    // and the history must be off because no step is recorded. IsNormal also rules out line
    // breaks, which is why lineStarts_ needs no update. Dividing avoids an overflow of n * count:
    // with 10 bytes left and n 3, 3 copies fit and 4 are refused. The test for n == 0 has to come
    // before the division.
    if (history_.Recording() || anchor_ != caret_ || caret_ != TextLength() || n == 0 ||
        !IsNormal(cp932) || (INT32_MAX - text_.size()) / n < count)
        return false;
    // Also keeps colours[count - 1] below from reading before the array.
    if (count == 0) return true;
    // The classes of one copy; no effect is set, the colours are the cells' own.
    const auto* p = reinterpret_cast<const unsigned char*>(cp932.data());
    std::vector<uint8_t> copyClasses(n, kSingle);
    for (size_t i = 0; i < n; ++i) {
        if (codepage::IsLeadByte(p[i])) {
            copyClasses[i] = kLead;
            copyClasses[++i] = kTrail;
        }
    }
    // Grown once for the whole row (all three, before any of them changes),
    // then written straight.
    const size_t old = text_.size();
    const size_t added = n * count;
    MakeRoom(text_, old + added);
    MakeRoom(classes_, old + added);
    MakeRoom(colours_, old + added);
    text_.resize(old + added);
    classes_.resize(old + added);
    colours_.resize(old + added);
    char* text = text_.data() + old;
    uint8_t* classes = classes_.data() + old;
    Colours* cellColours = colours_.data() + old;
    for (size_t cell = 0; cell < count; ++cell) {
        // Text and background get the same colour, so the cell shows as a solid block.
        const Colours both{colours[cell], colours[cell]};
        for (size_t i = 0; i < n; ++i) {
            *text++ = cp932[i];
            *classes++ = copyClasses[i];
            *cellColours++ = both;
        }
    }
    // Text added next goes on in the last cell's colour, with neither automatic bit set.
    insertion_ = {0, colours[count - 1], colours[count - 1]};
    anchor_ = caret_ = TextLength();
    return true;
}

void RichEditDocument::GetSelectionFormat(CharFormat2A& out) const {
    // The caller's size field is put back after the base format has overwritten the structure.
    const uint32_t cbSize = out.cbSize;
    out = base_;
    out.cbSize = cbSize;
    out.dwMask = kReportedMask;
    const int32_t start = SelStart();
    const int32_t end = SelEnd();
    const CellFormat first = start < end ? FormatAt(start) : insertion_;
    out.dwEffects = (base_.dwEffects & ~kAutoBits) | first.effects;
    out.crTextColor = first.text;
    out.crBackColor = first.back;
    // A colour that differs within the selection loses its mask bit, though the field still holds
    // the first character's value. A difference in the automatic bit alone counts too.
    for (int32_t i = start + 1; i < end; ++i) {
        const CellFormat f = FormatAt(i);
        if (f.text != first.text || (f.effects ^ first.effects) & kCfeAutoColor) {
            out.dwMask &= ~kCfmColor;
        }
        if (f.back != first.back || (f.effects ^ first.effects) & kCfeAutoBackColor) {
            out.dwMask &= ~kCfmBackColor;
        }
    }
}

void RichEditDocument::SetSelectionFormat(const CharFormat2A& format) {
    // Takes over the colours whose mask bits are set, each with its automatic bit, and ignores the
    // rest of the format.
    auto apply = [&format](CellFormat& f) {
        if (format.dwMask & kCfmColor) {
            f.text = format.crTextColor;
            f.effects = (f.effects & ~kCfeAutoColor) | (format.dwEffects & kCfeAutoColor);
        }
        if (format.dwMask & kCfmBackColor) {
            f.back = format.crBackColor;
            f.effects = (f.effects & ~kCfeAutoBackColor) | (format.dwEffects & kCfeAutoBackColor);
        }
    };
    // With nothing selected the change applies to text typed next, and there is no step to undo.
    if (SelLength() == 0) {
        apply(insertion_);
        return;
    }
    // The text stays, but the step is recorded as a replacement of equal length, because the
    // copied piece carries the old formats that Undo brings back.
    Record(SelStart(), SelEnd(), static_cast<size_t>(SelLength()), EditKind::kOther);
    for (int32_t i = SelStart(); i < SelEnd(); ++i) {
        CellFormat f = FormatAt(i);
        apply(f);
        SetFormatAt(static_cast<size_t>(i), f);
    }
}

}  // namespace kolvara
