#pragma once

#include <cstdint>

// What an SVG document may ask of the renderer, checked before it is drawn
// (decoder/qt/SvgCheck.h); the refusals' reasons name them.
namespace kolvara {

// Characters that entity references may add to a document, all references
// and attribute defaults together. Real drawings use entities for namespace
// names, and some editors for style strings of some tens of characters once
// per shape: a few MiB in the largest drawings.
inline constexpr uint64_t kMaxSvgEntityExpansion = uint64_t{16} << 20;

// Elements one inside another, references followed included. Editors'
// drawings nest layers and groups some tens deep; the renderer draws and
// frees the tree recursively.
inline constexpr int kMaxSvgNesting = 512;

// References followed one after another: a <use> of a <use>, a gradient
// inheriting from a gradient. Real drawings chain a few.
inline constexpr int kMaxSvgReferenceChain = 64;

// Elements the renderer holds and draws, each <use> and other reference
// counting its target's elements again. The largest drawings we know (maps,
// plots) have some hundreds of thousands.
inline constexpr uint64_t kMaxSvgDrawnElements = uint64_t{1} << 21;

// Points in one shape (a polygon's, a path's), and in all shapes drawn.
// Traced outlines and map coastlines reach some tens of thousands a shape.
inline constexpr uint64_t kMaxSvgShapePoints = uint64_t{1} << 20;
inline constexpr uint64_t kMaxSvgPoints = uint64_t{1} << 23;

// Dash segments that all dashed outlines drawn would produce, from their
// lengths and their dash patterns. A dashed line across a large drawing
// produces some thousands.
inline constexpr uint64_t kMaxSvgDashes = uint64_t{1} << 20;

// SVG documents inside images inside SVG documents, the outermost one
// counted: a drawing that embeds a drawing that embeds another.
inline constexpr int kMaxSvgDocumentNesting = 3;

}  // namespace kolvara
