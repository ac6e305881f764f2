/*
 * Keeps undo and redo steps on two lists, newest at the back, with one running byte count for
 * both. Recording an edit extends the last undo step or adds one, then drops the redo steps. An
 * undo or redo takes a step off one list, and the caller pushes its inverse onto the other.
 * Recording and pushing end with a trim to the limit.
 */
#include "result/EditHistory.h"

#include <new>
#include <utility>

namespace kolvara {

void EditHistory::Start(size_t limit) {
    Clear();
    limit_ = limit;
    recording_ = true;
}

void EditHistory::Clear() {
    undo_.clear();
    redo_.clear();
    bytes_ = 0;
    sealed_ = true;
}

size_t EditHistory::Cost(size_t removedLength) {
    // Each removed position counts 13 bytes, one of text and twelve of colours, so removing 10
    // costs 130 on top of the step itself. Inserted text adds nothing, as only its length is kept.
    return sizeof(Step) + removedLength * (sizeof(char) + sizeof(CellFormat));
}

bool EditHistory::WouldKeep(size_t removedLength) const { return Cost(removedLength) <= limit_; }

// Merges next into last when both are of one kind and adjoin; on false, last is unchanged.
bool EditHistory::Join(Step& last, Step& next) {
    if (next.kind != last.kind) return false;
    FormattedText& removed = last.removed;
    // Room before either part grows, so that text and formats keep one length.
    const auto makeRoom = [&] {
        removed.text.reserve(removed.text.size() + next.removed.text.size());
        removed.formats.reserve(removed.formats.size() + next.removed.formats.size());
    };
    switch (next.kind) {
        case EditKind::kTyping:
            // More text typed right behind the last, replacing nothing.
            if (!next.removed.text.empty() || next.start != last.start + last.insertedLength)
                return false;
            // Typing 3 bytes at 5 is continued by typing at 8. Whatever the first edit replaced
            // stays in last.removed, so one undo brings it back.
            last.insertedLength += next.insertedLength;
            return true;
        case EditKind::kDeleting:
            if (next.insertedLength != 0 || last.insertedLength != 0) return false;
            // After a deletion at 10, removing 1 byte at 9 fits: 9 + 1 = 10.
            if (next.start + static_cast<int32_t>(next.removed.text.size()) == last.start) {
                // Backspace: what goes now stood before what went last.
                makeRoom();
                removed.text.insert(0, next.removed.text);
                removed.formats.insert(removed.formats.begin(), next.removed.formats.begin(),
                                       next.removed.formats.end());
                last.start = next.start;
                return true;
            }
            if (next.start == last.start) {
                // Delete: what goes now stood after it.
                makeRoom();
                removed.text += next.removed.text;
                removed.formats.insert(removed.formats.end(), next.removed.formats.begin(),
                                       next.removed.formats.end());
                return true;
            }
            return false;
        case EditKind::kOther: return false;
    }
    return false;
}

void EditHistory::Record(Step step) {
    // What can fail (growing the last step, or the list) comes first.
    const size_t added = step.removed.text.size();
    if (!sealed_ && !undo_.empty() && Join(undo_.back(), step)) {
        // A joined step adds no list entry, so only its removed positions are counted.
        bytes_ += Cost(added) - Cost(0);
    } else {
        undo_.push_back(std::move(step));
        bytes_ += Cost(added);
    }
    ClearRedo();
    // Read before Trim, which may drop even the step just recorded and leave the list empty.
    sealed_ = undo_.back().kind == EditKind::kOther;
    Trim();
}

EditHistory::Step EditHistory::TakeUndo() {
    Step step = std::move(undo_.back());
    undo_.pop_back();
    bytes_ -= Cost(step.removed.text.size());
    // An edit after an undo must not join the step now at the back.
    sealed_ = true;
    return step;
}

EditHistory::Step EditHistory::TakeRedo() {
    Step step = std::move(redo_.back());
    redo_.pop_back();
    bytes_ -= Cost(step.removed.text.size());
    sealed_ = true;
    return step;
}

bool EditHistory::TryPushRedo(Step step) {
    // Measured before the move, after which the step's text can no longer be relied on.
    const size_t cost = Cost(step.removed.text.size());
    try {
        redo_.push_back(std::move(step));
    } catch (const std::bad_alloc&) {
        return false;
    }
    bytes_ += cost;
    // May drop undo steps and, if that is not enough, the redo list with the step just pushed; the
    // result is still true.
    Trim();
    return true;
}

bool EditHistory::TryPushUndo(Step step) {
    const size_t cost = Cost(step.removed.text.size());
    try {
        undo_.push_back(std::move(step));
    } catch (const std::bad_alloc&) {
        return false;
    }
    bytes_ += cost;
    Trim();
    return true;
}

void EditHistory::ClearRedo() {
    for (const Step& s : redo_) bytes_ -= Cost(s.removed.text.size());
    redo_.clear();
}

void EditHistory::Trim() {
    // Oldest first, because undo works from the back: the steps that remain still lead from the
    // present text without a gap.
    while (bytes_ > limit_ && !undo_.empty()) {
        bytes_ -= Cost(undo_.front().removed.text.size());
        undo_.pop_front();
    }
    // A redo step can only be reached through the ones above it.
    if (bytes_ > limit_) ClearRedo();
}

}  // namespace kolvara
