// The read-through an SVG document gets before Qt's renderer sees it
// (decoder/qt/SvgCheck.h): what it may refer to, and how much it may make
// the renderer do.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>
#include <optional>
#include <string>
#include <vector>

#include "common/UniqueFd.h"
#include "decoder/Protocol.h"
#include "decoder/SvgBounds.h"
#include "decoder/qt/SvgCheck.h"
#include "gui/PictureLoaderFixture.h"

namespace kolvara {
namespace {

using test::Encode;
using test::kData;
using test::ReadAll;
using test::Solid;

const QByteArray kSvgStart =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
    "width=\"20\" height=\"20\">";

QByteArray Svg(const QByteArray& content) { return kSvgStart + content + "</svg>"; }

// A document type with these declarations before an SVG document of content.
QByteArray WithEntities(const QByteArray& declarations, const QByteArray& content) {
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [" + declarations + "]>\n" + Svg(content);
}

QByteArray Image(const QByteArray& href) {
    return "<image width=\"20\" height=\"20\" xlink:href=\"" + href + "\"/>";
}

QByteArray Base64Url(const QByteArray& type, const QByteArray& bytes) {
    return "data:" + type + ";base64," + bytes.toBase64();
}

// An SVG document whose image holds document.
QByteArray Embedding(const QByteArray& document) {
    return Svg(Image(Base64Url("image/svg+xml", document)));
}

QByteArray Repeat(const QByteArray& text, int times) { return text.repeated(times); }

// The failure CheckSvgDocument gives; std::nullopt when the document passes.
std::optional<DecoderFailure> Refusal(QByteArray document) {
    DecoderFailure why = DecoderFailure::kBadRequest;
    if (CheckSvgDocument(document, &why)) return std::nullopt;
    return why;
}

struct Case {
    const char* name;
    QByteArray document;
    std::optional<DecoderFailure> refusal;  // std::nullopt: passes
};

void ExpectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<DecoderFailure> got = Refusal(c.document);
        EXPECT_EQ(got.has_value(), c.refusal.has_value());
        if (got && c.refusal) {
            EXPECT_EQ(static_cast<int>(*got), static_cast<int>(*c.refusal));
        }
    }
}

constexpr auto kExternal = DecoderFailure::kSvgExternalFile;
constexpr auto kStyleSheet = DecoderFailure::kSvgStyleSheet;
constexpr auto kEntity = DecoderFailure::kSvgExternalEntity;
constexpr auto kExpansion = DecoderFailure::kSvgEntityExpansion;
constexpr auto kNesting = DecoderFailure::kSvgNesting;
constexpr auto kChain = DecoderFailure::kSvgReferenceChain;
constexpr auto kPoints = DecoderFailure::kSvgPoints;
constexpr auto kDashes = DecoderFailure::kSvgDashes;

TEST(SvgCheck, NothingOutsideTheDocumentIsReferredTo) {
    const QByteArray outside = Svg(Image("marker.png"));
    const QByteArray gzipped("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10);
    ExpectCases({
        // Images: a data: URL of raster data, or of an SVG document that
        // passes the same checks, whatever type the URL claims.
        {"file name", Svg(Image("marker.png")), kExternal},
        {"DATA: in capitals is a file name to the renderer",
         Svg(Image(
             Base64Url("image/png", Encode(Solid(2, 2, 0), "PNG")).replace("data:", "DATA:"))),
         kExternal},
        {"svg in data: names a file", Embedding(outside), kExternal},
        {"svg claiming to be png", Svg(Image(Base64Url("image/png", outside))), kExternal},
        {"svg percent-encoded",
         Svg(Image("data:image/svg+xml," + QUrl::toPercentEncoding(outside))), kExternal},
        // The renderer decodes what follows the last "base64,".
        {"svg after a second base64,",
         Svg(Image("data:text/plain;base64,QUJD base64," + outside.toBase64())), kExternal},
        {"svg in data: with a style sheet",
         Svg(Image(Base64Url("image/svg+xml", "<?xml-stylesheet href=\"a.css\"?>" + Svg("")))),
         kStyleSheet},
        {"compressed svg in data:", Svg(Image(Base64Url("image/svg+xml", gzipped + "abc"))),
         DecoderFailure::kSvgEmbeddedImage},
        {"words in data:", Svg(Image(Base64Url("image/png", "just some words"))),
         DecoderFailure::kSvgEmbeddedImage},
        {"svg in svg in svg in svg", Embedding(Embedding(Embedding(Svg("")))),
         DecoderFailure::kSvgNestedDocuments},
        // Style sheets.
        {"xml-stylesheet", "<?xml-stylesheet type=\"text/css\" href=\"a.css\"?>" + Svg(""),
         kStyleSheet},
        {"xml-stylesheet after the root", Svg("<?xml-stylesheet href=\"a.css\"?>"), kStyleSheet},
        {"@import", Svg("<style>@import 'a.css';</style>"), kStyleSheet},
        {"@IMPORT url()", Svg("<style>@IMPORT url(a.css);</style>"), kStyleSheet},
        {"@import escaped", Svg("<style>@\\69mport 'a.css';</style>"), kStyleSheet},
        {"@import in CDATA", Svg("<style><![CDATA[@import 'a.css';]]></style>"), kStyleSheet},
        {"url() in a style sheet", Svg("<style>rect { fill: url(a.svg#p) }</style>"), kExternal},
        {"URL( '' ) in a style sheet", Svg("<style>rect { fill: URL( 'a.svg#p' ) }</style>"),
         kExternal},
        {"url escaped", Svg("<style>rect { fill: u\\72l(a.svg#p) }</style>"), kExternal},
        {"a font's src", Svg("<style>@font-face { src: url(font.woff) }</style>"), kExternal},
        {"after a string that looks like a comment",
         Svg("<style>text { content: \"/*\" } rect { fill: url(a.svg#p) } /* */</style>"),
         kExternal},
        // Attributes.
        {"fill", Svg("<rect width=\"9\" height=\"9\" fill=\"url(paint.svg#p)\"/>"), kExternal},
        {"style", Svg("<rect width=\"9\" height=\"9\" style=\"fill: url('p.svg#p')\"/>"),
         kExternal},
        {"clip-path", Svg("<rect width=\"9\" height=\"9\" clip-path=\"url(c.svg#c)\"/>"),
         kExternal},
        {"cursor", Svg("<rect width=\"9\" height=\"9\" cursor=\"url(c.cur), auto\"/>"), kExternal},
        {"use", Svg("<use xlink:href=\"other.svg#a\"/>"), kExternal},
        {"gradient", Svg("<linearGradient id=\"g\" href=\"g.svg#g\"/>"), kExternal},
        {"filter image", Svg("<filter id=\"f\"><feImage xlink:href=\"a.png\"/></filter>"),
         kExternal},
        {"colour profile",
         Svg("<color-profile name=\"p\" xlink:href=\"file:///usr/share/color/icc/a.icc\"/>"),
         kExternal},
        {"script", Svg("<script xlink:href=\"a.js\"/>"), kExternal},
        // Entities.
        {"SYSTEM entity", WithEntities("<!ENTITY p SYSTEM \"part.xml\">", "&p;"), kEntity},
        {"PUBLIC entity", WithEntities("<!ENTITY p PUBLIC \"-//P//EN\" \"part.xml\">", ""),
         kEntity},
        {"unparsed entity",
         WithEntities("<!NOTATION png SYSTEM \"image/png\"><!ENTITY p SYSTEM \"a.png\" NDATA png>",
                      ""),
         kEntity},
        {"parameter entity", WithEntities("<!ENTITY % p \"<!ENTITY q 'x'>\">", ""), kEntity},
        {"parameter entity reference", WithEntities("%p;", ""), kEntity},
    });
}

TEST(SvgCheck, WhatStaysInsideTheDocumentPasses) {
    const QByteArray png = Base64Url("image/png", Encode(Solid(4, 4, 0xff123456), "PNG"));
    const QByteArray jpeg = Base64Url("image/jpeg", Encode(Solid(4, 4, 0xff123456), "JPEG"));
    const QByteArray bmp = Base64Url("image/bmp", Encode(Solid(4, 4, 0xff123456), "BMP"));
    const QByteArray inner = Svg("<linearGradient id=\"g\"/><rect fill=\"url(#g)\"/>" + Image(png));
    const QByteArray twice = Embedding(inner);
    // As an editor writes it: the SVG 1.1 document type, namespace entities.
    const QByteArray editor =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
        "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\" [\n"
        "  <!ENTITY ns_svg \"http://www.w3.org/2000/svg\">\n"
        "  <!ENTITY st0 \"fill:#FFFFFF;stroke:#000000;\">\n"
        "  <!-- a comment -->\n"
        "]>\n"
        "<svg xmlns=\"&ns_svg;\" width=\"20\" height=\"20\"><rect style=\"&st0;\"/></svg>";
    ExpectCases({
        {"references by id",
         Svg("<defs><linearGradient id=\"g\"/><clipPath id=\"c\"/><rect id=\"r\"/></defs>"
             "<use xlink:href=\"#r\"/><use href=\" #r \"/>"
             "<rect fill=\"url(#g)\" clip-path=\"url( '#c' )\" style=\"stroke: url(\\000023g)\"/>"),
         std::nullopt},
        {"a link, never loaded", Svg("<a xlink:href=\"https://example.com/\"><rect/></a>"),
         std::nullopt},
        {"style sheet of ids and comments",
         Svg("<style>/* @import 'a.css'; url(a.png) */ rect { fill: url(#g); color: rgb(1,2,3) "
             "}</style>"),
         std::nullopt},
        {"words that look like references",
         Svg("<text>@import url(a.css) &amp;lol;</text><!-- &e; -->"), std::nullopt},
        {"raster pictures", Svg(Image(png) + Image(jpeg) + Image(bmp)), std::nullopt},
        {"svg in svg in svg", Embedding(twice), std::nullopt},
        {"editor's document type", editor, std::nullopt},
        {"other instructions", "<?inkscape-version 1.2?>" + Svg("<?other x?>"), std::nullopt},
    });

    // A UTF-8 document reaches the renderer as it is.
    QByteArray document = editor;
    DecoderFailure why{};
    const std::optional<SvgRoot> root = CheckSvgDocument(document, &why);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->width, QStringLiteral("20"));
    EXPECT_EQ(document, editor);
}

TEST(SvgCheck, OtherEncodingsAreReadAsTheRendererReadsThem) {
    // Rewritten as UTF-8, the declaration saying so, the same characters.
    const QString text = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"%1\"?>"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" "
        "height=\"20\"><text>é漢</text></svg>");
    struct Encoded {
        const char* name;
        QStringConverter::Encoding encoding;
        bool bom;
    } encodings[] = {{"UTF-16", QStringConverter::Utf16LE, true},
                     {"UTF-16", QStringConverter::Utf16BE, false},
                     {"UTF-32", QStringConverter::Utf32LE, true}};
    for (const Encoded& e : encodings) {
        SCOPED_TRACE(e.name);
        QStringEncoder encoder(
            e.encoding, e.bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
        QByteArray document = encoder.encode(text.arg(QLatin1String(e.name)));
        DecoderFailure why{};
        const std::optional<SvgRoot> root = CheckSvgDocument(document, &why);
        ASSERT_TRUE(root);
        EXPECT_EQ(root->width, QStringLiteral("30"));
        EXPECT_EQ(document, text.arg(QLatin1String("UTF-8")).toUtf8());
    }
    QByteArray latin1 = "<?xml version='1.0' encoding='ISO-8859-1'?>" + Svg("<text>\xe9</text>");
    DecoderFailure why{};
    ASSERT_TRUE(CheckSvgDocument(latin1, &why));
    EXPECT_EQ(latin1, "<?xml version='1.0' encoding='UTF-8'?>" + Svg("<text>\xc3\xa9</text>"));

    // UTF-7 writes & as +ACY-: references the bytes do not show.
    ExpectCases({
        {"references in UTF-7",
         "<?xml version=\"1.0\" encoding=\"UTF-7\"?><!DOCTYPE svg [<!ENTITY e \"" +
             QByteArray(4096, 'a') + "\">]>" + Svg("<text>" + Repeat("+ACY-e;", 4097) + "</text>"),
         kExpansion},
        {"an encoding nobody knows", "<?xml version=\"1.0\" encoding=\"x-none\"?>" + Svg(""),
         DecoderFailure::kSvgXml},
        {"not valid in its encoding", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>" + Svg("\xff"),
         DecoderFailure::kSvgXml},
    });
}

TEST(SvgCheck, EntitiesAreCountedBeforeTheReaderExpandsThem) {
    // The reader itself refuses any one reference that expands to more than
    // 4,096 characters, but not many of them.
    const QByteArray declarations =
        "<!ENTITY a \"" + QByteArray(4096, 'a') + "\"><!ENTITY one \"1\">";
    const QByteArray sixteen = Repeat("&a;", 4096);  // exactly the bound
    static_assert(kMaxSvgEntityExpansion == 4096 * 4096);
    ExpectCases({
        {"up to the bound", WithEntities(declarations, "<text>" + sixteen + "</text>"),
         std::nullopt},
        {"a character more", WithEntities(declarations, "<text>" + sixteen + "&one;</text>"),
         kExpansion},
        {"in an attribute", WithEntities(declarations, "<rect class=\"" + sixteen + "&one;\"/>"),
         kExpansion},
        {"spread over elements",
         WithEntities(declarations,
                      Repeat("<text>" + Repeat("&a;", 256) + "</text>", 16) + "<text>&one;</text>"),
         kExpansion},
        // Where the reader expands nothing, nothing is counted.
        {"in comments, CDATA and instructions",
         WithEntities(declarations, "<text>" + sixteen + "</text><!--" + sixteen +
                                        "--><style><![CDATA[" + sixteen + "]]></style><?pi " +
                                        sixteen + "?>"),
         std::nullopt},
        // A character reference in a declaration makes a reference when used.
        {"reference from a character reference",
         WithEntities(declarations + "<!ENTITY r \"&#38;a;\">",
                      "<text>" + Repeat("&r;", 4097) + "</text>"),
         kExpansion},
        // Attribute defaults are given to every element of the kind.
        {"attribute default",
         WithEntities(declarations + "<!ATTLIST rect class CDATA \"&a;\">",
                      Repeat("<rect/>", 4097)),
         kExpansion},
        {"nested entities",
         WithEntities(declarations + "<!ENTITY b \"&a;&a;\">",
                      "<text>" + Repeat("&b;", 2049) + "</text>"),
         kExpansion},
        {"an entity too large by itself, unused",
         WithEntities(declarations + "<!ENTITY x \"" + Repeat("&a;", 4097) + "\">", ""),
         kExpansion},
        {"loop", WithEntities("<!ENTITY x \"&y;\"><!ENTITY y \"&x;\">", "<text>&x;</text>"),
         DecoderFailure::kSvgXml},
        {"markup from an entity", WithEntities("<!ENTITY r \"<rect width='1'/>\">", "&r;&r;"),
         std::nullopt},
    });
}

// n groups one inside another around content.
QByteArray Nested(int n, const QByteArray& content, const QByteArray& id = {}) {
    return (id.isEmpty() ? "<g>" : "<g id=\"" + id + "\">") + Repeat("<g>", n - 1) + content +
           Repeat("</g>", n);
}

// A chain of n <use> elements, u0 to u(n-1), each using the next, the last a rect.
QByteArray UseChain(int n) {
    QByteArray chain;
    for (int i = 0; i < n; ++i)
        chain += "<use id=\"u" + QByteArray::number(i) + "\" xlink:href=\"#u" +
                 QByteArray::number(i + 1) + "\"/>";
    return "<defs>" + chain + "<rect id=\"u" + QByteArray::number(n) + "\"/></defs>";
}

// Levels of groups, each using the one below `fan` times.
QByteArray FanOut(int levels, int fan) {
    QByteArray defs = "<rect id=\"l0\"/>";
    for (int i = 1; i <= levels; ++i)
        defs += "<g id=\"l" + QByteArray::number(i) + "\">" +
                Repeat("<use xlink:href=\"#l" + QByteArray::number(i - 1) + "\"/>", fan) + "</g>";
    return "<defs>" + defs + "</defs>";
}

TEST(SvgCheck, NestingAndReferencesAreBoundedAsDrawn) {
    static_assert(kMaxSvgNesting == 512 && kMaxSvgReferenceChain == 64);
    ExpectCases({
        // The root and 511 groups: 512 levels.
        {"nesting up to the bound", Svg(Nested(511, "")), std::nullopt},
        {"nesting a level more", Svg(Nested(512, "")), kNesting},
        // 300 levels used from 300 levels down.
        {"nesting through a use",
         Svg("<defs>" + Nested(300, "", "deep") + "</defs>" +
             Nested(300, "<use xlink:href=\"#deep\"/>")),
         kNesting},
        // The use outside and 63 in the chain: 64 references one after another.
        {"chain up to the bound", Svg(UseChain(63) + "<use xlink:href=\"#u0\"/>"), std::nullopt},
        {"chain a link more", Svg(UseChain(64) + "<use xlink:href=\"#u0\"/>"), kChain},
        {"gradient chain",
         [] {
             QByteArray defs;
             for (int i = 0; i < 65; ++i)
                 defs += "<linearGradient id=\"g" + QByteArray::number(i) + "\" xlink:href=\"#g" +
                         QByteArray::number(i + 1) + "\"/>";
             return Svg("<defs>" + defs +
                        "<linearGradient id=\"g65\"/></defs><rect fill=\"url(#g0)\"/>");
         }(),
         kChain},
        {"loop of uses", Svg("<use id=\"a\" xlink:href=\"#b\"/><use id=\"b\" xlink:href=\"#a\"/>"),
         kChain},
        {"use of its own group", Svg("<g id=\"g\"><rect/><use xlink:href=\"#g\"/></g>"), kChain},
        {"gradient of itself", Svg("<linearGradient id=\"g\" xlink:href=\"#g\"/>"), kChain},
        // Renderers keep the first element of an id or the last: both count.
        {"loop through the second of an id",
         Svg("<rect id=\"a\"/><use xlink:href=\"#a\"/><g id=\"a\"><use xlink:href=\"#a\"/></g>"),
         kChain},
        {"fan-out of 4^6", Svg(FanOut(6, 4) + "<use xlink:href=\"#l6\"/>"), std::nullopt},
        {"fan-out of 10^10", Svg(FanOut(10, 10) + "<use xlink:href=\"#l10\"/>"),
         DecoderFailure::kSvgDrawnElements},
    });
}

// A path of n points: a move and n - 1 steps.
QByteArray PathOf(int n, const QByteArray& id = {}) {
    return "<path " + (id.isEmpty() ? QByteArray() : "id=\"" + id + "\" ") + "d=\"M0 0" +
           Repeat("h1", n - 1) + "\"/>";
}

TEST(SvgCheck, PointsAndDashesAreBoundedAsDrawn) {
    static_assert(kMaxSvgShapePoints == 1 << 20 && kMaxSvgPoints == 8 << 20 &&
                  kMaxSvgDashes == 1 << 20);
    constexpr int kShape = 1 << 20;
    // A line of 2 Mi units dashed every 2 units: 1 Mi dashes, the bound.
    const QByteArray line = "<path d=\"M0 0H2097152\"/>";
    const QByteArray longer = "<path d=\"M0 0H2097154\"/>";
    ExpectCases({
        {"points in a shape up to the bound", Svg(PathOf(kShape)), std::nullopt},
        {"a point more", Svg(PathOf(kShape + 1)), kPoints},
        {"a polygon's points", Svg("<polygon points=\"" + Repeat("1,2 ", kShape + 1) + "\"/>"),
         kPoints},
        // The shape and seven uses of it: 8 Mi points; eight uses: more.
        {"points drawn up to the bound",
         Svg("<defs>" + PathOf(kShape, "p") + "</defs>" + Repeat("<use xlink:href=\"#p\"/>", 7)),
         std::nullopt},
        {"points drawn a use more",
         Svg("<defs>" + PathOf(kShape, "p") + "</defs>" + Repeat("<use xlink:href=\"#p\"/>", 8)),
         kPoints},
        {"dashes up to the bound", Svg("<g stroke-dasharray=\"1\">" + line + "</g>"), std::nullopt},
        {"a dash more", Svg("<g stroke-dasharray=\"1\">" + longer + "</g>"), kDashes},
        {"dash and gap", Svg("<g stroke-dasharray=\"1,1\">" + longer + "</g>"), kDashes},
        {"in a style", Svg("<g style=\"stroke-dasharray: 1\">" + longer + "</g>"), kDashes},
        {"in a style sheet", Svg("<style>.d { stroke-dasharray: 1 }</style>" + longer), kDashes},
        {"none stops it",
         Svg("<g stroke-dasharray=\"1\"><g stroke-dasharray=\"none\">" + longer + "</g></g>"),
         std::nullopt},
        // Dashed where it is used.
        {"through a use",
         Svg("<defs><path id=\"l\" d=\"M0 0H2097154\"/></defs><use xlink:href=\"#l\" "
             "stroke-dasharray=\"1\"/>"),
         kDashes},
        {"used twice",
         Svg("<defs><path id=\"l\" d=\"M0 0H1048577\"/></defs><g stroke-dasharray=\"1\">"
             "<use xlink:href=\"#l\"/><use xlink:href=\"#l\"/></g>"),
         kDashes},
        // Dashes of a millimetre, 3.78 units: 7,920,000 units make 1,047,754.
        {"units", Svg("<path stroke-dasharray=\"1mm\" d=\"M0 0H7920000\"/>"), std::nullopt},
        {"a rect", Svg("<rect stroke-dasharray=\"1\" width=\"524289\" height=\"524288\"/>"),
         kDashes},
        {"a circle", Svg("<circle stroke-dasharray=\"1\" r=\"333800\"/>"), kDashes},
        // Nearly a whole circle, and a curve 1.5 million units long.
        {"an arc", Svg("<path stroke-dasharray=\"1\" d=\"M0 0a333800 333800 0 1 1 1 1\"/>"),
         kDashes},
        {"a curve", Svg("<path stroke-dasharray=\"1\" d=\"M0 0c0 2000000 0 2000000 0 0\"/>"),
         kDashes},
        {"a percentage of a large view box",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1e9 1e9\">"
         "<rect stroke-dasharray=\"1\" width=\"100%\" height=\"100%\"/></svg>",
         kDashes},
        {"the hostile polygon",
         Svg("<polygon stroke-dasharray=\"0.1\" points=\"" + Repeat("0,0 20,20 ", 50000) + "\"/>"),
         kDashes},
    });
}

TEST(SvgCheck, RealDrawingsPassAndDraw) {
    QStringList files = {kData + "/../fuzz/corpus/metafile/shapes.svg",
                         kData + "/../fuzz/corpus/metafile/shapes.svgz"};
    const QDir bench(kData + "/../../bench/metafile-fidelity");
    for (const QString& name : bench.entryList({"*.svg"}, QDir::Files))
        files << bench.filePath(name);
    ASSERT_GT(files.size(), 2);
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        const Picture picture = LoadPicture(file);
        EXPECT_GT(picture.Width(), 0);
        const QImage image = picture.Image();
        bool drawn = false;
        for (int y = 0; y < image.height() && !drawn; ++y)
            for (int x = 0; x < image.width() && !drawn; ++x)
                drawn = image.pixel(x, y) != 0xffffffffu;
        EXPECT_TRUE(drawn) << "the page is white";
    }
}

// The real helper, run under strace in a folder that holds the files the
// hostile pictures name: each is refused for what it does, and none of those
// files is ever opened.
TEST(SvgHelper, ExternalReferencesAreRefusedWithoutOpeningThem) {
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QDir folder(scratch.path());
    ASSERT_TRUE(Solid(4, 4, 0xff12ab34).save(folder.filePath("kolvara-marker.png")));
    for (const auto& [name, text] :
         {std::pair{"kolvara-marker.css", "rect { fill: #ab1234 }\n"},
          std::pair{"kolvara-marker.xml", "<rect width='20' height='20'/>"},
          std::pair{"kolvara-marker.svg", "<svg/>"}}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    const QByteArray fifo = folder.filePath("kolvara-marker.fifo").toUtf8();
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    // Held open for reading and writing, so that opening it would not block
    // the helper for ever (a read still would).
    const int held = ::open(fifo.constData(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(held, 0);

    // The same by absolute names.
    const QByteArray png = folder.filePath("kolvara-marker.png").toUtf8();
    const QByteArray css = folder.filePath("kolvara-marker.css").toUtf8();
    for (const auto& [name, document] :
         {std::pair{"absolute-png.svg", Embedding(Svg(Image(png)))},
          std::pair{"absolute-css.svg", "<?xml-stylesheet type=\"text/css\" href=\"" + css +
                                            "\"?>" + Svg("<rect width=\"20\" height=\"20\"/>")}}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(document);
    }

    const QString helper = QCoreApplication::applicationDirPath() + "/kolvara-decoder";
    const QString hostile = kData + "/hostile/";
    const struct {
        QString file;
        DecoderFailure failure;
    } cases[] = {
        {hostile + "svg-data-url-svg-image-reads-file.svg", kExternal},
        {hostile + "svg-xml-stylesheet-reads-file.svg", kStyleSheet},
        {hostile + "svg-xml-stylesheet-fifo-blocks.svg", kStyleSheet},
        {hostile + "svg-xml-stylesheet-dev-zero.svg", kStyleSheet},
        {hostile + "svg-css-import.svg", kStyleSheet},
        {hostile + "svg-css-url-to-file.svg", kExternal},
        {hostile + "svg-external-entity.svg", kEntity},
        {folder.filePath("absolute-png.svg"), kExternal},
        {folder.filePath("absolute-css.svg"), kStyleSheet},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const QByteArray picture = ReadAll(c.file);
        const DecoderLimits limits = UnsizedLimitsFor(static_cast<uint64_t>(picture.size()));
        const QString trace = folder.filePath("trace.txt");
        // The helper's picture and pixel memory, as descriptors 3 and 4.
        const UniqueFd input(memfd_create("picture", 0));
        const UniqueFd pixels(memfd_create("pixels", 0));
        ASSERT_EQ(::write(input.get(), picture.constData(), static_cast<size_t>(picture.size())),
                  picture.size());
        ASSERT_EQ(::ftruncate(pixels.get(), static_cast<off_t>(kPixelBufferBytes)), 0);
        QProcess run;
        run.setWorkingDirectory(folder.path());
        run.setChildProcessModifier([&] {
            ::dup2(input.get(), 3);
            ::dup2(pixels.get(), 4);
        });
        // timeout only ends a helper that would otherwise wait for ever.
        run.start("timeout",
                  {"--kill-after=5", "300", "strace", "-f", "-qq", "-e", "trace=open,openat", "-o",
                   trace, helper, "svg", QString::number(limits.cpuSeconds),
                   QString::number(limits.addressSpace)});
        ASSERT_TRUE(run.waitForFinished(-1));
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.exitCode(), static_cast<int>(c.failure));
        const QString opened = QString::fromUtf8(ReadAll(trace));
        // The trace works: it shows what the helper opens to start.
        EXPECT_TRUE(opened.contains("libQt6Core")) << opened.left(300).toStdString();
        // Nothing was even tried: the sandbox would have refused it anyway.
        for (const char* name : {"kolvara-marker", "/dev/zero"})
            EXPECT_FALSE(opened.contains(QLatin1String(name))) << name;
    }
    ::close(held);
}

}  // namespace
}  // namespace kolvara
