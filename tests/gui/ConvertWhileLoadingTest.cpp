#include <gtest/gtest.h>

#include <QFile>
#include <optional>
#include <string>
#include <vector>

#include "PictureLoaderFixture.h"
#include "common/Error.h"
#include "common/qt/ProgramFont.h"
#include "convert/Conversion.h"
#include "convert/Estimate.h"
#include "convert/SizeLabel.h"
#include "convert/StringField.h"
#include "convert/qt/ConvertWhileLoading.h"
#include "convert/qt/FontMeasurer.h"

namespace kolvara {
namespace {

// Rows [0, have) are there; the rest never come, as when a decoder gives up.
class StoppedRows : public RowProgress {
  public:
    explicit StoppedRows(int32_t have) : have_(have) {}
    bool WaitForRows(int32_t count) const override { return count <= have_; }

  private:
    int32_t have_;
};

// The colour of every cell, text and background: what tells pictures apart.
std::vector<ColorRef> Colours(const RichEditDocument& document) {
    std::vector<ColorRef> colours;
    for (int32_t pos = 0; pos < document.TextLength(); ++pos) {
        const CellFormat format = document.FormatAt(pos);
        colours.push_back(format.text);
        colours.push_back(format.back);
    }
    return colours;
}

class ConvertWhileLoadingTest : public test::PictureLoaderFixture {
  protected:
    const FontMeasurer font_{ProgramFont()};
    const Picture first_{test::Gradient(8, 6)};                  // the rows the run reads
    const Picture whole_{test::Solid(8, 6, qRgb(200, 30, 90))};  // the picture that loads
    StoppedRows stopped_{2};
    std::vector<std::string> log_;  // waits and texts said, in order

    // A loading whose view gives first_ (its rows stopping after two when
    // stopRows) and whose finish gives whole_, or throws failure.
    LoadingWaits Waits(bool stopRows, bool decodedAgain, std::optional<std::string> failure = {}) {
        return {[=, this] {
                    log_.push_back("view");
                    RasterView view = first_.View();
                    if (stopRows) view.progress = &stopped_;
                    return view;
                },
                [=, this] {
                    log_.push_back("finish");
                    if (failure) throw Error(*failure);
                    return LoadedPicture{whole_, decodedAgain};
                }};
    }

    RichEditDocument Convert(const LoadingWaits& waits, std::string_view rows = "3",
                             std::string_view typed = "■") {
        return ConvertWhileLoading(
            [&] {
                log_.push_back("start");
                return waits;
            },
            "pic.png", rows, typed, font_, [this](const std::string& s) { log_.push_back(s); });
    }

    std::vector<ColorRef> ColoursOf(const Picture& picture, std::string_view rows = "3") const {
        RichEditDocument document(ResultBaseFormat());
        RunConversion(document, picture.View(), rows, "■", font_);
        return Colours(document);
    }

    std::string Estimate(std::string_view rows) const {
        return UpdateEstimate(rows, StringFieldText("■"), font_, 8, 6).value_or("");
    }

    std::string ErrorOfConvert(const LoadingWaits& waits, std::string_view rows,
                               std::string_view typed = "■") {
        try {
            Convert(waits, rows, typed);
            ADD_FAILURE() << "converted";
        } catch (const Error& e) {
            return e.what();
        }
        return {};
    }
};

TEST_F(ConvertWhileLoadingTest, SaysTheLabelsOnceThePictureIsWholeAndKeepsTheRunOnItsRows) {
    const RichEditDocument document = Convert(Waits(false, false));
    EXPECT_EQ(log_, (std::vector<std::string>{"start", "view", "finish", SizeLabel("pic.png", 8, 6),
                                              Estimate("3")}));
    // Not decoded again: the run on the rows as they came stands.
    EXPECT_EQ(Colours(document), ColoursOf(first_));
    EXPECT_NE(Colours(document), ColoursOf(whole_));
}

TEST_F(ConvertWhileLoadingTest, RunsAgainOnTheWholePictureWhenItsRowsWereVoid) {
    const struct {
        const char* name;
        bool stopRows;
        bool decodedAgain;
    } cases[] = {
        {"decoded again by another decoder", false, true},
        {"rows stopped coming, then decoded again", true, true},
        {"rows stopped coming", true, false},
    };
    for (const auto& c : cases) {
        const RichEditDocument document = Convert(Waits(c.stopRows, c.decodedAgain));
        EXPECT_EQ(Colours(document), ColoursOf(whole_)) << c.name;
        EXPECT_EQ(document.Text(), [&] {
            RichEditDocument expected(ResultBaseFormat());
            RunConversion(expected, whole_.View(), "3", "■", font_);
            return expected.Text();
        }()) << c.name;
    }
}

TEST_F(ConvertWhileLoadingTest, FailuresComeInTheOrderTheProgramShowsThem) {
    const std::string badRows = "'x' is not a valid integer value";
    // A picture that fails part way is the first fault: nothing is said.
    EXPECT_EQ(ErrorOfConvert(Waits(true, false, "broken"), "3"), "broken");
    EXPECT_EQ(ErrorOfConvert(Waits(false, false, "broken"), "x"), "broken");
    EXPECT_EQ(log_,
              (std::vector<std::string>{"start", "view", "finish", "start", "view", "finish"}));

    // Rows that are no integer are the next, once the size label is said: the
    // estimate fails on them as the run did.
    log_.clear();
    EXPECT_EQ(ErrorOfConvert(Waits(true, true), "x"), badRows);
    EXPECT_EQ(log_,
              (std::vector<std::string>{"start", "view", "finish", SizeLabel("pic.png", 8, 6)}));

    // A string that cannot be used fails before the picture is opened.
    log_.clear();
    EXPECT_EQ(ErrorOfConvert(Waits(false, false, "broken"), "x", "é"),
              "使用文字「é」には Shift_JIS で表せない文字が含まれています");
    EXPECT_TRUE(log_.empty());
}

TEST_F(ConvertWhileLoadingTest, PictureFileIsLoadedConvertedAndNamedByItsPath) {
    const QImage image = test::Gradient(8, 6);
    const std::string path =
        QFile::encodeName(Write("grad.png", test::Encode(image, "png"))).toStdString();
    std::vector<std::string> said;
    const RichEditDocument document =
        ConvertPictureFile(path, "3", "■", font_, [&](const std::string& s) { said.push_back(s); });
    EXPECT_EQ(said, (std::vector<std::string>{SizeLabel(path, 8, 6), Estimate("3")}));
    EXPECT_EQ(Colours(document), ColoursOf(Picture(image)));

    // A file that cannot be opened: its message, nothing said.
    said.clear();
    try {
        ConvertPictureFile(path + ".gone.png", "3", "■", font_,
                           [&](const std::string& s) { said.push_back(s); });
        ADD_FAILURE() << "converted a missing file";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "ファイル " + path + ".gone.png は開けません");
    }
    EXPECT_TRUE(said.empty());
}

}  // namespace
}  // namespace kolvara
