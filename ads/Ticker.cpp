/*
 * Steps cyclically through a shuffled list and slides each caption into place. Load comes first,
 * ShowNext then selects an entry, and repeated Slide calls move it until one returns false.
 */
#include "ads/Ticker.h"

#include <algorithm>

#include "ads/AdList.h"

namespace kolvara {

bool Ticker::Load(std::string_view text, const std::function<void(StringList&)>& shuffle) {
    index_ = -1;
    list_ = StringListFromText(text);
    if (list_.empty()) return false;
    shuffle(list_);
    return true;
}

bool Ticker::ShowNext(int32_t outOfSight) {
    const int32_t old = index_;
    ++index_;
    if (index_ >= static_cast<int32_t>(list_.size())) index_ = 0;
    // A single entry wraps onto itself, so its caption stays where it is.
    if (index_ == old) return false;
    const std::string& entry = list_[static_cast<size_t>(index_)];
    caption_ = ExtractField('\t', entry, 1, false);
    link_ = ExtractField('\t', entry, 2, false);
    captionX_ = outOfSight;
    return true;
}

bool Ticker::Slide() {
    if (captionX_ <= kRestX) return false;
    // From 60, a step stops at 48, not 40.
    captionX_ = std::max(kRestX, captionX_ - kStep);
    return true;
}

}  // namespace kolvara
