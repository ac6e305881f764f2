/*
 * Turns the rows text into a number or throws an Error quoting it; no range is checked beyond
 * ParseInt32's own.
 */
#include "convert/RowsField.h"

#include "common/Error.h"
#include "common/IntegerText.h"
#include "common/StrFormat.h"

namespace kolvara {

int32_t ParseRows(std::string_view text) {
    if (const std::optional<int32_t> value = ParseInt32(text)) return *value;
    throw Error(StrFormat("'%.*s' is not a valid integer value", static_cast<int>(text.size()),
                          text.data()));
}

}  // namespace kolvara
