// The writer's walk through a layout, without the writing: which data item takes which value.
#include "recordio/layout_fields.h"

#include "recordio/layout_cursor.h"

namespace recordio {

FirstLineFields firstLineFields(const Layout& layout, size_t count) {
  FirstLineFields result;
  detail::LayoutCursor cursor(layout, {});
  while (true) {
    const LayoutItem* item = nullptr;
    const detail::LayoutCursor::Step step = cursor.next(item);
    if (step == detail::LayoutCursor::Step::Fault) {
      result.end = FirstLineFields::End::Fault;
      return result;
    }
    if (step == detail::LayoutCursor::Step::End) {
      result.end = result.fields.size() == count ? FirstLineFields::End::AllValues
                                                 : FirstLineFields::End::LayoutEnded;
      return result;
    }
    if (takesValue(item->kind)) {
      // Like the writer: the first data item left without a value ends the walk.
      if (result.fields.size() == count) {
        result.end = FirstLineFields::End::AllValues;
        return result;
      }
      result.fields.push_back(item);
      cursor.markConsumed();
    } else if (item->kind == ItemKind::NewLine) {
      result.end = FirstLineFields::End::NewLine;
      return result;
    }
  }
}

}  // namespace recordio
