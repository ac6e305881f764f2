/*
 * Maps Qt's error codes to fixed Japanese texts, one switch for image decoders and one for file
 * reads, with an empty string where there is no reason to give.
 */
#include "convert/qt/DecoderReason.h"

namespace kolvara {

std::string DecoderFailureReason(QImageReader::ImageReaderError error) {
    switch (error) {
        case QImageReader::FileNotFoundError:
            return "ファイルが見つかりません";
        case QImageReader::DeviceError:
            return "ファイルを読み取れません";
        case QImageReader::UnsupportedFormatError:
            return "この種類の画像には対応していません";
        case QImageReader::InvalidDataError:
            return "データが壊れているか途中で切れています";
        // No default here, so compilers can warn when an enumerator is unhandled.
        case QImageReader::UnknownError:
            break;
    }
    return {};
}

std::string FileReadFailureReason(QFileDevice::FileError error) {
    switch (error) {
        case QFileDevice::NoError:
            return {};
        case QFileDevice::PermissionsError:
            return "アクセスが拒否されました";
        case QFileDevice::TimeOutError:
            return "読み取りが時間内に終わりません";
        case QFileDevice::ResourceError:
            return "システム リソースが足りません";
        // Other codes, such as ReadError, share this general text, so only NoError gives an empty
        // string.
        default:
            return "ファイルを読み取れません";
    }
}

}  // namespace kolvara
