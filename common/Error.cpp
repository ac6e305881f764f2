#include "common/Error.h"

#include <new>

namespace kolvara {

std::string FailureMessage(const std::exception& e) {
    if (dynamic_cast<const Abort*>(&e)) return {};
    if (dynamic_cast<const Error*>(&e)) return e.what();
    // A string or an array that could not grow ran out of memory too.
    if (dynamic_cast<const std::bad_alloc*>(&e) || dynamic_cast<const std::length_error*>(&e))
        return kOutOfResources;
    return kInternalError;
}

}  // namespace kolvara
