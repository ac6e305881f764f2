#include <gtest/gtest.h>

#include "ads/WebText.h"

int main(int argc, char** argv) {
    // As the programs do: libcurl is set up on the main thread, first.
    kolvara::InitWebText();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
