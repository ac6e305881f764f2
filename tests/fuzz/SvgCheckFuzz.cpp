// The read-through an SVG document gets before the renderer sees it
// (decoder/qt/SvgCheck.h), on any bytes: it never crashes, and what it
// passes the XML reader reads to its end with an <svg> root, unchanged by
// a second check.
#include <QByteArray>
#include <QXmlStreamReader>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "FuzzCheck.h"
#include "decoder/Protocol.h"
#include "decoder/qt/SvgCheck.h"

using namespace kolvara;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QByteArray document(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    DecoderFailure why = DecoderFailure::kBadRequest;
    const std::optional<SvgRoot> root = CheckSvgDocument(document, &why);
    if (!root) {
        FUZZ_CHECK(why != DecoderFailure::kBadRequest &&
                   DecoderFailureReason(static_cast<int>(why)));
        return 0;
    }
    QXmlStreamReader reader(document);
    reader.setNamespaceProcessing(false);
    bool first = true;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && first) {
            FUZZ_CHECK(reader.qualifiedName() == QLatin1String("svg"));
            first = false;
        }
    }
    FUZZ_CHECK(!reader.hasError() && !first);
    QByteArray again = document;
    const std::optional<SvgRoot> second = CheckSvgDocument(again, &why);
    FUZZ_CHECK(second && second->width == root->width && second->height == root->height);
    FUZZ_CHECK(again == document);
    return 0;
}
