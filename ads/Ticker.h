#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "ads/StringList.h"

namespace kolvara {

// The advertisement strip: the list as it arrived, the entry on display, its
// link target, and where its caption stands. The window moves its label and
// runs its two timers as this says; nothing here knows of either.
class Ticker {
  public:
    // Where a caption comes to rest, beside the heading "【広告】", and how far it
    // moves per step of the slide.
    static constexpr int32_t kRestX = 48;
    static constexpr int32_t kStep = 20;

    // Takes the downloaded text: the entries are its lines, shuffled by
    // shuffle. Afterwards no entry is on display (index -1). False when the list
    // is empty: then nothing is ever shown.
    bool Load(std::string_view text, const std::function<void(StringList&)>& shuffle);

    // Goes on to the next entry, back to the first after the last. When that
    // is another entry than before, its caption and link become current and the
    // caption is placed at outOfSight, just beyond the strip's right edge.
    // True when the caption changed. The list must not be empty.
    bool ShowNext(int32_t outOfSight);

    // One step of the slide: the caption moves kStep to the left, but not past
    // kRestX. False when it was at rest already: the slide is over.
    bool Slide();

    const StringList& List() const { return list_; }
    int32_t Index() const { return index_; }
    // Field 1 of the entry on display (code page 932).
    const std::string& Caption() const { return caption_; }
    // Field 2 of the entry on display, as it stands in the list.
    const std::string& Link() const { return link_; }
    int32_t CaptionX() const { return captionX_; }

  private:
    StringList list_;
    int32_t index_ = -1;
    std::string caption_;
    std::string link_;
    int32_t captionX_ = 0;
};

}  // namespace kolvara
