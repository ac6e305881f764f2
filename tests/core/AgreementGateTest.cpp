/*
 * Checks reading and recording the agreement against real settings files. Each test writes the
 * exact bytes of kolvara.ini into a scratch folder, opens them through TIniFileIo and looks at the
 * flag or at the bytes left on disk.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "components/IniFileIo.h"
#include "support/ScratchFolder.h"
#include "terms/AgreementGate.h"

namespace kolvara {
namespace {

class AgreementGateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running without a folder.
        ASSERT_TRUE(scratch_.Made());
        dir_ = scratch_.Path();
    }
    // Writes kolvara.ini but returns the path without its extension, the form TIniFileIo is given
    // here.
    std::string Settings(const std::string& bytes) {
        std::ofstream(dir_ + "/kolvara.ini", std::ios::binary) << bytes;
        return dir_ + "/kolvara";
    }
    test::ScratchFolder scratch_{"kolvara-gate"};
    std::string dir_;
};

TEST_F(AgreementGateTest, AgreedOnlyWhenTheFlagReadsAsTrue) {
    const struct {
        const char* file;
        bool agreed;
    } cases[] = {
        {"", false},
        {"[General]\r\nAgree=0\r\n", false},
        {"[General]\r\nAgree=\r\n", false},
        {"[General]\r\nAgree=yes\r\n", false},
        {"[Other]\r\nAgree=1\r\n", false},
        {"[General]\r\nAgree=1\r\n", true},
        {"[General]\r\nAgree=-7\r\n", true},
        {"[general]\r\n agree = $1F \r\n", true},
    };
    // The last case reads as 31: section and key match in any letter case, blanks are ignored and
    // $ marks hexadecimal.
    for (const auto& c : cases) {
        EXPECT_EQ(HasAgreed(TIniFileIo(Settings(c.file))), c.agreed) << c.file;
    }
}

TEST_F(AgreementGateTest, AgreeingWritesTheFlagAtOnce) {
    {
        TIniFileIo settings(Settings("[General]\r\nAgree=0\r\nOther=x\r\n"));
        RecordAgreement(settings);
        EXPECT_TRUE(HasAgreed(settings));
    }
    std::ifstream in(dir_ + "/kolvara.ini", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes, "[General]\r\nAgree=1\r\nOther=x\r\n\r\n");
}

}  // namespace
}  // namespace kolvara
