#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "result/FormattedText.h"

namespace kolvara {

// How an edit joins the step before it.
enum class EditKind : uint8_t {
    kOther,     // a step of its own (paste, cut, a format change)
    kTyping,    // typed text: joins the typing right before it
    kDeleting,  // Backspace or Delete: joins the deletions right next to it
};

// The steps that undo and redo a document's edits. A step says which range an
// edit filled and what that range held before, text and formats, so applying
// it puts the exact bytes back. The document records a step before each change
// and applies the steps; this class keeps them within a memory limit and joins
// typing and deleting into single steps.
class EditHistory {
  public:
    struct Step {
        int32_t start = 0;
        int32_t insertedLength = 0;  // the length of what now stands where `removed` was
        FormattedText removed;
        EditKind kind = EditKind::kOther;
    };

    // Enough for any ordinary edit, and well below the size of the largest
    // documents, so that the history never doubles their memory.
    static constexpr size_t kDefaultLimit = size_t{16} << 20;

    // Forgets every step and records from now on, keeping at most limit bytes.
    void Start(size_t limit = kDefaultLimit);
    bool Recording() const { return recording_; }
    // Forgets every step; recording goes on.
    void Clear();

    // Whether a step that removes this many positions can be kept at all.
    bool WouldKeep(size_t removedLength) const;
    // A new edit: joins the last step when it continues it, and makes the
    // undone steps unreachable. The oldest steps go when over the limit.
    // Either all of this happens or, when memory runs out, none of it.
    void Record(Step step);
    // The next edit starts a step of its own, even when it continues the last.
    void Seal() { sealed_ = true; }

    bool CanUndo() const { return !undo_.empty(); }
    bool CanRedo() const { return !redo_.empty(); }
    // The step an undo (a redo) applies; there must be one.
    const Step& NextUndo() const { return undo_.back(); }
    const Step& NextRedo() const { return redo_.back(); }
    // That step, taken off its list; its inverse goes on the other list with
    // TryPushRedo (TryPushUndo), which is false when memory for it ran out.
    Step TakeUndo();
    Step TakeRedo();
    bool TryPushRedo(Step step);
    bool TryPushUndo(Step step);
    void ClearRedo();

    // Bytes the kept steps take, as counted against the limit.
    size_t Bytes() const { return bytes_; }

  private:
    static size_t Cost(size_t removedLength);
    static bool Join(Step& last, Step& next);
    // Drops the oldest undo steps, then the redo steps, until within the limit.
    void Trim();

    bool recording_ = false;
    bool sealed_ = true;
    size_t limit_ = kDefaultLimit;
    size_t bytes_ = 0;
    std::deque<Step> undo_;   // the last edit at the back
    std::vector<Step> redo_;  // the last undone edit at the back
};

}  // namespace kolvara
