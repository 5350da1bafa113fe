// The walk through a parsed layout that writing and decoding share: hands out the layout's
// leaf items one at a time, with group and descriptor repeat counts applied.
//
// Internal to the layout engine (the writer and the decoder); allocation-free, because the
// decoder uses it for every data record.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "recordio/layout.h"

namespace recordio::detail {

// A walk visits at most this many items in a row without the caller taking a value or filling a
// target; beyond it the walk gives up. Only absurd texts such as 32767(32767(32767(T1))) get
// there, and they would otherwise keep the program busy for hours.
inline constexpr int maxIdleSteps = 1 << 20;

// The longest line a write may build; anything longer is refused.
inline constexpr size_t maxLineLength = size_t{1} << 20;

class LayoutCursor {
 public:
  enum class Step : std::uint8_t {
    Item,  // `item` is the next leaf item (never GroupBegin or GroupEnd)
    End,   // the final parenthesis of the layout
    Fault  // a run-time count that was not supplied, or too many idle steps
  };

  // `counts` supplies the run-time repeat counts by their runtimeIndex; both spans must outlive
  // the cursor.
  LayoutCursor(const Layout& layout, std::span<const int> counts)
      : items_(layout.items), reversion_(layout.reversionIndex), counts_(counts) {}

  // Advances to the next leaf item. After End, the next call returns End again until revert().
  Step next(const LayoutItem*& item) {
    if (leafLeft_ > 0) {  // the rest of a repeated descriptor such as 40I1
      --leafLeft_;
      item = &items_[static_cast<size_t>(index_ - 1)];
      return idle() ? Step::Fault : Step::Item;
    }
    while (index_ < static_cast<int>(items_.size())) {
      if (idle()) return Step::Fault;
      const LayoutItem& current = items_[static_cast<size_t>(index_)];
      int repeat = current.repeat;
      if (current.runtimeRepeat && !runtimeCount(current, repeat)) return Step::Fault;
      if (current.kind == ItemKind::GroupBegin) {
        if (current.partner <= index_ || current.partner >= static_cast<int>(items_.size())) {
          return Step::Fault;  // only a layout not made by parseLayout gets here
        }
        if (repeat <= 0) {
          index_ = current.partner + 1;
        } else {
          if (depth_ == maxLayoutDepth) return Step::Fault;
          stack_[static_cast<size_t>(depth_++)] = {index_, repeat};
          ++index_;
        }
        continue;
      }
      if (current.kind == ItemKind::GroupEnd) {
        if (depth_ == 0) return Step::Fault;
        Frame& frame = stack_[static_cast<size_t>(depth_ - 1)];
        if (--frame.left > 0) {
          index_ = frame.begin + 1;
        } else {
          --depth_;
          ++index_;
        }
        continue;
      }
      ++index_;
      if (repeat <= 0) continue;  // <>Iw with a count of 0 or less
      leafLeft_ = repeat - 1;
      item = &current;
      return Step::Item;
    }
    return Step::End;
  }

  // Restarts at the reversion point (after the final parenthesis with values left).
  void revert() {
    const bool valid = reversion_ >= 0 && reversion_ < static_cast<int>(items_.size());
    index_ = valid ? reversion_ : 0;
    depth_ = 0;
    leafLeft_ = 0;
  }

  // After next() gave a data item: takes up to `limit` of its remaining repetitions at once
  // (the rest of 40I1) and returns how many, so that a caller can read them in a tight loop.
  int takeRepeats(size_t limit) {
    const int taken = static_cast<size_t>(leafLeft_) < limit ? leafLeft_ : static_cast<int>(limit);
    leafLeft_ -= taken;
    return taken;
  }

  // Tells the cursor that the caller took a value or filled a target with the last item.
  void markConsumed() { idleSteps_ = 0; }

 private:
  struct Frame {
    int begin;  // index of the GroupBegin
    int left;   // passes still to make, the current one included
  };

  bool idle() { return ++idleSteps_ > maxIdleSteps; }

  bool runtimeCount(const LayoutItem& item, int& repeat) const {
    if (item.runtimeIndex < 0 || static_cast<size_t>(item.runtimeIndex) >= counts_.size()) {
      return false;
    }
    repeat = counts_[static_cast<size_t>(item.runtimeIndex)];
    return true;
  }

  const std::vector<LayoutItem>& items_;
  int reversion_;
  std::span<const int> counts_;
  int index_ = 0;
  int leafLeft_ = 0;
  int depth_ = 0;
  int idleSteps_ = 0;
  std::array<Frame, maxLayoutDepth> stack_;  // frames 0..depth_-1 are in use
};

}  // namespace recordio::detail
