/*
 * Turns a caught exception into user text by a chain of dynamic_casts, so derived classes match
 * their base's case.
 */
#include "common/Error.h"

#include <new>

namespace kolvara {

std::string FailureMessage(const std::exception& e) {
    if (dynamic_cast<const Abort*>(&e)) return {};
    if (dynamic_cast<const Error*>(&e)) return e.what();
    if (dynamic_cast<const std::bad_alloc*>(&e)) return kOutOfResources;
    return kInternalError;
}

}  // namespace kolvara
