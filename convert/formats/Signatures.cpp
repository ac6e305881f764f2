/*
 * Compares leading bytes with fixed signatures, each function standing alone.
 */
#include "convert/formats/Signatures.h"

#include "convert/formats/HeaderBytes.h"

namespace kolvara {

using formats::StartsWith;

bool IsIcoSignature(std::string_view head) {
    // The explicit length keeps the zero bytes, at which a plain literal would end.
    return StartsWith(head, std::string_view("\0\0\1\0", 4));
}

bool IsGifSignature(std::string_view head) {
    return StartsWith(head, "GIF87a") || StartsWith(head, "GIF89a");
}

bool IsWebpSignature(std::string_view head) {
    // Bytes 4 to 7 hold the RIFF size and are not compared.
    return head.size() >= 12 && StartsWith(head, "RIFF") && head.substr(8, 4) == "WEBP";
}

bool IsTiffSignature(std::string_view head) {
    return StartsWith(head, std::string_view("II*\0", 4)) ||
           StartsWith(head, std::string_view("MM\0*", 4));
}

}  // namespace kolvara
