#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/Error.h"

namespace kolvara::test {

// Runs f and returns the message of the kolvara::Error it throws; a test
// failure when it throws none.
template <typename F>
std::string ErrorOf(F&& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    ADD_FAILURE() << "no kolvara::Error thrown";
    return {};
}

}  // namespace kolvara::test
